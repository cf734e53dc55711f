// The undo file's writer, read back by the checker and the reader as
// --undo reads it: the bytes of plain runs, a batch the writer refuses,
// and what a crash at every operation of a run leaves.
#include "undo/undo_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/memory_file.h"
#include "undo/undo_reader.h"

namespace velorund {
namespace {

// 2026-12-31T20:44:09Z, in seconds since 1970-01-01 UTC.
constexpr int64_t STARTED = 1798749849;
const UndoRunInfo RUN = {"velorund 0.8.0", STARTED, "/bbs"};

// The lines the plain runs write, checksums and all.
const std::string HEADER = "velorund-undo 1 velorund 0.8.0 2026-12-31T20:44:09Z /bbs b5107d1c\n";
const std::string BASE_ECHO = "base 0 1835012 /bbs/msg/echo.sqd 1bde8ea3\n";
const std::string REWRITES_4166_8262_12358 =
    "rewrite 4166 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 269e2b89\n"
    "rewrite 8262 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 192805fd\n"
    "rewrite 12358 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 7e61494e\n";
const std::string COMMIT_3 = "commit 3 1056271e\n";
const std::string BASE_DONE_3 = "base-done 3 40a30b0a\n";
const std::string RUN_COMPLETE = "run-complete 7bf214a1\n";

const char OLD_TEXT[] = "16 Dec 126 08:30:04";  // with its NUL, the field's 20 bytes
const char NEW_TEXT[] = "16 Dec 26  08:30:04";
// The text date field of a frame lies 246 bytes into it.
constexpr uint64_t FIELD_IN_FRAME = 246;
// The frames of the rewrites a test makes: one every 4096 bytes from 3920.
constexpr uint64_t FIRST_FRAME = 3920;
constexpr uint64_t FRAME_STEP = 4096;

// `count` rewrites of the frames `first` on, each of OLD_TEXT to NEW_TEXT.
std::vector<TextDateRewrite> rewrites_of(size_t first, size_t count) {
  std::vector<TextDateRewrite> rewrites(count);
  for (size_t i = 0; i < count; ++i) {
    rewrites[i].place = static_cast<long>(first + i + 1);
    rewrites[i].field_offset = FIRST_FRAME + FRAME_STEP * (first + i) + FIELD_IN_FRAME;
    std::memcpy(rewrites[i].old_text, OLD_TEXT, sizeof OLD_TEXT);
    std::memcpy(rewrites[i].new_text, NEW_TEXT, sizeof NEW_TEXT);
  }
  return rewrites;
}

// What the reader hands out, an item a line: "base PATH INDEX" for a base
// and "field OFFSET OLD -> NEW" for each of its fields.
std::string base_item(const std::string& path, uint64_t index) {
  return "base " + path + " " + std::to_string(index);
}

std::string field_item(uint64_t offset, const char* old_text, const char* new_text) {
  return "field " + std::to_string(offset) + " " + old_text + " -> " + new_text;
}

// The items of the rewrites of frames `first` to `first + count`.
std::vector<std::string> field_items(size_t first, size_t count) {
  std::vector<std::string> items;
  for (size_t i = first; i < first + count; ++i) {
    items.push_back(field_item(FIRST_FRAME + FRAME_STEP * i + FIELD_IN_FRAME, OLD_TEXT, NEW_TEXT));
  }
  return items;
}

// An undo file as --undo reads it back: how the check judged it, and what
// the reader then handed out.
struct ReadBack {
  StatusCode end = StatusCode::OK;
  long committed_lines = 0;
  std::vector<std::string> items;
};

// Reads a copy of `entry`, so that the reads leave its counters alone.
ReadBack read_back(MemoryEntry entry) {
  ReadBack back;
  MemoryFile file(&entry);
  UndoCheck check = check_undo_file(&file);
  back.end = check.status.code;
  back.committed_lines = check.committed_lines;
  if (!check.status.ok()) return back;
  UndoRecordReader records(&file, check.committed_lines);
  UndoBase base;
  UndoNext next;
  while ((next = records.next_base(&base)) == UNDO_NEXT_ONE) {
    back.items.push_back(base_item(base.path, base.identity.index));
    TextDateRewrite field;
    while ((next = records.next_field(&field)) == UNDO_NEXT_ONE) {
      // Each text is 19 characters and a NUL.
      EXPECT_EQ(field.old_text[19], 0);
      EXPECT_EQ(field.new_text[19], 0);
      back.items.push_back(field_item(field.field_offset,
                                      reinterpret_cast<const char*>(field.old_text),
                                      reinterpret_cast<const char*>(field.new_text)));
    }
    if (next == UNDO_NEXT_FAILED) break;
  }
  EXPECT_EQ(next, UNDO_NEXT_NONE);
  return back;
}

std::vector<std::string> joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
  first.insert(first.end(), then.begin(), then.end());
  return first;
}

// The data file a walk has open: its identity is volume 0 and `index`.
class OpenBase {
 public:
  explicit OpenBase(uint64_t index) : file_(&entry_) { entry_.serial = index; }
  OpenBase(const OpenBase&) = delete;
  OpenBase& operator=(const OpenBase&) = delete;
  File* file() { return &file_; }

 private:
  MemoryEntry entry_;
  MemoryFile file_;
};

// A writer of the undo file "run.undo" of a MemoryFileSystem.
class UndoWriterTest : public testing::Test {
 protected:
  bool create() { return writer_.create(&files_, "run.undo", RUN).ok(); }
  // Records the rewrites of frames `first` to `first + count` of `base`.
  bool record(OpenBase* base, size_t first, size_t count) {
    std::vector<TextDateRewrite> rewrites = rewrites_of(first, count);
    return writer_.record(base->file(), rewrites.data(), count).ok();
  }
  bool finish() { return writer_.finish().ok(); }
  MemoryEntry& entry() { return files_.entries.at("run.undo"); }
  std::string text() { return std::string(entry().disk.begin(), entry().disk.end()); }

  MemoryFileSystem files_;
  UndoWriter writer_;
};

TEST_F(UndoWriterTest, AFileWithoutBasesIsItsHeaderThenTheRunsEnd) {
  ASSERT_TRUE(create());
  EXPECT_EQ(text(), HEADER);
  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.committed_lines, 0);
  EXPECT_EQ(back.items, std::vector<std::string>{});

  ASSERT_TRUE(finish());
  EXPECT_EQ(text(), HEADER + RUN_COMPLETE);
  EXPECT_EQ(entry().synced, entry().disk);
  EXPECT_EQ(entry().counters.trace,
            (std::vector<FileOperation>{OPERATION_CREATE, OPERATION_WRITE, OPERATION_WRITE,
                                        OPERATION_SYNC, OPERATION_CLOSE}));
  EXPECT_EQ(files_.directory_syncs, 1);
  EXPECT_EQ(read_back(entry()).items, std::vector<std::string>{});
}

TEST_F(UndoWriterTest, OneBaseOfOneBatchIsSyncedBeforeRecordReturns) {
  ASSERT_TRUE(create());
  OpenBase echo(1835012);
  writer_.start_base("/bbs/msg/echo.sqd");
  ASSERT_TRUE(record(&echo, 0, 3));
  // The batch is in the file, synced, and the file's name in its
  // directory, before its fields may be written.
  EXPECT_EQ(text(), HEADER + BASE_ECHO + REWRITES_4166_8262_12358 + COMMIT_3);
  EXPECT_EQ(entry().synced, entry().disk);
  EXPECT_TRUE(entry().name_synced);
  writer_.base_done();
  ASSERT_TRUE(finish());
  EXPECT_EQ(text(),
            HEADER + BASE_ECHO + REWRITES_4166_8262_12358 + COMMIT_3 + BASE_DONE_3 + RUN_COMPLETE);

  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.items, (std::vector<std::string>{
                            "base /bbs/msg/echo.sqd 1835012",
                            "field 4166 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                            "field 8262 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                            "field 12358 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                        }));
}

// The walk hands over a batch of 4,096 and then the rest: each has its
// commit line and its sync, and --undo reads one base back.
TEST_F(UndoWriterTest, ABaseOfMoreThanOneBatchIsReadBackAsOneBase) {
  ASSERT_TRUE(create());
  OpenBase echo(1835012);
  writer_.start_base("/bbs/msg/echo.sqd");
  ASSERT_TRUE(record(&echo, 0, 4096));
  EXPECT_EQ(entry().counters.syncs, 1);
  ASSERT_TRUE(record(&echo, 4096, 3));
  EXPECT_EQ(entry().counters.syncs, 2);
  writer_.base_done();
  ASSERT_TRUE(finish());

  std::vector<std::string> lines;
  std::string text = this->text();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The header, the base, 4,096 rewrites, their commit, 3 rewrites, their
  // commit, the base's end and the run's.
  ASSERT_EQ(lines.size(), 4105u);
  EXPECT_EQ(lines[1] + "\n", BASE_ECHO);
  EXPECT_EQ(lines[2].substr(0, 13), "rewrite 4166 ");
  EXPECT_EQ(lines[4097].substr(0, 17), "rewrite 16777286 ");
  EXPECT_EQ(lines[4098], "commit 4096 db18d80f");
  EXPECT_EQ(lines[4099].substr(0, 17), "rewrite 16781382 ");
  EXPECT_EQ(lines[4102] + "\n", COMMIT_3);
  EXPECT_EQ(lines[4103], "base-done 4099 01fd07e4");
  EXPECT_EQ(lines[4104] + "\n", RUN_COMPLETE);

  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.items,
            joined({base_item("/bbs/msg/echo.sqd", 1835012)}, field_items(0, 4096 + 3)));
}

// A batch the writer cannot record, and each after it, is refused with the
// first reason, and nothing more is written, synced or closed but the file
// once the run ends.
TEST_F(UndoWriterTest, ARecordThatFailsLeavesTheWriterFailed) {
  struct Case {
    const char* name;
    FaultPlan faults;  // of the undo file
    bool directory_sync_fails;
    std::string path;  // of the base
    StatusCode code;
    const char* reason;
  };
  FaultPlan append_fails;
  append_fails.fail_kind = OPERATION_WRITE;
  append_fails.fail_at = 2;  // the header's write is the first
  FaultPlan disk_full;
  disk_full.length_limit = HEADER.size() + 40;
  FaultPlan sync_fails;
  sync_fails.fail_kind = OPERATION_SYNC;
  sync_fails.fail_at = 1;
  const std::string echo = "/bbs/msg/echo.sqd";
  const Case cases[] = {
      {"append fails", append_fails, false, echo, StatusCode::WRITE_FAILED, "Input/output error"},
      {"disk full", disk_full, false, echo, StatusCode::WRITE_FAILED, "No space left on device"},
      {"sync fails", sync_fails, false, echo, StatusCode::SYNC_FAILED, "Input/output error"},
      {"directory sync fails", {}, true, echo, StatusCode::SYNC_FAILED, "Input/output error"},
      {"path too long for a line",
       {},
       false,
       "/bbs/" + std::string(16384, 'x'),
       StatusCode::UNDO_NOT_WRITTEN,
       "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.create_faults = c.faults;
    files.directory_sync_fails = c.directory_sync_fails;
    UndoWriter writer;
    ASSERT_EQ(writer.create(&files, "run.undo", RUN).code, StatusCode::OK);
    MemoryEntry& entry = files.entries.at("run.undo");

    OpenBase base(1835012);
    writer.start_base(c.path);
    std::vector<TextDateRewrite> first = rewrites_of(0, 3);
    Status status = writer.record(base.file(), first.data(), first.size());
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.reason.text, c.reason);
    const Bytes after_failure = entry.disk;
    const std::vector<FileOperation> trace = entry.counters.trace;
    const long directory_syncs = files.directory_syncs;

    // The run goes on to another base; the writer refuses it too.
    writer.base_done();
    OpenBase next(7);
    writer.start_base("/bbs/msg/next.sqd");
    std::vector<TextDateRewrite> later = rewrites_of(0, 1);
    status = writer.record(next.file(), later.data(), later.size());
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.reason.text, c.reason);
    writer.base_done();
    status = writer.finish();
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.reason.text, c.reason);

    std::vector<FileOperation> closed = trace;
    closed.push_back(OPERATION_CLOSE);
    EXPECT_EQ(entry.counters.trace, closed);
    EXPECT_EQ(entry.disk, after_failure);
    EXPECT_EQ(files.directory_syncs, directory_syncs);
  }
}

// One base of the run the crash test writes: its path, its data file's
// identity (volume 0 and this index) and the sizes of its batches.
struct ScriptBase {
  const char* path;
  uint64_t index;
  std::vector<size_t> batches;
};

// Three bases: the first of two batches, the second without rewrites.
const ScriptBase SCRIPT[] = {
    {"/bbs/msg/one.sqd", 11, {3, 2}},
    {"/bbs/msg/two.sqd", 12, {}},
    {"/bbs/msg/three.sqd", 13, {4}},
};

// What writing the run left, as read-back items: the batches record()
// took, and the one it refused, if any (then the run stopped), and
// whether the file's sync of that one had returned.
struct Written {
  std::vector<std::string> taken;
  std::vector<std::string> refused;
  bool refused_synced = false;
};

// Writes SCRIPT to "run.undo" of `files` as a run does: the file created,
// each base started, its batches recorded, its end; the run's end once
// every base is done. A batch refused stops the run, and the writer
// abandons the file.
Written write_run(MemoryFileSystem* files) {
  Written written;
  UndoWriter writer;
  if (!writer.create(files, "run.undo", RUN).ok()) return written;
  const FileCounters& counters = files->entries.at("run.undo").counters;
  for (const ScriptBase& base : SCRIPT) {
    OpenBase data(base.index);
    writer.start_base(base.path);
    size_t first = 0;
    for (size_t count : base.batches) {
      std::vector<std::string> items = field_items(first, count);
      if (first == 0) items.insert(items.begin(), base_item(base.path, base.index));
      std::vector<TextDateRewrite> rewrites = rewrites_of(first, count);
      long syncs = counters.syncs;
      if (!writer.record(data.file(), rewrites.data(), count).ok()) {
        written.refused = items;
        written.refused_synced = counters.syncs > syncs;
        return written;
      }
      written.taken = joined(written.taken, items);
      first += count;
    }
    writer.base_done();
  }
  writer.finish();
  return written;
}

// True when a crash with `outcome` keeps some bytes of the writes made
// since the last sync.
bool keeps_unsynced_bytes(const CrashOutcome& outcome) {
  return outcome.keeps == CRASH_KEEPS_ALL || outcome.keeps == CRASH_KEEPS_FIRST ||
         outcome.keeps == CRASH_TEARS_LAST;
}

// A run whose machine stops at each of its operations in turn, then each
// thing a disk may hold after the crash: every batch whose sync returned
// is read back whole, and nothing else is, but for the batch the crash
// caught whose lines the disk kept whole. That one's fields the walk had
// not written: an undo finds them holding the old text already.
TEST(UndoWriterCrash, EveryBatchSyncedBeforeACrashIsReadBackWholeAndNoOtherIsCommitted) {
  MemoryFileSystem clean;
  Written all = write_run(&clean);
  ASSERT_EQ(all.refused, std::vector<std::string>{});
  ASSERT_EQ(read_back(clean.entries.at("run.undo")).items, all.taken);
  const long operations = clean.operations;
  ASSERT_GT(operations, 10);

  const CrashOutcome outcomes[] = {
      {CRASH_KEEPS_NONE, 0, false},   {CRASH_KEEPS_NONE, 0, true},
      {CRASH_KEEPS_ALL, 0, false},    {CRASH_KEEPS_ALL, 0, true},
      {CRASH_KEEPS_FIRST, 1, true},   {CRASH_TEARS_LAST, 1, true},
      {CRASH_TEARS_LAST, 120, true},  {CRASH_TEARS_LAST, 400, true},
      {CRASH_ZEROES_GROWTH, 0, true}, {CRASH_ZEROES_GROWTH, 0, false},
  };
  long read_with_taken = 0;
  long read_with_refused = 0;
  for (long crash_at = 1; crash_at <= operations; ++crash_at) {
    MemoryFileSystem crashed;
    crashed.crash_at = crash_at;
    const Written written = write_run(&crashed);
    ASSERT_TRUE(crashed.crashed) << crash_at;
    const std::vector<std::string> with_refused = joined(written.taken, written.refused);
    for (const CrashOutcome& outcome : outcomes) {
      SCOPED_TRACE("crash at " + std::to_string(crash_at) + ", keeps " +
                   std::to_string(outcome.keeps) + " " + std::to_string(outcome.count) +
                   (outcome.new_names_kept ? ", new names kept" : ""));
      MemoryFileSystem files = crashed;
      files.survive_crash(outcome);
      auto found = files.entries.find("run.undo");
      if (found == files.entries.end()) {
        // Only a file whose first batch was never taken may be lost.
        EXPECT_EQ(written.taken, std::vector<std::string>{});
        continue;
      }
      ReadBack back = read_back(found->second);
      if (written.taken.empty() && !written.refused_synced) {
        // No sync returned: the header may be lost or torn, and then the
        // file is no undo file; never a damaged one.
        EXPECT_TRUE(back.end == StatusCode::OK || back.end == StatusCode::NOT_UNDO_FILE)
            << testing::PrintToString(back.end);
      } else {
        EXPECT_EQ(back.end, StatusCode::OK);
      }
      if (written.refused_synced) {
        EXPECT_EQ(back.items, with_refused);
      } else if (keeps_unsynced_bytes(outcome)) {
        EXPECT_TRUE(back.items == written.taken || back.items == with_refused)
            << testing::PrintToString(back.items);
      } else {
        EXPECT_EQ(back.items, written.taken);
      }
      if (!written.taken.empty()) ++read_with_taken;
      if (!written.refused.empty() && back.items == with_refused) ++read_with_refused;
    }
  }
  // The crashes met taken batches, and a disk that kept a refused one.
  EXPECT_GT(read_with_taken, 0);
  EXPECT_GT(read_with_refused, 0);
}

}  // namespace
}  // namespace velorund
