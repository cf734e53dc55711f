// Bases past 2 GiB, end to end: Squish offsets are unsigned 32-bit values,
// so a chain may hold frames up to just below 4 GiB. The bases are sparse
// files, so they cost next to no disk; where the file system cannot hold
// one, the test is skipped and says why.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "squish/data_file.h"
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
  // `last_next`. False when the file system cannot hold it.
  bool make_sparse_base(const std::string& name, uint32_t last, uint32_t last_next,
                        std::string* why) const {
    write(name, {});
    std::error_code error;
    fs::resize_file(path(name), FOUR_GIB, error);
    if (error) {
      *why = "cannot make a 4 GiB sparse file here: " + error.message();
      return false;
    }
    const uint32_t written = pack_date(2026, 2, 28, 22, 40, 18);
    MessageSpec stale{LOCAL, written, text_field("28 Feb 126 22:40:18"), 0};
    std::unique_ptr<DataFile> file = open_data_file(path(name).c_str());
    if (file == nullptr) {
      *why = "cannot open the sparse file";
      return false;
    }
    Bytes header = make_base_header(NEAR_START, last, 3, 0);
    Bytes first = make_frame(PAST_2_GIB, 0, stale);
    Bytes second = make_frame(last, NEAR_START, stale);
    Bytes final = make_frame(last_next, PAST_2_GIB, stale);
    bool ok = file->write_at(0, header.data(), header.size()) == IO_OK &&
              file->write_at(NEAR_START, first.data(), first.size()) == IO_OK &&
              file->write_at(PAST_2_GIB, second.data(), second.size()) == IO_OK &&
              file->write_at(last, final.data(), final.size()) == IO_OK;
    ok = file->close() == IO_OK && ok;
    if (!ok) *why = "cannot write the frames of the sparse file";
    return ok;
  }

  // The 20 bytes at `offset` of the file `name`.
  std::string field_at(const std::string& name, uint64_t offset) const {
    std::unique_ptr<DataFile> file = open_data_file(path(name).c_str());
    if (file == nullptr) return "<cannot open>";
    uint8_t bytes[20] = {};
    size_t got = 0;
    IoStatus status = file->read_at(offset, bytes, sizeof bytes, &got);
    file->close();
    if (status != IO_OK || got != sizeof bytes) return "<cannot read>";
    return std::string(reinterpret_cast<const char*>(bytes), sizeof bytes);
  }
};

}  // namespace

TEST_F(LargeBase, FramesUpToFourGibibytesAreWalkedAndRepaired) {
  std::string why;
  // big.sqd ends with the last frame that fits; in cut.sqd a frame at
  // 3 GiB points to 0xFFFFFFFF, where one byte of the file is left.
  if (!make_sparse_base("big.sqd", LAST_BELOW_4_GIB, 0, &why) ||
      !make_sparse_base("cut.sqd", AT_3_GIB, 0xFFFFFFFFu, &why)) {
    GTEST_SKIP() << why;
  }
  write("marea.dat",
        make_area_file({make_area_record({"BIG", "big"}), make_area_record({"CUT", "cut"})}));
  write("echotoss.log", Bytes{'B', 'I', 'G', '\n', 'C', 'U', 'T', '\n'});

  ProgramRun run = run_velorund("echotoss.log");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Echotag: BIG\n"
                         "Processing big.sqd... 3 messages updated\n\n"
                         "Echotag: CUT\n"
                         "Processing cut.sqd... 3 messages updated\n"
                         "Damaged frame chain at offset 4294967295: frame cut short\n\n");
  EXPECT_EQ(run.status, 0);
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
