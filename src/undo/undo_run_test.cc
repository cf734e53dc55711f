// The undo file over a run: the path it records for each base, which is
// where --undo puts the fields back.
#include "undo/undo_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "squish/repair.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/three_areas.h"
#include "undo/undo_reader.h"

namespace velorund {
namespace {

struct PathCase {
  const char* directory;  // the run's current directory
  const char* data_file;  // as the run opens it
  const char* recorded;
};

// Each case prints as its data file in a failure.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.directory << " " << c.data_file; }

class UndoRunPath : public testing::TestWithParam<PathCase> {};

TEST_P(UndoRunPath, IsTheDataFilesFullPath) {
  const PathCase& c = GetParam();
  MemoryFileSystem files;
  files.directory = c.directory;
  RunUndo undo;
  ASSERT_EQ(create_undo_file(&files, "run.undo", "velorund 0.9.0", &undo).code, StatusCode::OK);
  undo_base_started(&undo, c.data_file);
  MemoryEntry base;
  MemoryFile base_file(&base);
  // The text date field of the frame at 3920.
  TextDateRewrite rewrite = {.field_offset = 4166, .old_text = {}, .new_text = {}, .place = 1};
  std::memcpy(rewrite.old_text, "16 Dec 126 08:30:04", 20);
  std::memcpy(rewrite.new_text, "16 Dec 26  08:30:04", 20);
  ASSERT_EQ(undo_journal(&undo)->base_opened(&base_file).code, StatusCode::OK);
  ASSERT_EQ(undo_journal(&undo)->record(&base_file, &rewrite, 1).code, StatusCode::OK);
  ASSERT_EQ(close_undo_file(&undo).end, RUN_UNDO_COMPLETE);

  MemoryFile file(&files.entries.at("run.undo"));
  UndoCheck check = check_undo_file(&file);
  ASSERT_EQ(check.status.code, StatusCode::OK);
  UndoRecordReader records(&file, check.committed_lines);
  UndoBase recorded;
  ASSERT_EQ(records.next_base(&recorded), UNDO_NEXT_ONE);
  EXPECT_EQ(recorded.path, c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UndoRunPath,
    testing::Values(PathCase{"/bbs", "msg/echo.sqd", "/bbs/msg/echo.sqd"},
                    PathCase{"/", "msg/echo.sqd", "/msg/echo.sqd"},
                    PathCase{"/bbs", "/other/echo.sqd", "/other/echo.sqd"},
                    PathCase{"C:\\BBS", "MSG\\ECHO.SQD", "C:\\BBS\\MSG\\ECHO.SQD"},
                    PathCase{"C:\\", "ECHO.SQD", "C:\\ECHO.SQD"},
                    PathCase{"C:\\BBS", "\\MSG\\ECHO.SQD", "\\MSG\\ECHO.SQD"},
                    PathCase{"C:\\BBS", "d:MSG\\ECHO.SQD", "d:MSG\\ECHO.SQD"},
                    PathCase{"C:\\BBS", "D:\\MSG\\ECHO.SQD", "D:\\MSG\\ECHO.SQD"}));

// Notes what take_back_run tells of the bases, in turn.
class Told final : public UndoRunObserver {
 public:
  void tail_ignored(long lines) override { said.push_back("tail " + std::to_string(lines)); }
  void base_started(const char* path) override { said.push_back(std::string("base ") + path); }
  void field_changed(const TextDateRewrite& field, const uint8_t* /*now*/) override {
    said.push_back("changed " + std::to_string(field.field_offset));
  }
  void base_restored(const RestoreResult& result) override {
    said.push_back("restored " + std::to_string(result.restored));
  }
  std::vector<std::string> said;
};

TEST(TakeBackRun, AReadThatFailsAfterTheCheckIsAFailedReadNotDamage) {
  // A run's undo file of one base with one rewrite.
  MemoryFileSystem files;
  RunUndo undo;
  ASSERT_EQ(create_undo_file(&files, "run.undo", "velorund 0.9.0", &undo).code, StatusCode::OK);
  undo_base_started(&undo, "msg/echo.sqd");
  MemoryEntry base;
  MemoryFile base_file(&base);
  // The text date field of the frame at 256.
  TextDateRewrite rewrite = {.field_offset = 502, .old_text = {}, .new_text = {}, .place = 1};
  std::memcpy(rewrite.old_text, "16 Dec 126 08:30:04", 20);
  std::memcpy(rewrite.new_text, "16 Dec 26  08:30:04", 20);
  ASSERT_EQ(undo_journal(&undo)->base_opened(&base_file).code, StatusCode::OK);
  ASSERT_EQ(undo_journal(&undo)->record(&base_file, &rewrite, 1).code, StatusCode::OK);
  ASSERT_EQ(close_undo_file(&undo).end, RUN_UNDO_COMPLETE);
  // The reads the check makes, on a copy; the first read after them fails.
  MemoryEntry copy;
  copy.disk = files.entries.at("run.undo").disk;
  MemoryFile checked(&copy);
  ASSERT_EQ(check_undo_file(&checked).status.code, StatusCode::OK);
  MemoryEntry& entry = files.entries.at("run.undo");
  entry.counters = FileCounters{};
  entry.faults.fail_kind = OPERATION_READ;
  entry.faults.fail_at = static_cast<long>(copy.counters.reads_made.size()) + 1;

  Told told;
  TakeBackResult result = take_back_run(&files, "run.undo", REPAIR_WRITE, 0, &told);
  EXPECT_EQ(result.status.code, StatusCode::READ_FAILED);
  EXPECT_STREQ(result.status.reason.text, "Input/output error");
  EXPECT_TRUE(result.checked);
  EXPECT_EQ(result.line, 0);
  EXPECT_EQ(result.bases, 0);
  EXPECT_EQ(told.said, std::vector<std::string>{});
}

// A board whose rewrites, in batches of 5 with 3 bases pending at most, make
// a batch of two bases (a, b), bases over two batches (b, d), a base
// without rewrites between them (c), a base that ends the walk with its
// batch written (e) and a batch ended by the bound on bases (f, g, h).
struct BoardBase {
  const char* name;
  size_t stale;  // Local messages with a stale text date, after a fresh one
};

const BoardBase BOARD[] = {
    {"msg/a.sqd", 3}, {"msg/b.sqd", 4}, {"msg/c.sqd", 0}, {"msg/d.sqd", 7},
    {"msg/e.sqd", 1}, {"msg/f.sqd", 1}, {"msg/g.sqd", 1}, {"msg/h.sqd", 1},
};

MemoryFileSystem board_files() {
  MemoryFileSystem files;
  for (const BoardBase& base : BOARD) {
    std::vector<MessageSpec> messages = {
        MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 26  08:30:04"), 10}};
    messages.resize(base.stale + 1, MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 10});
    files.add(base.name, build_squish_base(messages).bytes);
  }
  return files;
}

std::map<std::string, Bytes> board_bases(const MemoryFileSystem& files) {
  std::map<std::string, Bytes> bases;
  for (const BoardBase& base : BOARD) {
    auto it = files.entries.find(base.name);
    if (it != files.entries.end()) bases[base.name] = it->second.disk;
  }
  return bases;
}

// Notes the result of each base as the run has it.
class Results final : public PendingBaseObserver {
 public:
  RewriteObserver* pending_base_writing() override { return nullptr; }
  void pending_base_written(const WalkResult& result) override {
    updated.push_back(result.updated);
  }
  std::vector<long> updated;
};

// Walks every base of BOARD in `files` with the undo file "run.undo", as a
// run with -u does, in batches of 5 rewrites and 3 bases pending; the
// rewrites each base's result counts, in the order told.
std::vector<long> run_board(MemoryFileSystem* files) {
  RunUndo undo(5, 3);
  Results results;
  undo.pending_observer = &results;
  if (!create_undo_file(files, "run.undo", "velorund 0.9.0", &undo).ok()) return {};
  for (const BoardBase& base : BOARD) {
    if (undo.stopped) break;
    undo_base_started(&undo, base.name);
    WalkResult result =
        repair_base(base.name, files, RepairOptions{.journal = undo_journal(&undo)}, nullptr);
    if (!result.pending) results.updated.push_back(result.updated);
  }
  undo.settle();
  close_undo_file(&undo);
  return results.updated;
}

// The commit lines of the undo file of `files`, their checksums left out.
std::vector<std::string> commits_of(const MemoryFileSystem& files) {
  const Bytes& disk = files.entries.at("run.undo").disk;
  std::string text(disk.begin(), disk.end());
  std::vector<std::string> commits;
  for (size_t at = text.find("\ncommit "); at != std::string::npos;
       at = text.find("\ncommit ", at + 1)) {
    commits.push_back(text.substr(at + 1, text.find(' ', at + 8) - at - 1));
  }
  return commits;
}

TEST(RunUndoBatch, BasesAreHeldUntilTheirBatchIsSyncedAndWrittenAsWithoutIt) {
  MemoryFileSystem plain = board_files();
  for (const BoardBase& base : BOARD) {
    repair_base(base.name, &plain, RepairOptions{}, nullptr);
  }
  MemoryFileSystem files = board_files();
  // As told: a base not pending at once, a pending one once written.
  EXPECT_EQ(run_board(&files), (std::vector<long>{3, 0, 4, 7, 1, 1, 1, 1}));
  EXPECT_EQ(board_bases(files), board_bases(plain));
  EXPECT_EQ(commits_of(files),
            (std::vector<std::string>{"commit 5", "commit 5", "commit 5", "commit 3"}));
  // The header, four batches and the run's end; the directory once.
  EXPECT_EQ(files.entries.at("run.undo").counters.syncs, 6);
  EXPECT_EQ(files.directory_syncs, 1);
  // Every field was written while its base was locked, and released after.
  for (const BoardBase& base : BOARD) {
    const FileCounters& counters = files.entries.at(base.name).counters;
    EXPECT_EQ(counters.unlocked_accesses, 0) << base.name;
    EXPECT_EQ(counters.locked_closes, 0) << base.name;
    EXPECT_EQ(counters.lock_tries, 1) << base.name;
  }
}

// The run stopped by a crash at each of its operations in turn, then each
// thing a disk may hold of the undo file and of the bases, whatever it
// kept of the writes since their last sync, in any order: --undo puts
// every base back as it was.
TEST(RunUndoBatch, AnUndoAfterACrashAtAnyPointPutsEveryBaseBack) {
  const MemoryFileSystem board = board_files();
  const std::map<std::string, Bytes> before = board_bases(board);
  MemoryFileSystem whole = board;
  run_board(&whole);
  const long operations = whole.operations;
  ASSERT_GT(operations, 60);

  std::vector<CrashOutcome> undo_outcomes = {
      {CRASH_KEEPS_NONE, 0, false},
      {CRASH_KEEPS_NONE, 0, true},
      {CRASH_KEEPS_ALL, 0, true},
      {CRASH_KEEPS_FIRST, 1, true},
      {CRASH_TEARS_LAST, 30, true},
      {CRASH_ZEROES_GROWTH, 0, true},
      {CRASH_KEEPS_SECTOR_SET, 0, true, 0b10, true},
      {CRASH_KEEPS_SECTOR_SET, 0, true, 0b01, true},
  };
  for (size_t seed = 1; seed <= 6; ++seed) {
    undo_outcomes.push_back({CRASH_KEEPS_SECTORS, seed, true});
  }
  const CrashOutcome base_outcomes[] = {
      {CRASH_KEEPS_NONE, 0, true}, {CRASH_KEEPS_ALL, 0, true}, {CRASH_KEEPS_SECTORS, 3, true}};
  long undone = 0;
  for (long crash_at = 1; crash_at <= operations; ++crash_at) {
    MemoryFileSystem crashed = board;
    crashed.crash_at = crash_at;
    run_board(&crashed);
    ASSERT_TRUE(crashed.crashed) << crash_at;
    for (const CrashOutcome& undo_outcome : undo_outcomes) {
      for (const CrashOutcome& base_outcome : base_outcomes) {
        MemoryFileSystem files = crashed;
        files.survive_crash([&](const std::string& name) {
          return name == "run.undo" ? undo_outcome : base_outcome;
        });
        std::string trace = "crash at " + std::to_string(crash_at) + ", undo file keeps " +
                            std::to_string(undo_outcome.keeps) + " " +
                            std::to_string(undo_outcome.count) + " " +
                            std::to_string(undo_outcome.new_sectors) + ", bases keep " +
                            std::to_string(base_outcome.keeps);
        if (files.entries.count("run.undo") != 0) {
          Told told;
          TakeBackResult result = take_back_run(&files, "run.undo", REPAIR_WRITE, 0, &told);
          // Before the first sync no whole header may be kept, and no base
          // was written.
          EXPECT_TRUE(result.status.ok() || result.status.code == StatusCode::NOT_UNDO_FILE)
              << trace << ": " << static_cast<int>(result.status.code);
          EXPECT_EQ(result.failed, 0) << trace;
          ++undone;
        }
        EXPECT_EQ(board_bases(files), before) << trace;
      }
    }
  }
  EXPECT_GT(undone, 0);
}

}  // namespace
}  // namespace velorund
