// Hostile inputs, end to end: the built program runs on damaged data files,
// area files and logs in a scratch directory. Each case has its whole
// report and exit status; every base keeps its length and changes only in
// text date fields. Each run is killed if it outlives the hang guard, so a
// hang fails the case instead of the suite; the work a run does is bounded
// by the in-process tests, which count it.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_inputs.h"
#include "testing/program_test.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

class Hostile : public ProgramTest {
 protected:
  // Runs velorund on echotoss.log in the scratch directory; returns what it
  // printed after the banner and sets *status to its exit status.
  std::string run(int* status) const {
    ProgramRun result = run_built_program("echotoss.log");
    *status = result.status;
    const std::string banner = EXPECTED_BANNER;
    EXPECT_EQ(result.out.substr(0, banner.size()), banner);
    return result.out.size() < banner.size() ? result.out : result.out.substr(banner.size());
  }

  void write_text(const std::string& name, const std::string& text) const {
    write(name, Bytes(text.begin(), text.end()));
  }
};

// The start of the lines after "Processing base.sqd... " for a walk that
// rewrote `updated` text dates and ended at `offset` for `damage`: the
// whole of them for a complete walk, up to the reason for damage (each
// reason's words are in report_lines_test.cc).
std::string damaged_base_report(long updated, WalkDamage damage, uint64_t offset) {
  std::string count = std::to_string(updated) + " messages updated\n";
  if (damage == DAMAGE_NONE) return count + "\n";
  // The whole chain against its header names no offset of a frame.
  if (damage == DAMAGE_MESSAGE_COUNT || damage == DAMAGE_LAST_FRAME) {
    return count + "Damaged frame chain: it ";
  }
  return count + "Damaged frame chain at offset " + std::to_string(offset) + ": ";
}

}  // namespace

TEST_F(Hostile, DamagedDataFilesEndTheWalkWithAReport) {
  write("marea.dat", make_area_file({make_area_record({"HOSTILE", "base"})}));
  write_text("echotoss.log", "HOSTILE\r\n");
  for (const DamagedBase& c : damaged_bases()) {
    SCOPED_TRACE(c.name);
    write("base.sqd", c.base.bytes);
    int status = -2;
    std::string start = "Echotag: HOSTILE\nProcessing base.sqd... " +
                        damaged_base_report(c.updated, c.damage, c.offset);
    EXPECT_EQ(run(&status).substr(0, start.size()), start);
    // Damage is a failed base.
    EXPECT_EQ(status, c.damage == DAMAGE_NONE ? 0 : 255);
    Bytes after = read_file(path("base.sqd"));
    EXPECT_TRUE(only_text_fields_differ(c.base.bytes, after, c.base.frames));
    // A second run finds nothing more to do.
    start =
        "Echotag: HOSTILE\nProcessing base.sqd... " + damaged_base_report(0, c.damage, c.offset);
    EXPECT_EQ(run(&status).substr(0, start.size()), start);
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
  write_text("echotoss.log", std::string(DAMAGED_AREAS_TAG) + "\n");
  for (const DamagedAreaFile& c : damaged_area_files()) {
    SCOPED_TRACE(c.name);
    BuiltBase base = three_stale_frames();
    std::string report;
    for (const std::string& selected : c.selected) {
      write(selected + ".sqd", base.bytes);
      report += std::string("Echotag: ") + DAMAGED_AREAS_TAG + "\nProcessing " + selected +
                ".sqd... 3 messages updated\n\n";
    }
    write("marea.dat", c.bytes);
    // A file that ends inside a record is one failure more.
    if (c.end == READ_CUT_SHORT) {
      report += "MAREA.DAT is cut short at offset " + std::to_string(c.offset) + "\n";
    }
    int status = -2;
    EXPECT_EQ(run(&status), report);
    EXPECT_EQ(status, c.end == READ_CUT_SHORT ? 255 : 0);
    for (const std::string& selected : c.selected) {
      EXPECT_TRUE(
          only_text_fields_differ(base.bytes, read_file(path(selected + ".sqd")), base.frames));
      fs::remove(path(selected + ".sqd"));
    }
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
    write("base.sqd", three_stale_frames().bytes);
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
  write("base.sqd", three_stale_frames().bytes);
  int status = -2;
  EXPECT_EQ(run(&status), "Echotag: " + tag + "\nProcessing base.sqd... 3 messages updated\n\n");
  EXPECT_EQ(status, 0);
}

}  // namespace velorund
