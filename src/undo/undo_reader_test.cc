#include "undo/undo_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/memory_file.h"

namespace velorund {
namespace {

// The lines of undo files, written out as a run writes them.
// Version 1, as 0.8 wrote it, and version 2.
const std::string HEADER = "velorund-undo 1 velorund 0.8.0 2026-12-31T20:44:09Z /bbs b5107d1c\n";
const std::string HEADER_2 = "velorund-undo 2 velorund 0.9.0 2026-12-31T20:44:09Z /bbs 535f4b78\n";
const std::string BASE_TWO = "base 2049 9 /bbs/msg/two.sqd de163550\n";
const std::string BASE_ECHO = "base 2049 1835012 /bbs/msg/echo.sqd a35ab0b5\n";
const std::string REWRITE_4166 =
    "rewrite 4166 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 269e2b89\n";
const std::string COMMIT_1 = "commit 1 f16d57e9\n";
const std::string COMMIT_2 = "commit 2 e23da41d\n";
const std::string COMMIT_3 = "commit 3 1056271e\n";
const std::string BASE_DONE_3 = "base-done 3 40a30b0a\n";
const std::string RUN_COMPLETE = "run-complete 7bf214a1\n";

// A rewrite line of the field at `offset`, as encode_undo_line writes it.
std::string rewrite_at(uint64_t offset) {
  UndoLine line;
  line.kind = UNDO_REWRITE;
  line.rewrite.field_offset = offset;
  std::memcpy(line.rewrite.old_text, "16 Dec 126 08:30:04", 20);
  std::memcpy(line.rewrite.new_text, "16 Dec 26  08:30:04", 20);
  char out[UNDO_LINE_MAX];
  return std::string(out, encode_undo_line(line, out, sizeof out));
}

std::string base_line(const std::string& path, uint64_t index) {
  UndoLine line;
  line.kind = UNDO_BASE;
  line.identity = FileIdentity{2049, index};
  line.path = path;
  char out[UNDO_LINE_MAX];
  return std::string(out, encode_undo_line(line, out, sizeof out));
}

std::string numbered(UndoLineKind kind, uint64_t number) {
  UndoLine line;
  line.kind = kind;
  line.number = number;
  char out[UNDO_LINE_MAX];
  return std::string(out, encode_undo_line(line, out, sizeof out));
}

// A base with three rewrites committed in one batch, done.
std::string whole_base() {
  return BASE_ECHO + rewrite_at(4166) + rewrite_at(8262) + rewrite_at(12358) + COMMIT_3 +
         BASE_DONE_3;
}

// A base line and a batch of `count` rewrites closed by their commit.
std::string batch_of(uint64_t count) {
  std::string text = BASE_ECHO;
  for (uint64_t i = 0; i < count; ++i) text += rewrite_at(4166 + 4096 * i);
  return text + numbered(UNDO_COMMIT, count);
}

UndoCheck check_text(const std::string& text, FaultPlan faults = {}) {
  MemoryEntry entry;
  entry.disk.assign(text.begin(), text.end());
  entry.faults = faults;
  MemoryFile file(&entry);
  return check_undo_file(&file);
}

TEST(UndoLineFixtures, AreTheLinesTheFormatWrites) {
  EXPECT_EQ(numbered(UNDO_COMMIT, 1), COMMIT_1);
  EXPECT_EQ(numbered(UNDO_COMMIT, 2), COMMIT_2);
  EXPECT_EQ(numbered(UNDO_COMMIT, 3), COMMIT_3);
  EXPECT_EQ(rewrite_at(4166), REWRITE_4166);
  EXPECT_EQ(base_line("/bbs/msg/echo.sqd", 1835012), BASE_ECHO);
}

struct CheckCase {
  const char* name;
  std::string text;
  StatusCode end;
  long damaged_line;
  long committed_lines;
  long ignored_lines;
};

// Each case prints as its name in a failure, as it is named in the test's.
void PrintTo(const CheckCase& c, std::ostream* out) { *out << c.name; }

class UndoFileCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(UndoFileCheck, FindsTheLastWholeBatchAndTheDamageBeforeIt) {
  const CheckCase& c = GetParam();
  UndoCheck check = check_text(c.text);
  EXPECT_EQ(check.status.code, c.end);
  EXPECT_STREQ(check.status.reason.text, "");
  EXPECT_EQ(check.damaged_line, c.damaged_line);
  EXPECT_EQ(check.committed_lines, c.committed_lines);
  EXPECT_EQ(check.ignored_lines, c.ignored_lines);
}

std::string flipped(std::string line, size_t at) {
  line[at] = static_cast<char>(line[at] ^ 0x01);
  return line;
}

INSTANTIATE_TEST_SUITE_P(
    Files, UndoFileCheck,
    testing::Values(
        // What a run leaves before its first batch: nothing to undo.
        CheckCase{"HeaderOnly", HEADER, StatusCode::OK, 0, 0, 0},
        CheckCase{"WholeRun", HEADER + whole_base() + RUN_COMPLETE, StatusCode::OK, 0, 6, 0},
        CheckCase{"TwoBatches",
                  HEADER + BASE_ECHO + rewrite_at(4166) + COMMIT_1 + rewrite_at(8262) +
                      rewrite_at(12358) + COMMIT_2 + BASE_DONE_3,
                  StatusCode::OK, 0, 7, 0},
        // What a crash leaves after the last sync: none of it was acted on.
        CheckCase{"RunCompleteTorn", HEADER + whole_base() + RUN_COMPLETE.substr(0, 10),
                  StatusCode::OK, 0, 6, 1},
        CheckCase{"LastLineWithoutItsLineBreak",
                  HEADER + whole_base() + RUN_COMPLETE.substr(0, RUN_COMPLETE.size() - 1),
                  StatusCode::OK, 0, 6, 1},
        CheckCase{"BatchWithoutItsCommit",
                  HEADER + whole_base() + base_line("/bbs/msg/two.sqd", 9) + rewrite_at(4166) +
                      rewrite_at(8262),
                  StatusCode::OK, 0, 6, 3},
        CheckCase{"BatchCutInItsCommit",
                  HEADER + BASE_ECHO + rewrite_at(4166) + rewrite_at(8262) + rewrite_at(12358) +
                      COMMIT_3.substr(0, 7),
                  StatusCode::OK, 0, 0, 5},
        CheckCase{"TailOfZeros", HEADER + whole_base() + std::string(4096, '\0'), StatusCode::OK, 0,
                  6, 1},
        CheckCase{"TailOfZerosWithLineBreaks",
                  HEADER + whole_base() + std::string(20, '\0') + "\n" + std::string(20, '\0'),
                  StatusCode::OK, 0, 6, 2},
        // The most rewrites a batch holds (one more: below).
        CheckCase{"BatchOfTheMostRewrites", HEADER + batch_of(4096), StatusCode::OK, 0, 4099, 0},
        // No header of this format first: another file, named by mistake.
        CheckCase{"Empty", "", StatusCode::NOT_UNDO_FILE, 0, 0, 0},
        CheckCase{"HeaderTorn", HEADER.substr(0, 20), StatusCode::NOT_UNDO_FILE, 0, 0, 0},
        CheckCase{"HeaderChanged", flipped(HEADER, 30) + whole_base(), StatusCode::NOT_UNDO_FILE, 0,
                  0, 0},
        CheckCase{"AnEchoTagLog", "FIDO.GENERAL\r\nLOCAL.CHAT\r\n", StatusCode::NOT_UNDO_FILE, 0, 0,
                  0},
        CheckCase{"Zeros", std::string(512, '\0'), StatusCode::NOT_UNDO_FILE, 0, 0, 0},
        CheckCase{"HeaderNotFirst", BASE_ECHO + HEADER, StatusCode::NOT_UNDO_FILE, 0, 0, 0},
        // A batch with a bad line was never synced whole, so none of its
        // fields was written: it is the tail, whatever follows in it.
        CheckCase{"RewriteChanged", HEADER + BASE_ECHO + flipped(rewrite_at(8262), 20) + COMMIT_1,
                  StatusCode::OK, 0, 0, 3},
        CheckCase{"BadLineAfterAWholeBatch",
                  HEADER + BASE_ECHO + rewrite_at(4166) + COMMIT_1 + flipped(rewrite_at(8262), 9) +
                      COMMIT_1,
                  StatusCode::OK, 0, 4, 2},
        CheckCase{"RewriteLineMissing",
                  HEADER + BASE_ECHO + rewrite_at(4166) + rewrite_at(12358) + COMMIT_3,
                  StatusCode::OK, 0, 0, 4},
        CheckCase{"RewriteOutsideABase", HEADER + rewrite_at(4166) + COMMIT_1, StatusCode::OK, 0, 0,
                  2},
        CheckCase{"LineTooLongBeforeItsCommit",
                  HEADER + BASE_ECHO + std::string(UNDO_LINE_MAX + 10, 'x') + "\n" +
                      rewrite_at(4166) + COMMIT_1,
                  StatusCode::OK, 0, 0, 4},
        CheckCase{"BatchOfOneRewriteTooMany", HEADER + batch_of(4097), StatusCode::OK, 0, 0, 4099},
        // The batch after the last sync kept out of order: its first
        // sector zeros, a later one, with the commit, on the disk.
        CheckCase{"TornLineThenTheRestOfItsBatch",
                  HEADER + whole_base() + REWRITE_4166.substr(0, 30) + "\n" + batch_of(1),
                  StatusCode::OK, 0, 6, 4},
        CheckCase{"LinesAfterRunComplete",
                  HEADER + whole_base() + RUN_COMPLETE + BASE_ECHO + rewrite_at(4166) + COMMIT_1 +
                      BASE_ECHO + rewrite_at(4166) + COMMIT_1,
                  StatusCode::OK, 0, 6, 6},
        CheckCase{"ReorderedTail",
                  HEADER + whole_base() + std::string(40, '\0') + rewrite_at(300) + COMMIT_1,
                  StatusCode::OK, 0, 6, 2},
        // A bad line before a commit whose whole batch holds: it was
        // changed after a sync.
        CheckCase{"BadBatchThenAWholeOne",
                  HEADER + BASE_ECHO + flipped(rewrite_at(4166), 20) + COMMIT_1 + rewrite_at(8262) +
                      COMMIT_1,
                  StatusCode::UNDO_DAMAGED, 3, 0, 0},
        CheckCase{
            "TornBatchThenAWholeOne",
            HEADER + whole_base() + REWRITE_4166.substr(0, 30) + "\n" + COMMIT_1 + batch_of(1),
            StatusCode::UNDO_DAMAGED, 8, 0, 0},
        // The run-complete line follows the last batch's sync: a bad line
        // before it was changed since.
        CheckCase{"BadBatchThenRunComplete",
                  HEADER_2 + BASE_ECHO + flipped(rewrite_at(4166), 20) + COMMIT_1 + RUN_COMPLETE,
                  StatusCode::UNDO_DAMAGED, 3, 0, 0},
        CheckCase{"NoHeader", whole_base(), StatusCode::NOT_UNDO_FILE, 0, 0, 0},
        CheckCase{
            "AnotherFormatVersion",
            "velorund-undo 3 velorund 9.0.0 2026-12-31T20:44:09Z /bbs 43a0e0c4\n" + whole_base(),
            StatusCode::NOT_UNDO_FILE, 0, 0, 0},
        // Version 2: a batch of two bases, no base-done lines.
        CheckCase{"TwoBasesInOneBatch",
                  HEADER_2 + BASE_ECHO + rewrite_at(4166) + BASE_TWO + rewrite_at(300) + COMMIT_2 +
                      RUN_COMPLETE,
                  StatusCode::OK, 0, 6, 0},
        CheckCase{"ABaseOverTwoBatches",
                  HEADER_2 + BASE_ECHO + rewrite_at(4166) + COMMIT_1 + rewrite_at(8262) + BASE_TWO +
                      rewrite_at(300) + COMMIT_2,
                  StatusCode::OK, 0, 8, 0},
        CheckCase{"BaseDoneInVersion2",
                  HEADER_2 + BASE_ECHO + rewrite_at(4166) + COMMIT_1 + numbered(UNDO_BASE_DONE, 1) +
                      BASE_TWO + rewrite_at(300) + COMMIT_1,
                  StatusCode::OK, 0, 4, 4},
        CheckCase{"TwoBasesInOneBatchOfVersion1",
                  HEADER + BASE_ECHO + rewrite_at(4166) + BASE_TWO + rewrite_at(300) + COMMIT_2,
                  StatusCode::OK, 0, 0, 5}),
    [](const testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

TEST(UndoFileCheck, AFailedReadMakesTheFileUnreadable) {
  FaultPlan faults;
  faults.fail_at = 1;
  UndoCheck check = check_text(HEADER + whole_base(), faults);
  EXPECT_EQ(check.status.code, StatusCode::READ_FAILED);
  EXPECT_STREQ(check.status.reason.text, "Input/output error");
}

struct Handed {
  std::vector<std::string> bases;
  std::vector<uint64_t> offsets;  // of each base's fields; 0 ends a base
  UndoNext last;
  Status failure;  // the reader's, once it has handed all out
  long line = 0;   // the line it read last
};

// Hands out every base and field of `text` up to line `committed`, failing
// as `faults` say; after `fields_per_base` fields of a base, goes on to
// the next base.
Handed hand_out(const std::string& text, long committed, size_t fields_per_base = SIZE_MAX,
                FaultPlan faults = {}) {
  MemoryEntry entry;
  entry.disk.assign(text.begin(), text.end());
  entry.faults = faults;
  MemoryFile file(&entry);
  UndoRecordReader records(&file, committed);
  Handed handed;
  UndoBase base;
  while ((handed.last = records.next_base(&base)) == UNDO_NEXT_ONE) {
    handed.bases.push_back(base.path + " " + std::to_string(base.identity.volume) + ":" +
                           std::to_string(base.identity.index));
    TextDateRewrite field;
    for (size_t i = 0; i < fields_per_base; ++i) {
      UndoNext next = records.next_field(&field);
      if (next != UNDO_NEXT_ONE) {
        if (next == UNDO_NEXT_FAILED) handed.last = next;
        break;
      }
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.old_text), 20),
                std::string("16 Dec 126 08:30:04\0", 20));
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(field.new_text), 20),
                std::string("16 Dec 26  08:30:04\0", 20));
      handed.offsets.push_back(field.field_offset);
    }
    if (handed.last == UNDO_NEXT_FAILED) break;
    handed.offsets.push_back(0);
  }
  handed.failure = records.failure();
  handed.line = records.line_number();
  return handed;
}

TEST(UndoRecords, HandOutEachBaseAndItsFieldsUpToTheLastCommit) {
  std::string text = HEADER + whole_base() + base_line("/bbs/msg/two.sqd", 9) + rewrite_at(300) +
                     COMMIT_1 + rewrite_at(600) + COMMIT_1 + numbered(UNDO_BASE_DONE, 2) +
                     base_line("/bbs/msg/three.sqd", 10) + rewrite_at(900);
  ASSERT_EQ(check_text(text).committed_lines, 12);
  Handed handed = hand_out(text, 12);
  EXPECT_EQ(handed.last, UNDO_NEXT_NONE);
  EXPECT_EQ(handed.failure.code, StatusCode::OK);
  EXPECT_EQ(handed.bases, (std::vector<std::string>{"/bbs/msg/echo.sqd 2049:1835012",
                                                    "/bbs/msg/two.sqd 2049:9"}));
  EXPECT_EQ(handed.offsets, (std::vector<uint64_t>{4166, 8262, 12358, 0, 300, 600, 0}));
}

TEST(UndoRecords, PassOverTheRestOfABaseLeftEarly) {
  std::string text = HEADER + whole_base() + base_line("/bbs/msg/two.sqd", 9) + rewrite_at(300) +
                     COMMIT_1 + numbered(UNDO_BASE_DONE, 1);
  Handed handed = hand_out(text, 10, 1);
  EXPECT_EQ(handed.bases, (std::vector<std::string>{"/bbs/msg/echo.sqd 2049:1835012",
                                                    "/bbs/msg/two.sqd 2049:9"}));
  EXPECT_EQ(handed.offsets, (std::vector<uint64_t>{4166, 0, 300, 0}));
}

TEST(UndoRecords, StopWhereALineNoLongerHolds) {
  // Checked once, then changed before it was read again.
  std::string text = HEADER + BASE_ECHO + flipped(rewrite_at(4166), 20) + COMMIT_1;
  Handed handed = hand_out(text, 4);
  EXPECT_EQ(handed.last, UNDO_NEXT_FAILED);
  EXPECT_EQ(handed.offsets, (std::vector<uint64_t>{}));
  // Damaged at the line read last, the rewrite: no read failed.
  EXPECT_EQ(handed.failure.code, StatusCode::UNDO_DAMAGED);
  EXPECT_STREQ(handed.failure.reason.text, "");
  EXPECT_EQ(handed.line, 3);
}

TEST(UndoRecords, StopAtAReadThatFailsAndSaySo) {
  // The file's bytes fail to arrive from the rewrite line on: the one read
  // of the whole file fails, and with it the first line asked for.
  std::string text = HEADER + BASE_ECHO + rewrite_at(4166) + COMMIT_1;
  FaultPlan faults;
  faults.reads_fail_from = HEADER.size() + BASE_ECHO.size();
  Handed handed = hand_out(text, 4, SIZE_MAX, faults);
  EXPECT_EQ(handed.last, UNDO_NEXT_FAILED);
  EXPECT_EQ(handed.bases, (std::vector<std::string>{}));
  EXPECT_EQ(handed.offsets, (std::vector<uint64_t>{}));
  EXPECT_EQ(handed.failure.code, StatusCode::READ_FAILED);
  EXPECT_STREQ(handed.failure.reason.text, "Input/output error");
}

}  // namespace
}  // namespace velorund
