// The whole run in process, through an in-memory file system: the command
// line, failures of the log and of MAREA.DAT at any byte, and bases that
// cannot be opened. Every file the run touches is in the file system, so
// these cases run alike on every platform and as any user.
#include "run/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"

namespace velorund {

namespace {

const uint32_t WRITTEN = pack_date(2026, 12, 16, 8, 30, 4);
const std::string STALE_FIELD = "16 Dec 126 08:30:04";
const std::string FRESH_FIELD = std::string("16 Dec 26  08:30:04") + std::string(1, '\0');

// One stale Local message at 256.
BuiltBase one_stale_message() {
  return build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40}});
}

// A file system with echotoss.log listing ECHO1 to ECHO3, MAREA.DAT with
// their three areas (the second with two extra entries), and their three
// bases, each with one stale message.
MemoryFileSystem three_areas() {
  MemoryFileSystem files;
  files.add("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n', 'E', 'C', 'H', 'O', '2', '\n', 'E', 'C',
                             'H', 'O', '3', '\n'});
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                         make_area_record({"ECHO2", "msg/two", 2, 2}),
                                         make_area_record({"ECHO3", "msg/three"})}));
  for (const char* name : {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"}) {
    files.add(name, one_stale_message().bytes);
  }
  return files;
}

std::string banner_and(const std::string& text) { return std::string(EXPECTED_BANNER) + text; }

const std::string ONE = "Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n";
const std::string TWO = "Echotag: ECHO2\nProcessing msg/two.sqd... 1 messages updated\n\n";
const std::string THREE = "Echotag: ECHO3\nProcessing msg/three.sqd... 1 messages updated\n\n";

}  // namespace

TEST(Run, RepairsEveryListedAreaThroughTheFileSystem) {
  MemoryFileSystem files = three_areas();
  InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and(ONE + TWO + THREE));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(text_date_at(files.entries["msg/three.sqd"].disk, 256), FRESH_FIELD);
  // The log as given, MAREA.DAT by its name in any case, then each base
  // for update by its name in any case.
  ASSERT_EQ(files.opens.size(), 5u);
  EXPECT_EQ(files.opens[0].name, "echotoss.log");
  EXPECT_EQ(files.opens[0].mode, OPEN_READ);
  EXPECT_EQ(files.opens[0].lookup, NAME_AS_GIVEN);
  EXPECT_EQ(files.opens[1].name, "marea.dat");
  EXPECT_EQ(files.opens[1].mode, OPEN_READ);
  EXPECT_EQ(files.opens[1].lookup, NAME_IGNORING_CASE);
  EXPECT_EQ(files.opens[4].name, "msg/three.sqd");
  EXPECT_EQ(files.opens[4].mode, OPEN_UPDATE);
  EXPECT_EQ(files.opens[4].lookup, NAME_IGNORING_CASE);
}

TEST(Run, TheCommandLine) {
  // Options before the log, "--" ends them; a wrong command line opens
  // nothing. The file system holds echotoss.log and MAREA.DAT, no file
  // named like an option.
  const std::string SYNTAX = "Syntax: velorund echotoss.log\n";
  const std::string DRY = "Dry run: no base is written\n\n";
  const std::string WAIT = "Not a number of seconds from 0 to 3600 for --wait: ";
  const std::string NO_WAIT = "Option --wait needs a number of seconds\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;
    size_t opens;
  } cases[] = {
      // Not exactly one log.
      {{}, SYNTAX, -1, 0},  // not even a program name
      {{"velorund"}, SYNTAX, -1, 0},
      {{"/usr/bin/velorund"}, "Syntax: /usr/bin/velorund echotoss.log\n", -1, 0},
      {{"VELORUND.EXE", "a.log", "b.log"}, "Syntax: VELORUND.EXE echotoss.log\n", -1, 0},
      {{"velorund", "-n"}, SYNTAX, -1, 0},
      {{"velorund", "-l", "--"}, SYNTAX, -1, 0},
      {{"velorund", "-n", "a.log", "b.log"}, SYNTAX, -1, 0},
      {{"velorund", "echotoss.log", "-n"}, SYNTAX, -1, 0},  // options come first
      // --help and --version count only alone.
      {{"velorund", "--help", "--version"}, SYNTAX, -1, 0},
      {{"velorund", "--version", "--help"}, SYNTAX, -1, 0},
      {{"velorund", "--help", "x.log"}, SYNTAX, -1, 0},
      {{"velorund", "x.log", "--version"}, SYNTAX, -1, 0},
      {{"velorund", "--help", "--help"}, SYNTAX, -1, 0},
      {{"velorund", "-n", "--help"}, SYNTAX, -1, 0},
      // Unknown options; the first one is named.
      {{"velorund", "-x", "echotoss.log"}, "Unknown option: -x\n" + SYNTAX, -1, 0},
      {{"velorund", "-h"}, "Unknown option: -h\n" + SYNTAX, -1, 0},
      {{"velorund", "--HELP"}, "Unknown option: --HELP\n" + SYNTAX, -1, 0},
      {{"velorund", "--hel"}, "Unknown option: --hel\n" + SYNTAX, -1, 0},
      {{"velorund", "--version=1"}, "Unknown option: --version=1\n" + SYNTAX, -1, 0},
      {{"velorund", "-help"}, "Unknown option: -help\n" + SYNTAX, -1, 0},
      {{"velorund", "--dry-run=yes", "echotoss.log"},
       "Unknown option: --dry-run=yes\n" + SYNTAX,
       -1,
       0},
      {{"velorund", "-nx", "echotoss.log"}, "Unknown option: -nx\n" + SYNTAX, -1, 0},
      {{"velorund", "-n", "--bogus", "-y", "a", "b"}, "Unknown option: --bogus\n" + SYNTAX, -1, 0},
      {{"velorund", "--help", "-x"}, "Unknown option: -x\n" + SYNTAX, -1, 0},
      // After "--", and "-" alone, names of logs (none of which exists).
      {{"velorund", "--", "-n"}, "Could not open -n\n", -1, 1},
      {{"velorund", "-n", "--", "--"}, DRY + "Could not open --\n", -1, 1},
      {{"velorund", "--", "--help"}, "Could not open --help\n", -1, 1},
      {{"velorund", "-"}, "Could not open -\n", -1, 1},
      {{"velorund", "-l", "missing.log"}, "Could not open missing.log\n", -1, 1},
      // The wait for a locked base: whole seconds from 0 to 3600.
      {{"velorund", "-w", "0", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "-w3600", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "--wait=5", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "--wait", "05", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "-vw", "1", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "-vw1", "--", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "-w", "3601", "echotoss.log"}, WAIT + "3601\n" + SYNTAX, -1, 0},
      {{"velorund", "-w", "-1", "echotoss.log"}, WAIT + "-1\n" + SYNTAX, -1, 0},
      {{"velorund", "--wait=1.5", "echotoss.log"}, WAIT + "1.5\n" + SYNTAX, -1, 0},
      {{"velorund", "--wait=", "echotoss.log"}, WAIT + "\n" + SYNTAX, -1, 0},
      {{"velorund", "-w", "99999999999999999999", "echotoss.log"},
       WAIT + "99999999999999999999\n" + SYNTAX,
       -1,
       0},
      {{"velorund", "-w5x", "echotoss.log"}, WAIT + "5x\n" + SYNTAX, -1, 0},
      {{"velorund", "-w", "echotoss.log"}, WAIT + "echotoss.log\n" + SYNTAX, -1, 0},
      {{"velorund", "echotoss.log", "-w"}, SYNTAX, -1, 0},  // options come first
      {{"velorund", "-w"}, NO_WAIT + SYNTAX, -1, 0},
      {{"velorund", "-n", "--wait"}, NO_WAIT + SYNTAX, -1, 0},
      // Runs.
      {{"velorund", "--dry-run", "missing.log"}, DRY + "Could not open missing.log\n", -1, 1},
      {{"velorund", "--", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    SCOPED_TRACE(shown);
    MemoryFileSystem files = three_areas();
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(files.opens.size(), c.opens);
  }
}

TEST(Run, ALogThatCannotBeReadEndsTheRun) {
  // The log is 18 bytes: fail its reads from the first byte, the middle
  // and the last; or have no log, or a directory by its name.
  struct Case {
    const char* name;
    uint64_t reads_fail_from;
    bool missing;
    bool directory;
  } cases[] = {
      {"read fails at the first byte", 0, false, false},
      {"read fails in the middle", 9, false, false},
      {"read fails at the last byte", 17, false, false},
      {"no such log", UINT64_MAX, true, false},
      {"a directory", UINT64_MAX, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    MemoryEntry& log = files.entries["echotoss.log"];
    log.faults.reads_fail_from = c.reads_fail_from;
    log.directory = c.directory;
    if (c.missing) files.entries.erase("echotoss.log");
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and("Could not open echotoss.log\n"));
    EXPECT_EQ(run.status, -1);
    // MAREA.DAT is not even looked for.
    EXPECT_EQ(files.opens.size(), 1u);
  }
}

TEST(Run, AnAreaFileThatCannotBeReadIsOneMoreFailure) {
  // MAREA.DAT: 4 bytes of prefix, then records of 66 + 31 bytes (fixed
  // part and string block), 66 + 16 + 31 (two extra entries) and 66 + 33:
  // 313 bytes. Each area selected before the failing byte is repaired.
  struct Case {
    const char* name;
    uint64_t reads_fail_from;
    std::string repaired;
    int status;
  } cases[] = {
      {"read fails at the first byte", 0, "", -1},
      {"read fails in the second record", 150, ONE, -1},
      {"read fails in the second record's extra entries", 4 + 97 + 66 + 3, ONE, -1},
      {"read fails at the last byte", 312, ONE + TWO, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    ASSERT_EQ(files.entries["MAREA.DAT"].disk.size(), 313u);
    files.entries["MAREA.DAT"].faults.reads_fail_from = c.reads_fail_from;
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.repaired + "Could not read MAREA.DAT\n"));
    EXPECT_EQ(run.status, c.status);
  }
}

TEST(Run, AnAreaFileCutShortIsOneMoreFailure) {
  // The records start at 4, 101 and 214 (see above); a file that ends
  // inside one is said to be cut short there, after the areas before it.
  struct Case {
    size_t size;
    std::string repaired;
    const char* line;
  } cases[] = {
      {5, "", "MAREA.DAT is cut short at offset 4\n"},
      {4 + 66, "", "MAREA.DAT is cut short at offset 4\n"},
      {101 + 66 + 10, ONE, "MAREA.DAT is cut short at offset 101\n"},
      {312, ONE + TWO, "MAREA.DAT is cut short at offset 214\n"},
      {313, ONE + TWO + THREE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    MemoryFileSystem files = three_areas();
    files.entries["MAREA.DAT"].disk.resize(c.size);
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.repaired + c.line));
    EXPECT_EQ(run.status, *c.line == '\0' ? 0 : -1);
  }
}

TEST(Run, ALockedBaseIsAFailureAndTheRunGoesOn) {
  const std::string LOCKED = "Echotag: ECHO2\nProcessing msg/two.sqd... could not lock";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the end of ECHO2's Processing line
    long paused;       // milliseconds
  } cases[] = {
      {{"velorund", "echotoss.log"}, "\n\n", 10000},
      {{"velorund", "-w", "2", "echotoss.log"}, "\n\n", 2000},
      {{"velorund", "-v", "--wait=0", "echotoss.log"}, ": held by another program for 0 s\n\n", 0},
      {{"velorund", "-v", "echotoss.log"}, ": held by another program for 10 s\n\n", 10000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    MemoryFileSystem files = three_areas();
    MemoryEntry& two = files.entries["msg/two.sqd"];
    two.lock_held_for = LASTING;
    const Bytes before = two.disk;
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(ONE + LOCKED + c.line + THREE));
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(files.paused_milliseconds, c.paused);
    EXPECT_EQ(two.disk, before);
  }
}

TEST(Run, AnAreaFileThatCannotBeOpenedEndsTheRun) {
  for (const char* c : {"missing", "a directory", "open fails"}) {
    SCOPED_TRACE(c);
    MemoryFileSystem files = three_areas();
    MemoryEntry& areas = files.entries["MAREA.DAT"];
    areas.directory = std::string(c) == "a directory";
    if (std::string(c) == "open fails") areas.faults.fail_at = 1;
    if (std::string(c) == "missing") files.entries.erase("MAREA.DAT");
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and("Could not open MAREA.DAT\n"));
    EXPECT_EQ(run.status, -1);
  }
}

TEST(Run, ABaseThatCannotBeOpenedForWritingIsNotOpened) {
  MemoryFileSystem files = three_areas();
  files.entries["msg/two.sqd"].read_only = true;
  const Bytes before = files.entries["msg/two.sqd"].disk;
  InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
  EXPECT_EQ(
      run.out,
      banner_and(ONE + "Echotag: ECHO2\nProcessing msg/two.sqd... could not open\n\n" + THREE));
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(files.entries["msg/two.sqd"].disk, before);
  EXPECT_EQ(files.entries["msg/two.sqd"].counters.operations, 0);
}

}  // namespace velorund

namespace velorund {

TEST(Run, OnlySquishAreasAreSelected) {
  // One listed area whose base exists, of each base type: only type 2 is a
  // Squish base; the others are passed over without a word.
  struct Case {
    uint16_t base_type;
    bool selected;
  } cases[] = {{2, true},  {0, false},    {1, false},     {3, false},
               {6, false}, {0x82, false}, {0x102, false}, {0xFFFF, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE("base type " + std::to_string(c.base_type));
    MemoryFileSystem files = three_areas();
    files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one", c.base_type})}));
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.selected ? ONE : ""));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(files.opens.size(), c.selected ? 3u : 2u);
  }
}

TEST(Run, AnEmptyLogStillOpensTheAreaFile) {
  for (const char* log : {"", "\n", "\r\n\r\n",
                          "\x1a"
                          "ECHO1\n"}) {
    SCOPED_TRACE(testing::PrintToString(std::string(log)));
    MemoryFileSystem files = three_areas();
    files.add("echotoss.log", Bytes(log, log + std::strlen(log)));
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(""));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(files.opens.size(), 2u);
    EXPECT_EQ(files.opens[1].name, "marea.dat");

    files.entries.erase("MAREA.DAT");
    run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and("Could not open MAREA.DAT\n"));
    EXPECT_EQ(run.status, -1);
  }
}

}  // namespace velorund

namespace velorund {

namespace {

// A MAREA.DAT with an area for each reason a log tag can select nothing,
// and two Squish areas with a stale message each; the log lists each
// reason, some tags twice. The first of two areas with one tag is the one
// named; a Squish area without a path is no case to name.
MemoryFileSystem every_reason() {
  MemoryFileSystem files;
  const Bytes broken_block = {'B', 'R', 'O', 'K', 'E', 'N', 0};  // no path in it
  const Bytes missing_block = {'m', 'i', 's', 's', 'i', 'n', 'g', 0};
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                         make_area_record({"NETMAIL", "msg/net", 1}),
                                         make_area_record({"Chat", "msg/chat"}),
                                         make_raw_area_record(0, 7, 900, 0, 2, broken_block),
                                         make_area_record({"ECHO3", "msg/three", 0x82}),
                                         make_area_record({"NETMAIL", "msg/net2", 3}),
                                         make_raw_area_record(0, 8, 900, 0, 2, missing_block)}));
  files.add("msg/one.sqd", one_stale_message().bytes);
  files.add("msg/chat.sqd", one_stale_message().bytes);
  const std::string log =
      "ECHO1\nNETMAIL\nCHAT\nECHO1\nMISSING\nECHO1 \r\nBROKEN\nECHO3\nMISSING\nchat\n";
  files.add("echotoss.log", Bytes(log.begin(), log.end()));
  return files;
}

}  // namespace

TEST(Run, AllAndVerbose) {
  const std::string SYNTAX = "Syntax: velorund echotoss.log\n";
  const std::string DRY = "Dry run: no base is written\n\n";
  const std::string ECHO1 = "Echotag: ECHO1\nProcessing msg/one.sqd... ";
  const std::string CHAT = "Echotag: Chat\nProcessing msg/chat.sqd... ";
  const std::string LISTED_ECHO1 =
      "Echotag: ECHO1\nProcessing msg/one.sqd...\n"
      "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n";
  const std::string LISTED_CHAT =
      "Echotag: Chat\nProcessing msg/chat.sqd...\n"
      "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n";
  const std::string REASONS =
      "Tag \"NETMAIL\" selects no area: its area is not a Squish base (base type 1)\n"
      "Tag \"CHAT\" selects no area: area tag \"Chat\" differs from it only in letter case\n"
      "Tag \"MISSING\" selects no area: no area has this tag\n"
      "Tag \"ECHO1 \" selects no area: no area has this tag\n"
      "Tag \"BROKEN\" selects no area: its Squish area names no base path\n"
      "Tag \"ECHO3\" selects no area: its area is not a Squish base (base type 130)\n"
      "Tag \"chat\" selects no area: area tag \"Chat\" differs from it only in letter case\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;
    bool written;  // the stale dates were rewritten
  } cases[] = {
      // Every Squish area with a usable path, in file order; no log.
      {{"velorund", "--all"},
       ECHO1 + "1 messages updated\n\n" + CHAT + "1 messages updated\n\n",
       0,
       true},
      {{"velorund", "-a"},
       ECHO1 + "1 messages updated\n\n" + CHAT + "1 messages updated\n\n",
       0,
       true},
      {{"velorund", "-n", "-l", "--all"},
       DRY + LISTED_ECHO1 + "1 messages to update\n\n" + LISTED_CHAT + "1 messages to update\n\n",
       0,
       false},
      {{"velorund", "-nla"},
       DRY + LISTED_ECHO1 + "1 messages to update\n\n" + LISTED_CHAT + "1 messages to update\n\n",
       0,
       false},
      // No tag is left alone without a log.
      {{"velorund", "-av"},
       ECHO1 + "1 messages updated\n\n" + CHAT + "1 messages updated\n\n",
       0,
       true},
      // A log together with --all is a wrong command line.
      {{"velorund", "--all", "echotoss.log"}, SYNTAX, -1, false},
      {{"velorund", "-a", "--", "echotoss.log"}, SYNTAX, -1, false},
      {{"velorund", "echotoss.log", "--all"}, SYNTAX, -1, false},
      {{"velorund", "--all=yes"}, "Unknown option: --all=yes\n" + SYNTAX, -1, false},
      // Without -v the tags left alone are not named.
      {{"velorund", "echotoss.log"}, ECHO1 + "1 messages updated\n\n", 0, true},
      // With it, each distinct one once, in log order, after the areas.
      {{"velorund", "-v", "echotoss.log"}, ECHO1 + "1 messages updated\n\n" + REASONS, 0, true},
      {{"velorund", "--verbose", "-n", "echotoss.log"},
       DRY + ECHO1 + "1 messages to update\n\n" + REASONS,
       0,
       false},
  };
  for (const Case& c : cases) {
    std::string shown;
    for (const std::string& arg : c.args) shown += "[" + arg + "]";
    SCOPED_TRACE(shown);
    MemoryFileSystem files = every_reason();
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(text_date_at(files.entries["msg/one.sqd"].disk, 256),
              c.written ? FRESH_FIELD : STALE_FIELD + std::string(1, '\0'));
  }
}

TEST(Run, VerboseTellsNothingOfAnAreaFileItCouldNotRead) {
  // Areas after the failing byte are unknown, so no tag is said to have
  // none.
  MemoryFileSystem files = every_reason();
  files.entries["MAREA.DAT"].faults.reads_fail_from = 150;
  InProcessRun run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and("Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
                                "Could not read MAREA.DAT\n"));
  EXPECT_EQ(run.status, -1);
  // Nor when the file is cut short inside its last record.
  files = every_reason();
  files.entries["MAREA.DAT"].disk.pop_back();  // the last record, at 569
  run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and("Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
                                "MAREA.DAT is cut short at offset 569\n"));
  EXPECT_EQ(run.status, -1);
}

}  // namespace velorund

namespace velorund {

TEST(Run, VerboseGivesTheFileSystemsReason) {
  struct Case {
    const char* name;
    const char* file;  // the file that fails
    enum { MISSING, DIRECTORY, READ_ONLY, OPEN_FAILS, READ_FAILS } failure;
    std::string out;  // after the banner
  } cases[] = {
      {"no log", "echotoss.log", Case::MISSING,
       "Could not open echotoss.log: No such file or directory\n"},
      {"a log that is a directory", "echotoss.log", Case::DIRECTORY,
       "Could not open echotoss.log: Is a directory\n"},
      {"a log that cannot be read", "echotoss.log", Case::READ_FAILS,
       "Could not open echotoss.log: Input/output error\n"},
      {"no MAREA.DAT", "MAREA.DAT", Case::MISSING,
       "Could not open MAREA.DAT in /bbs: No such file or directory\n"},
      {"a MAREA.DAT that is a directory", "MAREA.DAT", Case::DIRECTORY,
       "Could not open MAREA.DAT in /bbs: Is a directory\n"},
      {"a MAREA.DAT that fails to open", "MAREA.DAT", Case::OPEN_FAILS,
       "Could not open MAREA.DAT in /bbs: Input/output error\n"},
      {"a base that may only be read", "msg/two.sqd", Case::READ_ONLY,
       ONE + "Echotag: ECHO2\nProcessing msg/two.sqd... could not open: Permission denied\n\n" +
           THREE},
      {"no base", "msg/two.sqd", Case::MISSING,
       ONE +
           "Echotag: ECHO2\nProcessing msg/two.sqd... could not open: No such file or "
           "directory\n\n" +
           THREE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    MemoryEntry& entry = files.entries[c.file];
    entry.directory = c.failure == Case::DIRECTORY;
    entry.read_only = c.failure == Case::READ_ONLY;
    if (c.failure == Case::OPEN_FAILS) entry.faults.fail_at = 1;
    if (c.failure == Case::READ_FAILS) entry.faults.reads_fail_from = 3;
    if (c.failure == Case::MISSING) files.entries.erase(c.file);
    InProcessRun run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_NE(run.status, 0);
  }
}

}  // namespace velorund
