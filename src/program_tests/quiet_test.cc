// Quiet runs in process: only the areas that need the sysop, word for word
// as a run without --quiet prints them, and the same exit status.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"
#include "testing/three_areas.h"

namespace velorund {

namespace {

// A file system whose log lists ECHO1 to ECHO5 and NOWHERE (no area has
// it): ECHO1 has a stale message, ECHO2 no base, ECHO3's base is locked by
// another program for good, ECHO4's chain loops back from its second frame
// to its first, ECHO5's one message is up to date, and ECHO6's two stale
// messages sit on a disk that fails to read the second.
MemoryFileSystem areas_in_trouble() {
  MemoryFileSystem files;
  const std::string log = "ECHO1\nECHO2\nECHO3\nNOWHERE\nECHO4\nECHO5\nECHO6\n";
  files.add("echotoss.log", Bytes(log.begin(), log.end()));
  files.add("MAREA.DAT",
            make_area_file(
                {make_area_record({"ECHO1", "msg/one"}), make_area_record({"ECHO2", "msg/two"}),
                 make_area_record({"ECHO3", "msg/three"}), make_area_record({"ECHO4", "msg/four"}),
                 make_area_record({"ECHO5", "msg/five"}), make_area_record({"ECHO6", "msg/six"})}));
  files.add("msg/one.sqd", one_stale_message().bytes);
  files.add("msg/three.sqd", one_stale_message().bytes)->lock_held_for = LASTING;
  BuiltBase looped = build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40},
                                        MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40}});
  put_le32(&looped.bytes[looped.frames[1] + 4], looped.frames[0]);
  files.add("msg/four.sqd", looped.bytes);
  files.add("msg/five.sqd",
            build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 26  08:30:04"), 40}})
                .bytes);
  // The first message's text is longer than the walk's first read.
  BuiltBase two_stale =
      build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 300000},
                         MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40}});
  files.add("msg/six.sqd", two_stale.bytes)->faults.reads_fail_from = two_stale.frames[1];
  return files;
}

}  // namespace

TEST(Quiet, PrintsOnlyTheAreasThatNeedTheSysop) {
  const std::string TWO = "Echotag: ECHO2\nProcessing msg/two.sqd... could not open\n\n";
  const std::string THREE = "Echotag: ECHO3\nProcessing msg/three.sqd... could not lock\n\n";
  const std::string FOUR =
      "Echotag: ECHO4\nProcessing msg/four.sqd... 2 messages updated\n"
      "Damaged frame chain at offset 256: chain loops back to a frame already visited\n\n";
  const std::string SIX =
      "Echotag: ECHO6\nProcessing msg/six.sqd... failed: read error at offset 300522, 1 "
      "message updated before it\n\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;  // all of it: a quiet run has no banner
  } cases[] = {
      {{"velorund", "-q", "echotoss.log"}, TWO + THREE + FOUR + SIX},
      {{"velorund", "echotoss.log", "--quiet"}, TWO + THREE + FOUR + SIX},
      // A dry run says "to update", and has no line of its own.
      {{"velorund", "-qn", "echotoss.log"},
       TWO + THREE +
           "Echotag: ECHO4\nProcessing msg/four.sqd... 2 messages to update\n"
           "Damaged frame chain at offset 256: chain loops back to a frame already visited\n\n"
           "Echotag: ECHO6\nProcessing msg/six.sqd... failed: read error at offset 300522, 1 "
           "message to update before it\n\n"},
      // Reasons, but no tag left alone and no summary.
      {{"velorund", "-q", "-v", "echotoss.log"},
       "Echotag: ECHO2\nProcessing msg/two.sqd... could not open: No such file or directory\n\n"
       "Echotag: ECHO3\nProcessing msg/three.sqd... could not lock: held by another program for "
       "10 s\n\n" +
           FOUR +
           "Echotag: ECHO6\nProcessing msg/six.sqd... failed: read error at offset 300522, 1 "
           "message updated before it: Input/output error\n\n"},
      // With --list, every rewrite with its area's lines, as a record of the
      // changes; ECHO5 had nothing to rewrite.
      {{"velorund", "-q", "-l", "echotoss.log"},
       "Echotag: ECHO1\nProcessing msg/one.sqd...\n"
       "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
       "1 messages updated\n\n"
       "Echotag: ECHO2\nProcessing msg/two.sqd...\ncould not open\n\n"
       "Echotag: ECHO3\nProcessing msg/three.sqd...\ncould not lock\n\n"
       "Echotag: ECHO4\nProcessing msg/four.sqd...\n"
       "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
       "  message 2 (frame at 562): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
       "2 messages updated\n"
       "Damaged frame chain at offset 256: chain loops back to a frame already visited\n\n"
       "Echotag: ECHO6\nProcessing msg/six.sqd...\n"
       "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
       "failed: read error at offset 300522, 1 message updated before it\n\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = areas_in_trouble();
    InProcessRun quiet = run_in_process(&files, c.args);
    EXPECT_EQ(quiet.out, c.out);
    EXPECT_EQ(quiet.status, -4);
    EXPECT_EQ(text_date_at(files.entries["msg/one.sqd"].disk, 256),
              c.args[1] == "-qn" ? STALE_FIELD + std::string(1, '\0') : FRESH_FIELD);
  }
}

TEST(Quiet, TheSameRunWithoutItSaysAllAndExitsTheSame) {
  // Without --quiet, every area, the tag left alone and the totals: the
  // messages of the damaged and the failed base count, and so do those
  // bases.
  MemoryFileSystem files = areas_in_trouble();
  InProcessRun run = run_in_process(&files, {"velorund", "-v", "echotoss.log"});
  EXPECT_EQ(run.out,
            std::string(EXPECTED_BANNER) +
                "Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
                "Echotag: ECHO2\nProcessing msg/two.sqd... could not open: No such file or "
                "directory\n\n"
                "Echotag: ECHO3\nProcessing msg/three.sqd... could not lock: held by another "
                "program for 10 s\n\n"
                "Echotag: ECHO4\nProcessing msg/four.sqd... 2 messages updated\n"
                "Damaged frame chain at offset 256: chain loops back to a frame already visited\n\n"
                "Echotag: ECHO5\nProcessing msg/five.sqd... 0 messages updated\n\n"
                "Echotag: ECHO6\nProcessing msg/six.sqd... failed: read error at offset 300522, 1 "
                "message updated before it: Input/output error\n\n"
                "Tag \"NOWHERE\" selects no area: no area has this tag\n"
                "6 areas selected, 4 messages updated, 3 bases failed, 1 damaged\n");
  EXPECT_EQ(run.status, -4);
}

TEST(Quiet, AHealthyRunPrintsNothing) {
  for (const char* option : {"-q", "-qv", "-qn"}) {
    SCOPED_TRACE(option);
    MemoryFileSystem files = three_areas();
    InProcessRun run = run_in_process(&files, {"velorund", option, "echotoss.log"});
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, 0);
  }
  // A second run, with nothing left to do, lists nothing either.
  MemoryFileSystem files = three_areas();
  run_in_process(&files, {"velorund", "echotoss.log"});
  EXPECT_EQ(run_in_process(&files, {"velorund", "-q", "-l", "echotoss.log"}).out, "");
}

TEST(Quiet, TheLinesThatEndARunEarlyStay) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    enum { AS_IT_IS, NO_AREA_FILE, AREA_FILE_CUT_SHORT } area_file;
    std::string out;
    std::string errors{};
  } cases[] = {
      {"no log", {"velorund", "-q", "missing.log"}, Case::AS_IT_IS, "Could not open missing.log\n"},
      {"no MAREA.DAT",
       {"velorund", "-q", "echotoss.log"},
       Case::NO_AREA_FILE,
       "Could not open MAREA.DAT\n"},
      // The last record (at 214) loses its last byte; the areas before it
      // were healthy.
      {"MAREA.DAT cut short",
       {"velorund", "-q", "echotoss.log"},
       Case::AREA_FILE_CUT_SHORT,
       "MAREA.DAT is cut short at offset 214\n"},
      // A wrong command line prints the banner, as ever.
      {"two logs",
       {"velorund", "-q", "a.log", "b.log"},
       Case::AS_IT_IS,
       EXPECTED_BANNER + std::string("Syntax: velorund echotoss.log\n"),
       "velorund: extra operand 'b.log'\nTry 'velorund --help' for more information.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    if (c.area_file == Case::NO_AREA_FILE) files.entries.erase("MAREA.DAT");
    if (c.area_file == Case::AREA_FILE_CUT_SHORT) files.entries["MAREA.DAT"].disk.pop_back();
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(run.status, -1);
  }
}

}  // namespace velorund
