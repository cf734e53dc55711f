// The whole run in process, through an in-memory file system: the command
// line, failures of the log and of MAREA.DAT at any byte, and bases that
// cannot be opened or locked. Every file the run touches is in the file system, so
// these cases run alike on every platform and as any user.
#include "run/run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"
#include "testing/three_areas.h"

namespace velorund {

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
  // Options before or after the log, "--" ends them; a wrong command line
  // opens nothing. The file system holds echotoss.log and MAREA.DAT, no file
  // named like an option.
  const std::string SYNTAX = "Syntax: velorund echotoss.log\n";
  const std::string BASES_SYNTAX = "Syntax: velorund --bases BASE...\n";
  const std::string DRY = "Dry run: no base is written\n\n";
  const std::string WAIT = "Not a number of seconds from 0 to 3600 for --wait: ";
  const std::string NO_WAIT = "Option --wait needs a number of seconds\n";
  const std::string SUMMARY = "3 areas selected, 3 messages updated, 0 bases failed, 0 damaged\n";
  const std::string listed_dry_run =
      DRY +
      "Echotag: ECHO1\nProcessing msg/one.sqd...\n"
      "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
      "1 message to update\n\n"
      "Echotag: ECHO2\nProcessing msg/two.sqd...\n"
      "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
      "1 message to update\n\n"
      "Echotag: ECHO3\nProcessing msg/three.sqd...\n"
      "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
      "1 message to update\n\n";
  // A wrong command line says why on standard error, as GNU tools do.
  auto why = [](const std::string& reason) {
    return "velorund: " + reason + "\nTry 'velorund --help' for more information.\n";
  };
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;
    size_t opens;
    std::string errors{};
  } cases[] = {
      // Not exactly one log.
      {{}, SYNTAX, -1, 0, why("missing echo tag log")},  // not even a program name
      {{"velorund"}, SYNTAX, -1, 0, why("missing echo tag log")},
      {{"/usr/bin/velorund"},
       "Syntax: /usr/bin/velorund echotoss.log\n",
       -1,
       0,
       why("missing echo tag log")},
      {{"VELORUND.EXE", "a.log", "b.log"},
       "Syntax: VELORUND.EXE echotoss.log\n",
       -1,
       0,
       why("extra operand 'b.log'")},
      {{"velorund", "-n"}, SYNTAX, -1, 0, why("missing echo tag log")},
      {{"velorund", "-l", "--"}, SYNTAX, -1, 0, why("missing echo tag log")},
      {{"velorund", "-n", "a.log", "b.log"}, SYNTAX, -1, 0, why("extra operand 'b.log'")},
      {{"velorund", "a.log", "-n", "b.log"}, SYNTAX, -1, 0, why("extra operand 'b.log'")},
      {{"velorund", "--", "echotoss.log", "-n"}, SYNTAX, -1, 0, why("extra operand '-n'")},
      {{"velorund", "echotoss.log", "--", "-n"}, SYNTAX, -1, 0, why("extra operand '-n'")},
      {{"velorund", "-q"},
       SYNTAX,
       -1,
       0,
       why("missing echo tag log")},  // a wrong command line is never quiet
      // --help and --version count only alone.
      {{"velorund", "--help", "--version"}, SYNTAX, -1, 0, why("--help stands alone")},
      {{"velorund", "--version", "--help"}, SYNTAX, -1, 0, why("--version stands alone")},
      {{"velorund", "--help", "x.log"}, SYNTAX, -1, 0, why("--help stands alone")},
      {{"velorund", "x.log", "--version"}, SYNTAX, -1, 0, why("--version stands alone")},
      {{"velorund", "--help", "--help"}, SYNTAX, -1, 0, why("--help stands alone")},
      {{"velorund", "-n", "--help"}, SYNTAX, -1, 0, why("--help stands alone")},
      {{"velorund", "-h", "echotoss.log"}, SYNTAX, -1, 0, why("-h stands alone")},
      {{"velorund", "echotoss.log", "-h"}, SYNTAX, -1, 0, why("-h stands alone")},
      // Unknown options; the first one is named.
      {{"velorund", "-x", "echotoss.log"},
       "Unknown option: -x\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: -x")},
      {{"velorund", "-nh"}, SYNTAX, -1, 0, why("-h stands alone")},
      {{"velorund", "-hx", "echotoss.log"},
       "Unknown option: -hx\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: -hx")},
      {{"velorund", "echotoss.log", "-x"},
       "Unknown option: -x\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: -x")},
      {{"velorund", "-q", "--quiet=yes", "echotoss.log"},
       "Unknown option: --quiet=yes\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: --quiet=yes")},
      {{"velorund", "--HELP"},
       "Unknown option: --HELP\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: --HELP")},
      {{"velorund", "--hel"},
       "Unknown option: --hel\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: --hel")},
      {{"velorund", "--version=1"},
       "Unknown option: --version=1\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: --version=1")},
      {{"velorund", "-help"},
       "Unknown option: -help\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: -help")},
      {{"velorund", "--dry-run=yes", "echotoss.log"},
       "Unknown option: --dry-run=yes\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: --dry-run=yes")},
      {{"velorund", "-nx", "echotoss.log"},
       "Unknown option: -nx\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: -nx")},
      {{"velorund", "-n", "--bogus", "-y", "a", "b"},
       "Unknown option: --bogus\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: --bogus")},
      {{"velorund", "--help", "-x"},
       "Unknown option: -x\n" + SYNTAX,
       -1,
       0,
       why("Unknown option: -x")},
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
      {{"velorund", "-vw", "1", "echotoss.log"}, ONE + TWO + THREE + SUMMARY, 0, 5},
      {{"velorund", "-vw1", "--", "echotoss.log"}, ONE + TWO + THREE + SUMMARY, 0, 5},
      {{"velorund", "-w", "3601", "echotoss.log"},
       WAIT + "3601\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: 3601")},
      {{"velorund", "-w", "-1", "echotoss.log"},
       WAIT + "-1\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: -1")},
      {{"velorund", "--wait=1.5", "echotoss.log"},
       WAIT + "1.5\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: 1.5")},
      {{"velorund", "--wait=", "echotoss.log"},
       WAIT + "\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: ")},
      {{"velorund", "-w", "99999999999999999999", "echotoss.log"},
       WAIT + "99999999999999999999\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: 99999999999999999999")},
      {{"velorund", "-w5x", "echotoss.log"},
       WAIT + "5x\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: 5x")},
      {{"velorund", "-w", "echotoss.log"},
       WAIT + "echotoss.log\n" + SYNTAX,
       -1,
       0,
       why("Not a number of seconds from 0 to 3600 for --wait: echotoss.log")},
      {{"velorund", "echotoss.log", "-w"},
       NO_WAIT + SYNTAX,
       -1,
       0,
       why("Option --wait needs a number of seconds")},
      {{"velorund", "echotoss.log", "-w", "0"}, ONE + TWO + THREE, 0, 5},
      {{"velorund", "-w"}, NO_WAIT + SYNTAX, -1, 0, why("Option --wait needs a number of seconds")},
      {{"velorund", "-n", "--wait"},
       NO_WAIT + SYNTAX,
       -1,
       0,
       why("Option --wait needs a number of seconds")},
      // --bases: no log, no MAREA.DAT, every operand a base.
      {{"velorund", "-b"}, BASES_SYNTAX, -1, 0, why("--bases needs at least one base")},
      {{"velorund", "--bases", "-n", "--"},
       BASES_SYNTAX,
       -1,
       0,
       why("--bases needs at least one base")},
      {{"velorund", "-ab", "msg/one.sqd"}, BASES_SYNTAX, -1, 0, why("--bases takes no --all")},
      {{"velorund", "--bases", "msg/one", "--all"},
       BASES_SYNTAX,
       -1,
       0,
       why("--bases takes no --all")},
      {{"velorund", "-b", "msg/one.sqd", "msg/one.sqi", "msg/two.SQI"},
       BASES_SYNTAX,
       -1,
       0,
       why("msg/one.sqi is not a Squish data file (.sqd)")},
      {{"velorund", "-q", "msg/ONE.Sqi", "--bases"},
       BASES_SYNTAX,
       -1,
       0,
       why("msg/ONE.Sqi is not a Squish data file (.sqd)")},
      {{"velorund", "-b", "msg/one", "--", "msg/two.sqd"},
       "Processing msg/one.sqd... 1 messages updated\n\n"
       "Processing msg/two.sqd... 1 messages updated\n\n",
       0,
       2},
      {{"velorund", "-vnb", "msg/three.sqd"},
       DRY + "Processing msg/three.sqd... 1 message to update\n\n"
             "1 base selected, 1 message to update, 0 bases failed, 0 damaged\n",
       0,
       1},
      // Runs.
      {{"velorund", "--dry-run", "missing.log"}, DRY + "Could not open missing.log\n", -1, 1},
      {{"velorund", "--", "echotoss.log"}, ONE + TWO + THREE, 0, 5},
      // Options after the log, as before it.
      {{"velorund", "-n", "-l", "echotoss.log"}, listed_dry_run, 0, 5},
      {{"velorund", "echotoss.log", "-n", "-l"}, listed_dry_run, 0, 5},
      {{"velorund", "-n", "echotoss.log", "-l"}, listed_dry_run, 0, 5},
      {{"velorund", "echotoss.log", "-nl", "--"}, listed_dry_run, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = three_areas();
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(files.opens.size(), c.opens);
  }
}

TEST(Run, AWrongLineSaysWhyInOneWordingOnBothStreams) {
  // Standard error says why after "velorund: "; standard output says it
  // too, on the line before the usage line, where batch files and logs
  // read it (an unknown option, a wrong wait); one fault of each kind.
  struct Case {
    std::vector<std::string> args;
    const char* why;
    bool on_report;
    const char* usage;  // after "Syntax: velorund "
  } cases[] = {
      {{"velorund", "-hx"}, "Unknown option: -hx", true, "echotoss.log"},
      {{"velorund", "-b", "--bogus"}, "Unknown option: --bogus", true, "--bases BASE..."},
      {{"velorund", "echotoss.log", "--wait"},
       "Option --wait needs a number of seconds",
       true,
       "echotoss.log"},
      {{"velorund", "--undo", "x.undo", "-w5x"},
       "Not a number of seconds from 0 to 3600 for --wait: 5x",
       true,
       "--undo FILE"},
      {{"velorund"}, "missing echo tag log", false, "echotoss.log"},
      {{"velorund", "-a", "echotoss.log"}, "--all takes no log", false, "echotoss.log"},
      {{"velorund", "a.log", "b.log"}, "extra operand 'b.log'", false, "echotoss.log"},
      {{"velorund", "-nh"}, "-h stands alone", false, "echotoss.log"},
      {{"velorund", "-ab", "a"}, "--bases takes no --all", false, "--bases BASE..."},
      {{"velorund", "-b", "--"}, "--bases needs at least one base", false, "--bases BASE..."},
      {{"velorund", "-b", "a.SQL"},
       "a.SQL is not a Squish data file (.sqd)",
       false,
       "--bases BASE..."},
      {{"velorund", "-a", "--undo-file="}, "--undo-file needs a file name", false, "echotoss.log"},
      {{"velorund", "-anu", "x.undo"},
       "a dry run writes no undo file: -u takes no -n",
       false,
       "echotoss.log"},
      {{"velorund", "-k", "--undo", "x.undo"},
       "--undo takes no '--keep-agreeing': only -n, -v, -q and -w",
       false,
       "--undo FILE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = three_areas();
    InProcessRun run = run_in_process(&files, c.args);
    const std::string why = c.why;
    EXPECT_EQ(run.out,
              banner_and((c.on_report ? why + "\n" : "") + "Syntax: velorund " + c.usage + "\n"));
    EXPECT_EQ(run.errors, "velorund: " + why + "\nTry 'velorund --help' for more information.\n");
    EXPECT_EQ(run.status, -1);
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
  // With -v the line gives the system's reason, and the summary follows.
  struct Case {
    const char* name;
    uint64_t reads_fail_from;
    std::string repaired;
    int status;
    const char* totals;  // with -v: the areas selected, each with one message updated
  } cases[] = {
      {"read fails at the first byte", 0, "", -1,
       "0 areas selected, 0 messages updated, 0 bases failed, 0 damaged\n"},
      {"read fails in the second record", 150, ONE, -1,
       "1 area selected, 1 message updated, 0 bases failed, 0 damaged\n"},
      {"read fails in the second record's extra entries", 4 + 97 + 66 + 3, ONE, -1,
       "1 area selected, 1 message updated, 0 bases failed, 0 damaged\n"},
      {"read fails at the last byte", 312, ONE + TWO, -1,
       "2 areas selected, 2 messages updated, 0 bases failed, 0 damaged\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    ASSERT_EQ(files.entries["MAREA.DAT"].disk.size(), 313u);
    files.entries["MAREA.DAT"].faults.reads_fail_from = c.reads_fail_from;
    InProcessRun run = run_in_process(&files, {"velorund", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(c.repaired + "Could not read MAREA.DAT\n"));
    EXPECT_EQ(run.status, c.status);
    files = three_areas();
    files.entries["MAREA.DAT"].faults.reads_fail_from = c.reads_fail_from;
    run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
    EXPECT_EQ(run.out,
              banner_and(c.repaired + "Could not read MAREA.DAT: Input/output error\n" + c.totals));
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

TEST(Run, AFailedCloseOfAnInputLosesNothing) {
  // Each input is opened, read twice (the second read finds its end) and
  // closed: the close is its 4th operation. Everything was read, so the
  // run goes on and counts no failure; -v says so, before the areas for
  // the log and before the summary for MAREA.DAT; a quiet run does not.
  const std::string AREAS = banner_and(ONE + TWO + THREE);
  const std::string SUMMARY = "3 areas selected, 3 messages updated, 0 bases failed, 0 damaged\n";
  struct Case {
    const char* file;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"echotoss.log", {"velorund", "echotoss.log"}, AREAS},
      {"echotoss.log",
       {"velorund", "-v", "echotoss.log"},
       banner_and("Could not close echotoss.log: Input/output error\n" + ONE + TWO + THREE +
                  SUMMARY)},
      {"echotoss.log", {"velorund", "-qv", "echotoss.log"}, ""},
      {"MAREA.DAT", {"velorund", "echotoss.log"}, AREAS},
      {"MAREA.DAT",
       {"velorund", "-v", "echotoss.log"},
       AREAS + "Could not close MAREA.DAT: Input/output error\n" + SUMMARY},
      {"MAREA.DAT", {"velorund", "-qv", "echotoss.log"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file + shown_args(c.args));
    MemoryFileSystem files = three_areas();
    files.entries[c.file].faults.fail_at = 4;
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
    const std::vector<FileOperation> trace = {OPERATION_OPEN, OPERATION_READ, OPERATION_READ,
                                              OPERATION_CLOSE};
    EXPECT_EQ(files.entries[c.file].counters.trace, trace);
  }
  // A log whose read failed ends the run with that line alone; its close,
  // the 3rd operation, is not told of.
  MemoryFileSystem files = three_areas();
  MemoryEntry& log = files.entries["echotoss.log"];
  log.faults.reads_fail_from = 3;
  log.faults.fail_at = 3;
  InProcessRun run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and("Could not open echotoss.log: Input/output error\n"));
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(log.counters.trace,
            (std::vector<FileOperation>{OPERATION_OPEN, OPERATION_READ, OPERATION_CLOSE}));
}

TEST(Run, ALockedBaseIsAFailureAndTheRunGoesOn) {
  const std::string LOCKED = "Echotag: ECHO2\nProcessing msg/two.sqd... could not lock";
  const std::string SUMMARY = "3 areas selected, 2 messages updated, 1 base failed, 0 damaged\n";
  struct Case {
    std::vector<std::string> args;
    std::string line;  // the end of ECHO2's Processing line
    long paused;       // milliseconds
    std::string summary;
  } cases[] = {
      {{"velorund", "echotoss.log"}, "\n\n", 10000, ""},
      {{"velorund", "-w", "2", "echotoss.log"}, "\n\n", 2000, ""},
      {{"velorund", "-v", "--wait=0", "echotoss.log"},
       ": held by another program for 0 s\n\n",
       0,
       SUMMARY},
      {{"velorund", "-v", "echotoss.log"},
       ": held by another program for 10 s\n\n",
       10000,
       SUMMARY},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[1]);
    MemoryFileSystem files = three_areas();
    MemoryEntry& two = files.entries["msg/two.sqd"];
    two.lock_held_for = LASTING;
    const Bytes before = two.disk;
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(ONE + LOCKED + c.line + THREE + c.summary));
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

TEST(Run, ABaseThatMayOnlyBeReadIsLeftUnopened) {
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
