// Hostile inputs, end to end: the built program runs on damaged data files,
// area files and logs in a scratch directory. Each case has its whole
// report and exit status; every base keeps its length and changes only in
// text date fields, and every run ends well within a generous bound (it
// runs under `timeout`, so a hang fails the case instead of the suite).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/builders.h"
#include "tools/program_test.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

// Seconds a run should stay under; generous, so that a loaded machine or a
// sanitizer build does not fail a case that is merely slow.
constexpr double SLOW_LIMIT_SECONDS = 20.0;

const uint32_t WRITTEN = pack_date(2026, 12, 16, 23, 59, 58);

MessageSpec stale(uint32_t body = 100) {
  return MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 126 23:59:58"), body};
}

// Three stale Local messages at 256, 622 and 988; the file is 1354 bytes.
BuiltBase three_frames() { return build_squish_base({stale(), stale(), stale()}); }

BuiltBase with_next(BuiltBase base, size_t frame, uint32_t next) {
  put_le32(&base.bytes[base.frames[frame] + 4], next);
  return base;
}

BuiltBase long_loop() {
  BuiltBase base = build_squish_base(std::vector<MessageSpec>(3000, stale(0)));
  return with_next(base, 2999, base.frames[1000]);
}

BuiltBase cut_to(BuiltBase base, size_t size) {
  base.bytes.resize(size);
  return base;
}

std::string damaged(int updated, uint64_t offset, const std::string& reason) {
  return "Echotag: HOSTILE\nProcessing base.sqd... " + std::to_string(updated) +
         " messages updated\nDamaged frame chain at offset " + std::to_string(offset) + ": " +
         reason + "\n\n";
}

const std::string LOOP = "chain loops back to a frame already visited";
const std::string SHORT = "frame cut short";

class Hostile : public ProgramTest {
 protected:
  // Runs velorund on echotoss.log in the scratch directory; returns what it
  // printed after the banner and sets *status to its exit status.
  std::string run(int* status) const {
    ProgramRun result = run_velorund("echotoss.log");
    EXPECT_LT(result.seconds, SLOW_LIMIT_SECONDS);
    *status = result.status;
    const std::string banner = EXPECTED_BANNER;
    EXPECT_EQ(result.out.substr(0, banner.size()), banner);
    return result.out.size() < banner.size() ? result.out : result.out.substr(banner.size());
  }

  void write_text(const std::string& name, const std::string& text) const {
    write(name, Bytes(text.begin(), text.end()));
  }
};

}  // namespace

TEST_F(Hostile, DamagedDataFilesEndTheWalkWithAReport) {
  struct Case {
    const char* name;
    BuiltBase base;
    std::string report;
    int status;
  } cases[] = {
      {"self loop", with_next(three_frames(), 0, 256), damaged(1, 256, LOOP), 0},
      {"two-frame loop", with_next(three_frames(), 1, 256), damaged(2, 256, LOOP), 0},
      {"long loop", long_loop(), damaged(3000, 256 + 1000 * 266, LOOP), 0},
      {"next at the file size", with_next(three_frames(), 1, 1354), damaged(2, 1354, SHORT), 0},
      {"next one byte short of it", with_next(three_frames(), 1, 1353), damaged(2, 1353, SHORT), 0},
      {"next 0xFFFFFFFF", with_next(three_frames(), 0, 0xFFFFFFFFu), damaged(1, 0xFFFFFFFFu, SHORT),
       0},
      {"frame header cut in half", cut_to(three_frames(), 988 + 14), damaged(2, 988, SHORT), 0},
      {"empty data file", cut_to(three_frames(), 0), damaged(0, 0, "base header cut short"), 0},
      {"255-byte data file", cut_to(three_frames(), 255), damaged(0, 0, "base header cut short"),
       0},
  };
  write("marea.dat", make_area_file({make_area_record({"HOSTILE", "base"})}));
  write_text("echotoss.log", "HOSTILE\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("base.sqd", c.base.bytes);
    int status = -2;
    EXPECT_EQ(run(&status), c.report);
    EXPECT_EQ(status, c.status);
    Bytes after = read_file(path("base.sqd"));
    EXPECT_TRUE(only_text_fields_differ(c.base.bytes, after, c.base.frames));
    // A second run finds nothing more to do.
    std::string again = c.report;
    again.replace(again.find("... ") + 4, again.find(" messages") - again.find("... ") - 4, "0");
    EXPECT_EQ(run(&status), again);
    EXPECT_EQ(read_file(path("base.sqd")), after);
  }
}

TEST_F(Hostile, DataFileThatIsADirectoryCannotBeOpened) {
  write("marea.dat", make_area_file({make_area_record({"HOSTILE", "base"})}));
  write_text("echotoss.log", "HOSTILE\n");
  fs::create_directories(path("base.sqd"));
  int status = -2;
  EXPECT_EQ(run(&status), "Echotag: HOSTILE\nProcessing base.sqd... could not open\n\n");
  EXPECT_EQ(status, 255);
  EXPECT_TRUE(fs::is_directory(path("base.sqd")));
}

TEST_F(Hostile, DamagedAreaRecordsSelectNothingButTheGoodOnes) {
  const Bytes no_nul = {'b', 'a', 's', 'e', 0, 'H', 'O', 'S', 'T', 'I', 'L', 'E'};
  const Bytes good = make_area_record({"HOSTILE", "base"});
  const std::string repaired = "Echotag: HOSTILE\nProcessing base.sqd... 3 messages updated\n\n";
  struct Case {
    const char* name;
    Bytes areas;
    std::string report;
  } cases[] = {
      {"tag offset past the block",
       make_area_file({make_raw_area_record(0, 12, 0, 12, 2, no_nul), good}), repaired},
      {"path offset past the block",
       make_area_file({make_raw_area_record(0, 12, 65535, 5, 2, no_nul), good}), repaired},
      {"tag without a NUL", make_area_file({make_raw_area_record(0, 12, 0, 5, 2, no_nul), good}),
       repaired},
      {"path without a NUL",
       make_area_file({make_raw_area_record(0, 5, 0, 0, 2, {'b', 'a', 's', 'e', 'X'}), good}),
       repaired},
      {"block cut by the end of the file",
       [&] {
         Bytes areas = make_area_file({good, good});
         areas.resize(areas.size() - 3);
         return areas;
       }(),
       repaired},
      {"65,535 extra entries before a good block",
       make_area_file({make_area_record({"HOSTILE", "base", 2, 65535})}), repaired},
      {"65,535 extra entries running past the end",
       make_area_file({make_raw_area_record(65535, 7, 0, 2, 2, {})}), ""},
  };
  write_text("echotoss.log", "HOSTILE\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuiltBase base = three_frames();
    write("base.sqd", base.bytes);
    write("marea.dat", c.areas);
    int status = -2;
    EXPECT_EQ(run(&status), c.report);
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(only_text_fields_differ(base.bytes, read_file(path("base.sqd")), base.frames));
  }
}

TEST_F(Hostile, HostileLogsAreReadAsText) {
  Bytes binary;
  for (int i = 0; i < 4096; ++i) {
    uint8_t byte = static_cast<uint8_t>(i * 37 + 11);
    if (byte != 0x1A) binary.push_back(byte);  // Ctrl-Z would end the text
  }
  const std::string tail = "\nHOSTILE\n";
  binary.insert(binary.end(), tail.begin(), tail.end());
  const std::string selected = "Processing base.sqd... 3 messages updated\n\n";
  struct Case {
    const char* name;
    Bytes log;
    std::string report;
  } cases[] = {
      {"binary bytes", binary, "Echotag: HOSTILE\n" + selected},
      {"NUL bytes",
       [] {
         std::string text("HOST\0ILE\n\0HOSTILE\nHOSTILE\0junk\n", 31);
         return Bytes(text.begin(), text.end());
       }(),
       "Echotag: HOSTILE\n" + selected},
  };
  write("marea.dat", make_area_file({make_area_record({"HOSTILE", "base"})}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("base.sqd", three_frames().bytes);
    write("echotoss.log", c.log);
    int status = -2;
    EXPECT_EQ(run(&status), c.report);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(Hostile, AHundredMegabyteLineGivesOneTag) {
  // The line starts with a 20-character tag; what follows is never kept.
  const std::string tag = "TWENTY.CHARACTERS.AB";
  std::FILE* log = std::fopen(path("echotoss.log").c_str(), "wb");
  ASSERT_NE(log, nullptr);
  std::fputs(tag.c_str(), log);
  const std::string chunk(1 << 20, 'X');
  for (int i = 0; i < 100; ++i) std::fwrite(chunk.data(), 1, chunk.size(), log);
  ASSERT_EQ(std::fclose(log), 0);
  write("marea.dat", make_area_file({make_area_record({tag, "base"})}));
  write("base.sqd", three_frames().bytes);
  int status = -2;
  EXPECT_EQ(run(&status), "Echotag: " + tag + "\nProcessing base.sqd... 3 messages updated\n\n");
  EXPECT_EQ(status, 0);
}

}  // namespace velorund
