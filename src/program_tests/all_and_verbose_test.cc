// --all and --verbose in process: every Squish area without a log, and why
// each log tag that selected nothing was left alone.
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

TEST(AllAndVerbose, EveryAreaOrEveryReason) {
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
      "Tag \"NETMAIL\" selects no area: its area is not a Squish base (base type 1); -m would take "
      "it\n"
      "Tag \"CHAT\" selects no area: area tag \"Chat\" differs from it only in letter case\n"
      "Tag \"MISSING\" selects no area: no area has this tag\n"
      "Tag \"ECHO1 \" selects no area: no area has this tag\n"
      "Tag \"BROKEN\" selects no area: its Squish area names no base path\n"
      "Tag \"ECHO3\" selects no area: its area is not a Squish base (base type 130)\n"
      "Tag \"chat\" selects no area: area tag \"Chat\" differs from it only in letter case\n";
  const std::string TRY = "Try 'velorund --help' for more information.\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;
    bool written;          // the stale dates were rewritten
    std::string errors{};  // why the command line is wrong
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
       DRY + LISTED_ECHO1 + "1 message to update\n\n" + LISTED_CHAT + "1 message to update\n\n",
       0,
       false},
      {{"velorund", "-nla"},
       DRY + LISTED_ECHO1 + "1 message to update\n\n" + LISTED_CHAT + "1 message to update\n\n",
       0,
       false},
      // No tag is left alone without a log.
      {{"velorund", "-av"},
       ECHO1 + "1 messages updated\n\n" + CHAT + "1 messages updated\n\n" +
           "2 areas selected, 2 messages updated, 0 bases failed, 0 damaged\n",
       0,
       true},
      // A log together with --all is a wrong command line.
      {{"velorund", "--all", "echotoss.log"},
       SYNTAX,
       -1,
       false,
       "velorund: --all takes no log\n" + TRY},
      {{"velorund", "-a", "--", "echotoss.log"},
       SYNTAX,
       -1,
       false,
       "velorund: --all takes no log\n" + TRY},
      {{"velorund", "echotoss.log", "--all"},
       SYNTAX,
       -1,
       false,
       "velorund: --all takes no log\n" + TRY},
      {{"velorund", "--all=yes"},
       "Unknown option: --all=yes\n" + SYNTAX,
       -1,
       false,
       "velorund: Unknown option: --all=yes\n" + TRY},
      // Without -v the tags left alone are not named.
      {{"velorund", "echotoss.log"}, ECHO1 + "1 messages updated\n\n", 0, true},
      // With it, each distinct one once, in log order, after the areas;
      // then the summary.
      {{"velorund", "-v", "echotoss.log"},
       ECHO1 + "1 messages updated\n\n" + REASONS +
           "1 area selected, 1 message updated, 0 bases failed, 0 damaged\n",
       0,
       true},
      {{"velorund", "--verbose", "-n", "echotoss.log"},
       DRY + ECHO1 + "1 message to update\n\n" + REASONS +
           "1 area selected, 1 message to update, 0 bases failed, 0 damaged\n",
       0,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = every_reason();
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(text_date_at(files.entries["msg/one.sqd"].disk, 256),
              c.written ? FRESH_FIELD : STALE_FIELD + std::string(1, '\0'));
  }
}

TEST(AllAndVerbose, NoTagIsToldOfWhenMAREADATWasNotReadToItsEnd) {
  // Areas after the failing byte are unknown, so no tag is said to have
  // none. The summary counts the areas the run did see.
  MemoryFileSystem files = every_reason();
  files.entries["MAREA.DAT"].faults.reads_fail_from = 150;
  InProcessRun run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and("Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
                                "Could not read MAREA.DAT: Input/output error\n"
                                "1 area selected, 1 message updated, 0 bases failed, 0 damaged\n"));
  EXPECT_EQ(run.status, -1);
  // Nor when the file is cut short inside its last record.
  files = every_reason();
  files.entries["MAREA.DAT"].disk.pop_back();  // the last record, at 569
  run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and("Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
                                "MAREA.DAT is cut short at offset 569\n"
                                "1 area selected, 1 message updated, 0 bases failed, 0 damaged\n"));
  EXPECT_EQ(run.status, -1);
}

}  // namespace velorund
