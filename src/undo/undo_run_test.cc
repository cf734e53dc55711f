// The undo file over a run: the path it records for each base, which is
// where --undo puts the fields back.
#include "undo/undo_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "testing/memory_file.h"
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

}  // namespace
}  // namespace velorund
