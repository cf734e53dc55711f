// Bases past 2 GiB, end to end: Squish offsets are unsigned 32-bit values,
// so a chain may hold frames up to just below 4 GiB. The bases are sparse
// files, so they cost next to no disk. The test writes them and reads the
// result back with the standard library's streams, never with the
// program's own file code.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "testing/builders.h"
#include "testing/program_test.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t FOUR_GIB = 1ull << 32;
// The frames: one near the start, one just past 2 GiB, and the last one
// that fits below 4 GiB (its 266 bytes of headers end at 4 GiB exactly).
constexpr uint32_t NEAR_START = 256;
constexpr uint32_t PAST_2_GIB = 0x80000000u + 4096;
constexpr uint32_t LAST_BELOW_4_GIB = 0xFFFFFEF6u;
constexpr uint32_t AT_3_GIB = 0xC0000000u;

class LargeBase : public ProgramTest {
 protected:
  // Makes `name` a sparse file of 4 GiB holding a base header and three
  // frames: NEAR_START, PAST_2_GIB and `last`, whose next_frame is
  // `last_next`.
  void make_sparse_base(const std::string& name, uint32_t last, uint32_t last_next) const {
    write(name, {});
    fs::resize_file(path(name), FOUR_GIB);
    const uint32_t written = pack_date(2026, 2, 28, 22, 40, 18);
    MessageSpec stale{LOCAL, written, text_field("28 Feb 126 22:40:18"), 0};
    std::fstream file(path(name), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file.is_open()) << name;
    struct Piece {
      uint64_t offset;
      Bytes bytes;
    } pieces[] = {{0, make_base_header(NEAR_START, last, 3, 0)},
                  {NEAR_START, make_frame(PAST_2_GIB, 0, stale)},
                  {PAST_2_GIB, make_frame(last, NEAR_START, stale)},
                  {last, make_frame(last_next, PAST_2_GIB, stale)}};
    for (const Piece& piece : pieces) {
      file.seekp(static_cast<std::streamoff>(piece.offset));
      file.write(reinterpret_cast<const char*>(piece.bytes.data()),
                 static_cast<std::streamsize>(piece.bytes.size()));
      ASSERT_TRUE(file.good()) << name << " at " << piece.offset;
    }
    file.close();
    ASSERT_FALSE(file.fail()) << name;
  }

  // The 20 bytes at `offset` of the file `name`.
  std::string field_at(const std::string& name, uint64_t offset) const {
    std::ifstream file(path(name), std::ios::binary);
    char bytes[20] = {};
    file.seekg(static_cast<std::streamoff>(offset));
    file.read(bytes, sizeof bytes);
    if (!file.good()) return "<cannot read>";
    return std::string(bytes, sizeof bytes);
  }
};

}  // namespace

TEST_F(LargeBase, FramesUpToFourGibibytesAreWalkedAndRepaired) {
  // big.sqd ends with the last frame that fits; in cut.sqd a frame at
  // 3 GiB points to 0xFFFFFFFF, where one byte of the file is left.
  make_sparse_base("big.sqd", LAST_BELOW_4_GIB, 0);
  make_sparse_base("cut.sqd", AT_3_GIB, 0xFFFFFFFFu);
  if (HasFatalFailure()) return;
  write("marea.dat",
        make_area_file({make_area_record({"BIG", "big"}), make_area_record({"CUT", "cut"})}));
  write("echotoss.log", Bytes{'B', 'I', 'G', '\n', 'C', 'U', 'T', '\n'});

  ProgramRun run = run_built_program("echotoss.log");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Echotag: BIG\n"
                         "Processing big.sqd... 3 messages updated\n\n"
                         "Echotag: CUT\n"
                         "Processing cut.sqd... 3 messages updated\n"
                         "Damaged frame chain at offset 4294967295: frame cut short\n\n");
  EXPECT_EQ(run.status, 255);  // the damaged chain
  const std::string fresh = std::string("28 Feb 26  22:40:18", 19) + '\0';
  struct Case {
    const char* name;
    uint32_t last;
    std::string last_as_stored;  // the second frame's next_frame bytes
  } cases[] = {{"big.sqd", LAST_BELOW_4_GIB, std::string("\xF6\xFE\xFF\xFF", 4)},
               {"cut.sqd", AT_3_GIB, std::string("\x00\x00\x00\xC0", 4)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(fs::file_size(path(c.name)), FOUR_GIB);
    EXPECT_EQ(field_at(c.name, NEAR_START + 246), fresh);
    EXPECT_EQ(field_at(c.name, PAST_2_GIB + 246), fresh);
    EXPECT_EQ(field_at(c.name, c.last + 246), fresh);
    // The bytes beside the fields are as they were written.
    EXPECT_EQ(field_at(c.name, PAST_2_GIB).substr(4, 4), c.last_as_stored);
  }
}

}  // namespace velorund
