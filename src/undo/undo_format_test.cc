/*
 * Pins the exact bytes of the undo file's lines and the refusal of lines that are damaged or
 * spelled otherwise than the format has it. Small builders fill UndoLine records; one
 * parameterized suite encodes each, compares it with literal text and decodes that text back,
 * while a second hands the decoder lines it must turn down. The checksum function and the
 * encoder's size limits have tests of their own. Expected lines carry literal checksums, so
 * changing the body of one means working out its checksum again.
 */
#include "undo/undo_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velorund {
namespace {

const char* const OLD_TEXT = "16 Dec 126 08:30:04";  // and a NUL
const char* const NEW_TEXT = "16 Dec 26  08:30:04";

// The string is built from the returned length, not from a terminator; a line the encoder refuses
// has length 0 and comes back empty, so it fails the comparison with its text.
std::string encoded(const UndoLine& line) {
  char out[UNDO_LINE_MAX];
  size_t length = encode_undo_line(line, out, sizeof out);
  return std::string(out, length);
}

UndoLine header_line() {
  UndoLine line;
  line.kind = UNDO_HEADER;
  // In a header the number is the format version, which UndoLineReader::in_place checks and follow
  // keeps for judging later lines.
  line.number = 1;
  line.program = "velorund 0.8.0";
  line.time = "2026-12-31T20:44:09Z";
  line.path = "/bbs";
  return line;
}

UndoLine base_line(const std::string& path, uint64_t volume, uint64_t index) {
  UndoLine line;
  line.kind = UNDO_BASE;
  line.identity = FileIdentity{volume, index};
  line.path = path;
  return line;
}

UndoLine rewrite_line() {
  UndoLine line;
  line.kind = UNDO_REWRITE;
  line.rewrite.field_offset = 4166;
  // 19 characters and the NUL make 20 bytes, so the written hex is 40 digits ending in 3400. A
  // text of another length would break this fixed-size copy.
  std::memcpy(line.rewrite.old_text, OLD_TEXT, 20);
  std::memcpy(line.rewrite.new_text, NEW_TEXT, 20);
  return line;
}

// For a commit the number counts the rewrites it closes. That count is checked by UndoLineReader
// against the lines before it, not here, so a lone "commit 3" is good enough for these tests.
UndoLine numbered(UndoLineKind kind, uint64_t number) {
  UndoLine line;
  line.kind = kind;
  line.number = number;
  return line;
}

TEST(UndoFormat, Crc32cIsTheCastagnoliChecksum) {
  EXPECT_EQ(crc32c(0, reinterpret_cast<const uint8_t*>("123456789"), 9), 0xE3069283u);
  // No bytes leave the running value as it was, and with a length of 0 the null pointer must not
  // be read.
  EXPECT_EQ(crc32c(0, nullptr, 0), 0u);
  // Continued over two pieces, the same as over the whole.
  EXPECT_EQ(crc32c(crc32c(0, reinterpret_cast<const uint8_t*>("1234"), 4),
                   reinterpret_cast<const uint8_t*>("56789"), 5),
            0xE3069283u);
}

struct LineCase {
  const char* name;
  UndoLine line;
  const char* text;
};

// Each case prints as its name in a failure, as it is named in the test's.
void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class UndoLines : public testing::TestWithParam<LineCase> {};

TEST_P(UndoLines, AreWrittenAsTheyStandAndReadBack) {
  const LineCase& c = GetParam();
  EXPECT_EQ(encoded(c.line), c.text);

  // Decoding starts from the literal text rather than from the encoder's output, so a mistake made
  // alike in both directions can't cancel itself out.
  std::string text = c.text;
  UndoLine back;
  back.rewrite.field_offset = 99;  // decoding starts from an empty record
  back.rewrite.place = 7;
  // The decoder takes a line without its "\n", as UndoLineReader hands it over, hence the size
  // less one.
  ASSERT_TRUE(decode_undo_line(text.data(), text.size() - 1, &back));
  EXPECT_EQ(back.kind, c.line.kind);
  EXPECT_EQ(back.number, c.line.number);
  EXPECT_EQ(back.identity, c.line.identity);
  EXPECT_EQ(back.rewrite.field_offset, c.line.rewrite.field_offset);
  EXPECT_EQ(std::memcmp(back.rewrite.old_text, c.line.rewrite.old_text, 20), 0);
  EXPECT_EQ(std::memcmp(back.rewrite.new_text, c.line.rewrite.new_text, 20), 0);
  EXPECT_EQ(back.rewrite.place, 0);  // no line records it
  EXPECT_EQ(back.program, c.line.program);
  EXPECT_EQ(back.time, c.line.time);
  EXPECT_EQ(back.path, c.line.path);
}

// In the path case "%" becomes %25 and the line break %0A, while the space stays as it is. A
// run-complete line writes no number, so its record must hold 0 to compare equal after decoding.
INSTANTIATE_TEST_SUITE_P(
    EachKind, UndoLines,
    testing::Values(
        LineCase{"Header", header_line(),
                 "velorund-undo 1 velorund 0.8.0 2026-12-31T20:44:09Z /bbs b5107d1c\n"},
        LineCase{"Base", base_line("/bbs/msg/echo.sqd", 2049, 1835012),
                 "base 2049 1835012 /bbs/msg/echo.sqd a35ab0b5\n"},
        LineCase{"PathWithPercentSpaceAndLineBreak", base_line("/bbs/100% sure/a\nb.sqd", 0, 7),
                 "base 0 7 /bbs/100%25 sure/a%0Ab.sqd 6a475a14\n"},
        LineCase{"Rewrite", rewrite_line(),
                 "rewrite 4166 313620446563203132362030383a33303a303400 "
                 "313620446563203236202030383a33303a303400 269e2b89\n"},
        LineCase{"Commit", numbered(UNDO_COMMIT, 3), "commit 3 1056271e\n"},
        LineCase{"BaseDone", numbered(UNDO_BASE_DONE, 3), "base-done 3 40a30b0a\n"},
        LineCase{"RunComplete", numbered(UNDO_RUN_COMPLETE, 0), "run-complete 7bf214a1\n"}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(UndoFormat, ALineThatDoesNotFitIsNotWritten) {
  // The line is 45 bytes: one short of that is too small.
  char out[44];
  // Room for 40 bytes ends inside the checksum; room for 44 lacks just the "\n". Both give 0, not
  // a shortened length.
  EXPECT_EQ(encode_undo_line(base_line("/bbs/msg/echo.sqd", 2049, 1835012), out, 40), 0u);
  EXPECT_EQ(encode_undo_line(base_line("/bbs/msg/echo.sqd", 2049, 1835012), out, 44), 0u);
  char fits[45];
  // An exact fit succeeds, so the encoder needs no spare byte for a NUL.
  EXPECT_EQ(encode_undo_line(base_line("/bbs/msg/echo.sqd", 2049, 1835012), fits, 45), 45u);
  // A path of 4096 bytes fits even with every byte written %XX; longer
  // lines are never written.
  static char big[2 * UNDO_LINE_MAX];
  // Escaped, this path takes 1 + 4095 * 3 = 12286 bytes. The next one takes 16501, which the
  // buffer could still hold, so its refusal comes from the format's own limit.
  EXPECT_GT(encode_undo_line(base_line("/" + std::string(4095, '%'), 1, 2), big, sizeof big), 0u);
  EXPECT_EQ(encode_undo_line(base_line("/" + std::string(5500, '%'), 1, 2), big, sizeof big), 0u);
}

// Each line is one a torn write, a zero-filled block or another program's
// edit can leave; none of them reads as a record.
struct BadLine {
  const char* name;
  // A std::string keeps its length, so the case made of 64 NUL bytes reaches the decoder whole; a
  // C string would end at the first.
  std::string text;  // without its "\n"
};

void PrintTo(const BadLine& c, std::ostream* out) { *out << c.name; }

class UndoBadLines : public testing::TestWithParam<BadLine> {};

TEST_P(UndoBadLines, AreNotRead) {
  const std::string& text = GetParam().text;
  UndoLine line;
  EXPECT_FALSE(decode_undo_line(text.data(), text.size(), &line));
}

// The later cases get past the checksum and so test the parsing of the body. 18446744073709551616
// is 2^64, one more than a uint64_t holds, and must not wrap to 0. The short rewrite text has 36
// hex digits instead of 40. Refusing "03", capital hex and %41 for a plain "A" leaves such values
// a single spelling.
INSTANTIATE_TEST_SUITE_P(
    Damaged, UndoBadLines,
    testing::Values(BadLine{"Empty", ""}, BadLine{"Zeros", std::string(64, '\0')},
                    BadLine{"CutShort", "base 2049 1835012 /bbs/msg/echo.sqd a35ab0"},
                    BadLine{"CutInTheBody", "base 2049 18350"},
                    BadLine{"OneByteChanged", "base 2049 1835013 /bbs/msg/echo.sqd a35ab0b5"},
                    BadLine{"ChecksumChanged", "base 2049 1835012 /bbs/msg/echo.sqd a35ab0b6"},
                    BadLine{"ChecksumInCapitals", "base 2049 1835012 /bbs/msg/echo.sqd A35AB0B5"},
                    BadLine{"NoSpaceBeforeChecksum", "commit 31056271e"},
                    BadLine{"CarriageReturnKept", "commit 3 1056271e\r"},
                    // Bodies whose checksums hold, but that are no line of the format.
                    BadLine{"UnknownKind", "vacuum 3 0d406702"},
                    BadLine{"CommitWithoutCount", "commit 18e95d6c"},
                    BadLine{"CountWithLeadingZero", "commit 03 f91f6fe2"},
                    BadLine{"CountTooLarge", "commit 18446744073709551616 e0f54f95"},
                    BadLine{"CommitWithMore", "commit 3 4 46fad316"},
                    BadLine{"RewriteShortText",
                            "rewrite 4166 3136204465632031323620303a33303a3034 "
                            "313620446563203236202030383a33303a303400 1cdcef51"},
                    BadLine{"RewriteCapitalHex",
                            "rewrite 4166 313620446563203132362030383A33303A303400 "
                            "313620446563203236202030383a33303a303400 f5d3b3cb"},
                    BadLine{"BaseWithoutPath", "base 2049 1835012 86fa1b44"},
                    BadLine{"PathEscapeCut", "base 0 7 /bbs/%2 04854a20"},
                    BadLine{"PathEscapeOfPlainByte", "base 0 7 /bbs/%41 d983c345"},
                    BadLine{"PathWithTab", "base 0 7 /bbs/a\tb 423fe631"}),
    [](const testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velorund
