// The undo file's writer, read back by the checker and the reader as
// --undo reads it: the bytes of plain runs, batches of one base and of
// several, the bounds of a batch, a batch the writer refuses, and what a
// crash at every operation of a run leaves, sector by sector.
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
const UndoRunInfo RUN = {"velorund 0.9.0", STARTED, "/bbs"};

// The lines the plain runs write, checksums and all.
const std::string HEADER = "velorund-undo 2 velorund 0.9.0 2026-12-31T20:44:09Z /bbs 535f4b78\n";
const std::string BASE_ECHO = "base 0 1835012 /bbs/msg/echo.sqd 1bde8ea3\n";
const std::string BASE_TWO = "base 0 7 /bbs/msg/two.sqd d0f33d2e\n";
const std::string REWRITE_4166 =
    "rewrite 4166 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 269e2b89\n";
const std::string REWRITE_8262 =
    "rewrite 8262 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 192805fd\n";
const std::string REWRITE_12358 =
    "rewrite 12358 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 7e61494e\n";
const std::string COMMIT_3 = "commit 3 1056271e\n";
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

// The identity of a test's data file: volume 0 and `index`.
FileIdentity identity_of(uint64_t index) { return FileIdentity{0, index}; }

// A writer of the undo file "run.undo" of a MemoryFileSystem.
class UndoWriterTest : public testing::Test {
 protected:
  bool create() { return writer_.create(&files_, "run.undo", RUN).ok(); }
  // Gathers the rewrites of frames `first` to `first + count` of the base
  // started last.
  Status add(size_t first, size_t count) {
    std::vector<TextDateRewrite> rewrites = rewrites_of(first, count);
    return writer_.add(rewrites.data(), count);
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
  // Synced, and the file's name in its directory, before any base is
  // opened.
  EXPECT_EQ(entry().synced, entry().disk);
  EXPECT_TRUE(entry().name_synced);
  EXPECT_EQ(files_.directory_syncs, 1);
  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.committed_lines, 0);
  EXPECT_EQ(back.items, std::vector<std::string>{});

  ASSERT_TRUE(finish());
  EXPECT_EQ(text(), HEADER + RUN_COMPLETE);
  EXPECT_EQ(entry().synced, entry().disk);
  EXPECT_EQ(entry().counters.trace,
            (std::vector<FileOperation>{OPERATION_CREATE, OPERATION_WRITE, OPERATION_SYNC,
                                        OPERATION_WRITE, OPERATION_SYNC, OPERATION_CLOSE}));
  EXPECT_EQ(files_.directory_syncs, 1);
  EXPECT_EQ(read_back(entry()).items, std::vector<std::string>{});
}

TEST_F(UndoWriterTest, ABatchIsInTheFileSyncedWhenItsCommitReturns) {
  ASSERT_TRUE(create());
  writer_.start_base("/bbs/msg/echo.sqd", identity_of(1835012));
  ASSERT_EQ(add(0, 3).code, StatusCode::OK);
  // Gathered only: nothing of it is written before the commit.
  EXPECT_EQ(text(), HEADER);
  EXPECT_EQ(writer_.batch_rewrites(), 3u);
  ASSERT_EQ(writer_.commit().code, StatusCode::OK);
  // The batch is in the file, synced, and the file's name in its
  // directory, before its fields may be written.
  EXPECT_EQ(text(), HEADER + BASE_ECHO + REWRITE_4166 + REWRITE_8262 + REWRITE_12358 + COMMIT_3);
  EXPECT_EQ(entry().synced, entry().disk);
  EXPECT_EQ(entry().counters.syncs, 2);  // the header's, then the batch's
  EXPECT_EQ(writer_.batch_rewrites(), 0u);
  // A commit with nothing gathered writes nothing.
  ASSERT_EQ(writer_.commit().code, StatusCode::OK);
  EXPECT_EQ(entry().counters.syncs, 2);
  ASSERT_TRUE(finish());
  EXPECT_EQ(text(), HEADER + BASE_ECHO + REWRITE_4166 + REWRITE_8262 + REWRITE_12358 + COMMIT_3 +
                        RUN_COMPLETE);

  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.items, (std::vector<std::string>{
                            "base /bbs/msg/echo.sqd 1835012",
                            "field 4166 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                            "field 8262 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                            "field 12358 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                        }));
}

// Two bases walked one after the other, their rewrites in one batch: one
// append, one commit of all of them, one sync.
TEST_F(UndoWriterTest, OneBatchHoldsTheRewritesOfSeveralBases) {
  ASSERT_TRUE(create());
  writer_.start_base("/bbs/msg/echo.sqd", identity_of(1835012));
  ASSERT_EQ(add(0, 2).code, StatusCode::OK);
  writer_.start_base("/bbs/msg/two.sqd", identity_of(7));
  ASSERT_EQ(add(0, 1).code, StatusCode::OK);
  ASSERT_EQ(writer_.commit().code, StatusCode::OK);
  EXPECT_EQ(text(),
            HEADER + BASE_ECHO + REWRITE_4166 + REWRITE_8262 + BASE_TWO + REWRITE_4166 + COMMIT_3);
  EXPECT_EQ(entry().counters.writes, 2);  // the header, then the batch
  EXPECT_EQ(entry().counters.syncs, 2);

  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.items, (std::vector<std::string>{
                            "base /bbs/msg/echo.sqd 1835012",
                            "field 4166 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                            "field 8262 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                            "base /bbs/msg/two.sqd 7",
                            "field 4166 16 Dec 126 08:30:04 -> 16 Dec 26  08:30:04",
                        }));
}

// The walk of one base fills a batch of 4,096 and goes on: the next batch
// carries on the same base without naming it again.
TEST_F(UndoWriterTest, ABaseOfMoreThanOneBatchIsNamedOnce) {
  ASSERT_TRUE(create());
  writer_.start_base("/bbs/msg/echo.sqd", identity_of(1835012));
  ASSERT_EQ(add(0, 4096).code, StatusCode::OK);
  ASSERT_EQ(writer_.commit().code, StatusCode::OK);
  EXPECT_EQ(entry().counters.syncs, 2);
  ASSERT_EQ(add(4096, 3).code, StatusCode::OK);
  ASSERT_EQ(writer_.commit().code, StatusCode::OK);
  EXPECT_EQ(entry().counters.syncs, 3);
  ASSERT_TRUE(finish());

  std::vector<std::string> lines;
  std::string text = this->text();
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  // The header, the base, 4,096 rewrites, their commit, 3 rewrites, their
  // commit and the run's end.
  ASSERT_EQ(lines.size(), 4104u);
  EXPECT_EQ(lines[1] + "\n", BASE_ECHO);
  EXPECT_EQ(lines[2] + "\n", REWRITE_4166);
  EXPECT_EQ(lines[4097].substr(0, 17), "rewrite 16777286 ");
  EXPECT_EQ(lines[4098], "commit 4096 db18d80f");
  EXPECT_EQ(lines[4099].substr(0, 17), "rewrite 16781382 ");
  EXPECT_EQ(lines[4102] + "\n", COMMIT_3);
  EXPECT_EQ(lines[4103] + "\n", RUN_COMPLETE);

  ReadBack back = read_back(entry());
  EXPECT_EQ(back.end, StatusCode::OK);
  EXPECT_EQ(back.items,
            joined({base_item("/bbs/msg/echo.sqd", 1835012)}, field_items(0, 4096 + 3)));
}

// A batch holds at most 4,096 rewrites and names at most 256 bases: what
// would go beyond is refused, and the writer with it.
TEST_F(UndoWriterTest, ABatchBeyondItsBoundsIsRefused) {
  struct Case {
    const char* name;
    size_t bases;     // started in turn, each with
    size_t rewrites;  // this many rewrites
    StatusCode last;  // what the last add returns
  };
  const Case cases[] = {
      {"4,096 rewrites of two bases", 2, 2048, StatusCode::OK},
      {"4,097 rewrites of one base", 1, 4097, StatusCode::UNDO_NOT_WRITTEN},
      {"4,098 rewrites of two bases", 2, 2049, StatusCode::UNDO_NOT_WRITTEN},
      {"256 bases", 256, 1, StatusCode::OK},
      {"257 bases", 257, 1, StatusCode::UNDO_NOT_WRITTEN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    UndoWriter writer;
    ASSERT_EQ(writer.create(&files, "run.undo", RUN).code, StatusCode::OK);
    std::vector<TextDateRewrite> rewrites = rewrites_of(0, c.rewrites);
    Status added;
    for (size_t base = 0; base < c.bases; ++base) {
      writer.start_base("/bbs/msg/" + std::to_string(base) + ".sqd", identity_of(base));
      added = writer.add(rewrites.data(), rewrites.size());
      if (base + 1 < c.bases) {
        ASSERT_EQ(added.code, StatusCode::OK) << base;
      }
    }
    EXPECT_EQ(added.code, c.last);
    Status committed = writer.commit();
    EXPECT_EQ(committed.code, c.last);
    if (c.last == StatusCode::OK) {
      EXPECT_EQ(read_back(files.entries.at("run.undo")).items.size(), c.bases * (1 + c.rewrites));
    } else {
      EXPECT_STREQ(committed.reason.text, "too many rewrites or bases in a batch");
      EXPECT_EQ(files.entries.at("run.undo").disk.size(), HEADER.size());
    }
  }
}

// A batch the writer cannot record, and each after it, is refused with the
// first reason, and nothing more is written, synced or closed but the file
// once the run ends.
TEST(UndoWriterFailure, ACommitThatFailsLeavesTheWriterFailed) {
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
  sync_fails.fail_at = 2;  // the header's sync is the first
  const std::string echo = "/bbs/msg/echo.sqd";
  const Case cases[] = {
      {"append fails", append_fails, false, echo, StatusCode::WRITE_FAILED, "Input/output error"},
      {"disk full", disk_full, false, echo, StatusCode::WRITE_FAILED, "No space left on device"},
      {"sync fails", sync_fails, false, echo, StatusCode::SYNC_FAILED, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    files.create_faults = c.faults;
    files.directory_sync_fails = c.directory_sync_fails;
    UndoWriter writer;
    ASSERT_EQ(writer.create(&files, "run.undo", RUN).code, StatusCode::OK);
    MemoryEntry& entry = files.entries.at("run.undo");

    writer.start_base(c.path, identity_of(1835012));
    std::vector<TextDateRewrite> first = rewrites_of(0, 3);
    Status status = writer.add(first.data(), first.size());
    if (status.ok()) status = writer.commit();
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.reason.text, c.reason);
    const Bytes after_failure = entry.disk;
    const std::vector<FileOperation> trace = entry.counters.trace;
    const long directory_syncs = files.directory_syncs;

    // The run goes on to another base; the writer refuses it too.
    writer.start_base("/bbs/msg/next.sqd", identity_of(7));
    std::vector<TextDateRewrite> later = rewrites_of(0, 1);
    status = writer.add(later.data(), later.size());
    EXPECT_EQ(status.code, c.code);
    EXPECT_STREQ(status.reason.text, c.reason);
    status = writer.commit();
    EXPECT_EQ(status.code, c.code);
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

// The header is synced, and the directory, before create returns: a file
// whose header cannot be made durable is no undo file to rely on.
TEST(UndoWriterFailure, ACreateWhoseSyncFailsFails) {
  struct Case {
    const char* name;
    bool file_sync_fails;
    bool directory_sync_fails;
  };
  for (const Case& c :
       {Case{"the file's sync", true, false}, Case{"the directory's", false, true}}) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    if (c.file_sync_fails) {
      files.create_faults.fail_kind = OPERATION_SYNC;
      files.create_faults.fail_at = 1;
    }
    files.directory_sync_fails = c.directory_sync_fails;
    UndoWriter writer;
    Status created = writer.create(&files, "run.undo", RUN);
    EXPECT_EQ(created.code, StatusCode::SYNC_FAILED);
    EXPECT_STREQ(created.reason.text, "Input/output error");
    EXPECT_EQ(files.entries.at("run.undo").counters.trace.back(), OPERATION_CLOSE);
  }
}

// A base whose path is too long for a line is refused alone: the batch
// gathered before it is committed whole, and the next base goes on.
TEST_F(UndoWriterTest, ABasePathTooLongForALineIsRefusedAlone) {
  ASSERT_TRUE(create());
  writer_.start_base("/bbs/msg/echo.sqd", identity_of(1835012));
  ASSERT_EQ(add(0, 2).code, StatusCode::OK);
  writer_.start_base("/bbs/" + std::string(16384, 'x'), identity_of(9));
  Status refused = add(0, 1);
  EXPECT_EQ(refused.code, StatusCode::UNDO_NOT_WRITTEN);
  EXPECT_STREQ(refused.reason.text, "File name too long");
  EXPECT_EQ(writer_.batch_rewrites(), 2u);
  writer_.start_base("/bbs/msg/two.sqd", identity_of(7));
  ASSERT_EQ(add(0, 1).code, StatusCode::OK);
  ASSERT_EQ(writer_.commit().code, StatusCode::OK);
  EXPECT_EQ(text(),
            HEADER + BASE_ECHO + REWRITE_4166 + REWRITE_8262 + BASE_TWO + REWRITE_4166 + COMMIT_3);
}

// Rewrites gathered and never committed had none of their fields written:
// a run that ends with them leaves them out of the file.
TEST_F(UndoWriterTest, RewritesNeverCommittedStayOutOfTheFile) {
  ASSERT_TRUE(create());
  writer_.start_base("/bbs/msg/echo.sqd", identity_of(1835012));
  ASSERT_EQ(add(0, 2).code, StatusCode::OK);
  ASSERT_TRUE(finish());
  EXPECT_EQ(text(), HEADER + RUN_COMPLETE);
}

// One step of the run the crash test writes: the rewrites of frames
// `first` to `first + count` of the base `path` (a base of its own, or
// the one before it still), or, with a null path, a commit.
struct ScriptStep {
  const char* path;
  uint64_t index;  // its identity: volume 0 and this index
  size_t first;
  size_t count;
};

constexpr ScriptStep COMMIT = {nullptr, 0, 0, 0};

// Three batches: one base over the first two, two bases in the second.
const ScriptStep SCRIPT[] = {
    {"/bbs/msg/one.sqd", 11, 0, 3},
    COMMIT,
    {"/bbs/msg/one.sqd", 11, 3, 2},
    {"/bbs/msg/three.sqd", 13, 0, 4},
    COMMIT,
    {"/bbs/msg/four.sqd", 14, 0, 1},
    COMMIT,
};

// What writing the run left, as read-back items: the batches whose
// commit returned, and the one refused, if any (then the run stopped),
// and whether the file's sync of that one had returned.
struct Written {
  std::vector<std::string> taken;
  std::vector<std::string> refused;
  bool refused_synced = false;
};

// Writes SCRIPT to "run.undo" of `files` as a run does: the file created,
// each base started, its rewrites gathered, each batch committed; the
// run's end once every batch is. A batch refused stops the run, and the
// writer abandons the file.
Written write_run(MemoryFileSystem* files) {
  Written written;
  UndoWriter writer;
  if (!writer.create(files, "run.undo", RUN).ok()) return written;
  const FileCounters& counters = files->entries.at("run.undo").counters;
  std::vector<std::string> batch;
  const char* started = "";
  for (const ScriptStep& step : SCRIPT) {
    if (step.path != nullptr) {
      if (std::strcmp(step.path, started) != 0) {
        writer.start_base(step.path, identity_of(step.index));
        batch.push_back(base_item(step.path, step.index));
        started = step.path;
      }
      std::vector<TextDateRewrite> rewrites = rewrites_of(step.first, step.count);
      EXPECT_EQ(writer.add(rewrites.data(), step.count).code, StatusCode::OK);
      batch = joined(batch, field_items(step.first, step.count));
      continue;
    }
    long syncs = counters.syncs;
    if (!writer.commit().ok()) {
      written.refused = batch;
      written.refused_synced = counters.syncs > syncs;
      return written;
    }
    written.taken = joined(written.taken, batch);
    batch.clear();
  }
  writer.finish();
  return written;
}

// True when a crash with `outcome` may keep bytes of the writes made
// since the last sync.
bool keeps_unsynced_bytes(const CrashOutcome& outcome) {
  return outcome.keeps != CRASH_KEEPS_NONE && outcome.keeps != CRASH_ZEROES_GROWTH;
}

// The outcomes of a crash the test lays out: a prefix, a torn write, the
// growth zeroed, and the sectors kept in any order, seeded or named.
std::vector<CrashOutcome> crash_outcomes() {
  std::vector<CrashOutcome> outcomes = {
      {CRASH_KEEPS_NONE, 0, false},
      {CRASH_KEEPS_NONE, 0, true},
      {CRASH_KEEPS_ALL, 0, false},
      {CRASH_KEEPS_ALL, 0, true},
      {CRASH_KEEPS_FIRST, 1, true},
      {CRASH_TEARS_LAST, 1, true},
      {CRASH_TEARS_LAST, 120, true},
      {CRASH_TEARS_LAST, 400, true},
      {CRASH_ZEROES_GROWTH, 0, true},
      {CRASH_ZEROES_GROWTH, 0, false},
      // The last sector of an append on the disk, the ones before not.
      {CRASH_KEEPS_SECTOR_SET, 0, true, 0b10, true},
      {CRASH_KEEPS_SECTOR_SET, 0, true, 0b100, true},
      {CRASH_KEEPS_SECTOR_SET, 0, true, 0b110, true},
      {CRASH_KEEPS_SECTOR_SET, 0, true, 0b01, true},
      {CRASH_KEEPS_SECTOR_SET, 0, true, ~0ull, false},
  };
  for (size_t seed = 1; seed <= 24; ++seed) outcomes.push_back({CRASH_KEEPS_SECTORS, seed, true});
  return outcomes;
}

// True when the last line of `disk` is a whole commit line: a crash kept
// the end of a batch whatever it kept of the rest.
bool ends_in_a_commit(const Bytes& disk) {
  std::string text(disk.begin(), disk.end());
  if (text.empty() || text.back() != '\n') return false;
  size_t start = text.rfind('\n', text.size() - 2);
  start = start == std::string::npos ? 0 : start + 1;
  return text.compare(start, 7, "commit ") == 0;
}

// A run whose machine stops at each of its operations in turn, then each
// thing a disk may hold after the crash: every batch whose sync returned
// is read back whole, and nothing else is, but for the batch the crash
// caught when the disk kept it whole. Whatever else the disk kept of that
// one, in any order, is the tail: the file is never refused for it.
TEST(UndoWriterCrash, EveryBatchSyncedBeforeACrashIsReadBackWholeAndNoOtherIsCommitted) {
  MemoryFileSystem clean;
  Written all = write_run(&clean);
  ASSERT_EQ(all.refused, std::vector<std::string>{});
  ASSERT_EQ(read_back(clean.entries.at("run.undo")).items, all.taken);
  const long operations = clean.operations;
  ASSERT_GT(operations, 10);

  const std::vector<CrashOutcome> outcomes = crash_outcomes();
  long read_with_taken = 0;
  long read_with_refused = 0;
  long commit_kept_alone = 0;
  for (long crash_at = 1; crash_at <= operations; ++crash_at) {
    MemoryFileSystem crashed;
    crashed.crash_at = crash_at;
    const Written written = write_run(&crashed);
    ASSERT_TRUE(crashed.crashed) << crash_at;
    const std::vector<std::string> with_refused = joined(written.taken, written.refused);
    for (const CrashOutcome& outcome : outcomes) {
      SCOPED_TRACE("crash at " + std::to_string(crash_at) + ", keeps " +
                   std::to_string(outcome.keeps) + " " + std::to_string(outcome.count) + " " +
                   std::to_string(outcome.new_sectors) +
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
      if (!written.refused.empty() && back.items == written.taken &&
          ends_in_a_commit(found->second.disk)) {
        ++commit_kept_alone;
      }
    }
  }
  // The crashes met taken batches, a disk that kept a refused one, and one
  // that kept a refused batch's commit line without the rest of it.
  EXPECT_GT(read_with_taken, 0);
  EXPECT_GT(read_with_refused, 0);
  EXPECT_GT(commit_kept_alone, 0);
}

}  // namespace
}  // namespace velorund
