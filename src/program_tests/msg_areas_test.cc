// *.MSG areas beside Squish areas, whole runs: in process on a board in
// memory (the report's every word, every byte of every file), and the
// built program on a real directory (its listing, an undo file and the
// undo of it).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"

namespace velorund {

namespace {

// Both strings are 19 characters long: the three-digit year 126 becomes 26 and a second space
// takes up the slack. A repair can therefore overwrite the date where it stands, and no file
// changes its length.
const char* const STALE = "16 Dec 126 08:30:04";
const char* const FRESH = "16 Dec 26  08:30:04";

// Builds the bytes of one message file from the three things these tests vary. The same call with
// FRESH in place of STALE gives the exact file that a repair must leave behind.
Bytes stored(uint16_t attributes, uint32_t date_written, const char* text) {
  return make_stored_message(
      {.attributes = attributes, .date_written = date_written, .text_date = text_field(text)});
}

// A board of one Squish area (ECHO1, one stale message) and two *.MSG
// areas: NETMAIL, stored with a trailing backslash and in another letter
// case than on disk, whose 1.MSG and 10.MSG are stale, 2.MSG is not
// Local and 3.MSG has no packed date; and LOCAL, whose one message is
// fresh already. readme.txt is no message.
MemoryFileSystem board() {
  // Tests change their board by running on it, so they take a new one for a run that must start
  // from stale files.
  MemoryFileSystem files;
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                         make_area_record({"NETMAIL", "MAIL\\NETMAIL\\", 1}),
                                         make_area_record({"LOCAL", "mail/local", 1})}));
  // The log names ECHO1 and NETMAIL but not LOCAL. A run given this log reaches at most two areas,
  // while --all reaches three; the totals expected below depend on that difference.
  files.add("echotoss.log",
            {'E', 'C', 'H', 'O', '1', '\n', 'N', 'E', 'T', 'M', 'A', 'I', 'L', '\n'});
  files.add("msg/one.sqd",
            build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE), 40}}).bytes);
  files.add("mail/netmail/1.MSG", stored(LOCAL, WRITTEN, STALE));
  files.add("mail/netmail/2.MSG", stored(0, WRITTEN, STALE));
  files.add("mail/netmail/3.MSG", stored(LOCAL, 0, STALE));
  // Number 10 shows which order is used: sorted as text, 10.msg would come before 2.MSG, but the
  // reports expect it after the lower numbers. Its small-letter extension must be accepted as
  // well.
  files.add("mail/netmail/10.msg", stored(LOCAL, WRITTEN, STALE));
  files.add("mail/netmail/readme.txt", Bytes{'h', 'i'});
  files.add("mail/local/1.MSG", stored(LOCAL, WRITTEN, FRESH));
  return files;
}

// Copies what is on the disk, so a snapshot stays as it was when a later run changes the board.
// The undo file is left out because otherwise a board after a run with -u could never equal one
// built without it.
std::map<std::string, Bytes> disks(const MemoryFileSystem& files) {
  std::map<std::string, Bytes> all;
  for (const auto& [name, entry] : files.entries) {
    if (name != "first.undo") all[name] = entry.disk;
  }
  return all;
}

// The board after a run with -m: the 20 bytes at 144 of 1.MSG and 10.msg,
// and the Squish base's one text date.
std::map<std::string, Bytes> repaired_board() {
  // Built from the fixtures and not from a run's output, so it is an independent expectation. What
  // is not replaced here, such as 2.MSG, 3.MSG and readme.txt, must come through a repair
  // untouched.
  MemoryFileSystem files = board();
  std::map<std::string, Bytes> all = disks(files);
  all["mail/netmail/1.MSG"] = stored(LOCAL, WRITTEN, FRESH);
  all["mail/netmail/10.msg"] = stored(LOCAL, WRITTEN, FRESH);
  all["msg/one.sqd"] =
      build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(FRESH), 40}}).bytes;
  return all;
}

// The line of a base says "1 messages updated" even for one message, while the totals line under
// -v says "1 message updated". Both wordings are compared exactly, so they must not be made alike.
const std::string ECHO1_LINES =
    "Echotag: ECHO1\n"
    "Processing msg/one.sqd... 1 messages updated\n"
    "\n";

}  // namespace

TEST(MsgAreas, WithMTheirLocalMessagesAreRepairedInTheOrderOfMareaDat) {
  MemoryFileSystem files = board();
  InProcessRun run = run_in_process(&files, {"velorund", "-m", "--all"});
  // The path is printed as MAREA.DAT stores it, backslashes and capitals included, although the
  // files are found under mail/netmail. NETMAIL's count of 2 is 1.MSG and 10.msg; without -v
  // nothing is said of 3.MSG.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + ECHO1_LINES +
                         "Echotag: NETMAIL\n"
                         "Processing MAIL\\NETMAIL\\... 2 messages updated\n"
                         "\n"
                         "Echotag: LOCAL\n"
                         "Processing mail/local... 0 messages updated\n"
                         "\n");
  EXPECT_EQ(run.status, 0);
  // Comparing the whole map also catches a file that the run created or removed, not just wrong
  // bytes in a known one.
  EXPECT_EQ(disks(files), repaired_board());
  // A second run finds nothing.
  InProcessRun again = run_in_process(&files, {"velorund", "-m", "-q", "--all"});
  // With -q an area that has neither changes to list nor trouble is silent, so empty output and
  // status 0 mean that the repaired dates are accepted as they are.
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(disks(files), repaired_board());
}

TEST(MsgAreas, WithoutMTheyAreLeftAloneAndTheRunIsAsBefore) {
  MemoryFileSystem files = board();
  const std::map<std::string, Bytes> before = disks(files);
  InProcessRun run = run_in_process(&files, {"velorund", "--all"});
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + ECHO1_LINES);
  EXPECT_EQ(run.status, 0);
  // The loop goes over the files present after the run. A file that was not there before makes
  // before.at() throw, which fails the test too.
  for (const auto& [name, bytes] : disks(files)) {
    if (name != "msg/one.sqd") {
      EXPECT_EQ(bytes, before.at(name)) << name;
    }
  }
  // -v says what -m would do of a log tag whose area is one.
  MemoryFileSystem logged = board();
  InProcessRun verbose = run_in_process(&logged, {"velorund", "-v", "echotoss.log"});
  // LOCAL is not mentioned because the log does not list it. NETMAIL gets its reason but no block
  // of its own, and it is not counted among the selected areas.
  EXPECT_EQ(verbose.out,
            std::string(EXPECTED_BANNER) + ECHO1_LINES +
                "Tag \"NETMAIL\" selects no area: its area is not a Squish base (base type 1); "
                "-m would take it\n"
                "1 area selected, 1 message updated, 0 bases failed, 0 damaged\n");
}

TEST(MsgAreas, WithMATagOfAnAreaWithoutADirectoryIsSaidSo) {
  MemoryFileSystem files;
  // The path's offset lies outside the string block: no path.
  files.add("MAREA.DAT", make_area_file({make_raw_area_record(
                             0, 7, 100, 0, 1, Bytes{'N', 'O', 'P', 'A', 'T', 'H', 0})}));
  files.add("echotoss.log", {'N', 'O', 'P', 'A', 'T', 'H', '\n'});
  InProcessRun run = run_in_process(&files, {"velorund", "-m", "-v", "echotoss.log"});
  // The tag does match an area, so the reason differs from the one for an unknown tag. The area is
  // never selected: it has no "Echotag" block, and it counts neither as failed nor as damaged.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Tag \"NOPATH\" selects no area: its *.MSG area names no directory\n"
                         "0 areas selected, 0 messages updated, 0 bases failed, 0 damaged\n");
}

TEST(MsgAreas, ADryRunListsEachRewriteByItsFileAndWritesNothing) {
  MemoryFileSystem files = board();
  const std::map<std::string, Bytes> before = disks(files);
  InProcessRun run = run_in_process(&files, {"velorund", "-m", "-n", "-l", "-v", "echotoss.log"});
  // A Squish message is named by its number and frame offset, a *.MSG message by its file name.
  // The total of 3 is one from ECHO1 and two from NETMAIL. The one left alone is 3.MSG; 2.MSG is
  // not Local and is not counted there.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Dry run: no base is written\n"
                         "\n"
                         "Echotag: ECHO1\n"
                         "Processing msg/one.sqd...\n"
                         "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> "
                         "\"16 Dec 26  08:30:04\"\n"
                         "1 message to update\n"
                         "\n"
                         "Echotag: NETMAIL\n"
                         "Processing MAIL\\NETMAIL\\...\n"
                         "  message 1.MSG: \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                         "  message 10.msg: \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                         "2 messages to update\n"
                         "\n"
                         "2 areas selected, 3 messages to update, 0 bases failed, 0 damaged, "
                         "1 left alone without a packed date\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(disks(files), before);
}

TEST(MsgAreas, AFileThatFailsAndAFileCutShortAreTheAreasTrouble) {
  MemoryFileSystem files = board();
  // 2.MSG would not be rewritten anyway, as it is not Local, but that is known only once it has
  // been read. Failing to open it is therefore still trouble for the area.
  files.entries.at("mail/netmail/2.MSG").faults = FaultPlan{.fail_at = 1};  // its open
  Bytes cut = stored(LOCAL, WRITTEN, STALE);
  // At 100 bytes the file ends before the date field at 144, so there is no text date in it to
  // compare or repair.
  cut.resize(100);
  files.add("mail/netmail/4.MSG", cut);
  InProcessRun quiet = run_in_process(&files, {"velorund", "-m", "-q", "--all"});
  // The healthy areas ECHO1 and LOCAL are silent. Within NETMAIL the work goes on past both bad
  // files, so 10.msg is still repaired and the count is 2. Without -v the file that would not open
  // is counted but not named.
  EXPECT_EQ(quiet.out,
            "Echotag: NETMAIL\n"
            "Processing MAIL\\NETMAIL\\... \n"
            "  4.MSG: damaged: 100 bytes, shorter than its 190-byte header\n"
            "failed: 1 message file not read or written, 2 messages updated\n"
            "Damaged message file: 1 shorter than the 190-byte header\n"
            "\n");
  // One area is in trouble, with a failed file and a damaged one together, and the status is -1,
  // not -2.
  EXPECT_EQ(quiet.status, -1);
  EXPECT_EQ(files.entries.at("mail/netmail/4.MSG").disk, cut);

  MemoryFileSystem again = board();
  // This board has no 4.MSG, so the expected block ends without a damage line. What -v adds is the
  // name of the failing file and the system's reason.
  again.entries.at("mail/netmail/2.MSG").faults = FaultPlan{.fail_at = 1};
  InProcessRun verbose = run_in_process(&again, {"velorund", "-m", "-v", "--all"});
  EXPECT_NE(verbose.out.find("Processing MAIL\\NETMAIL\\... \n"
                             "  2.MSG: could not open: Input/output error\n"
                             "failed: 1 message file not read or written, 2 messages updated\n"
                             "\n"),
            std::string::npos)
      << verbose.out;
}

TEST(MsgAreas, WithAnUndoFileTheLinesOfAFileFollowThoseOfTheAreasBefore) {
  MemoryFileSystem files = board();
  files.entries.at("mail/netmail/2.MSG").faults = FaultPlan{.fail_at = 1};
  InProcessRun run = run_in_process(&files, {"velorund", "-m", "-v", "-u", "first.undo", "--all"});
  // The line about 2.MSG must stand inside NETMAIL's block, after all of ECHO1's lines, even
  // though an undo file is being written. In the totals, one message file that fails makes its
  // area one failed base, while its two repaired messages still count: 1 + 2 + 0 = 3.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + ECHO1_LINES +
                         "Echotag: NETMAIL\n"
                         "Processing MAIL\\NETMAIL\\... \n"
                         "  2.MSG: could not open: Input/output error\n"
                         "failed: 1 message file not read or written, 2 messages updated\n"
                         "\n"
                         "Echotag: LOCAL\n"
                         "Processing mail/local... 0 messages updated\n"
                         "\n"
                         "To undo this run: velorund --undo first.undo\n"
                         "3 areas selected, 3 messages updated, 1 base failed, 0 damaged, "
                         "1 left alone without a packed date\n");
  EXPECT_EQ(run.status, -1);
}

TEST(MsgAreas, TheLinesOfAnAreasFilesComeInTheirOrderWithOrWithoutAnUndoFile) {
  for (bool undo : {false, true}) {
    MemoryFileSystem files = board();
    Bytes cut = stored(LOCAL, WRITTEN, STALE);
    cut.resize(100);
    files.add("mail/netmail/4.MSG", cut);
    std::vector<std::string> args = {"velorund", "-m", "-l", "-q", "--all"};
    // Inserted after the program's name, which has to stay first; the other options keep their
    // order behind it.
    if (undo) args.insert(args.begin() + 1, {"-u", "first.undo"});
    InProcessRun run = run_in_process(&files, args);
    // The damage line of 4.MSG must fall between the rewrites of 1.MSG and 10.msg, in the order of
    // the numbers, and not be gathered before or after them. 2.MSG and 3.MSG have nothing to
    // report.
    EXPECT_NE(run.out.find("Processing MAIL\\NETMAIL\\...\n"
                           "  message 1.MSG: \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                           "  4.MSG: damaged: 100 bytes, shorter than its 190-byte header\n"
                           "  message 10.msg: \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                           "2 messages updated\n"
                           "Damaged message file: 1 shorter than the 190-byte header\n"
                           "\n"),
              std::string::npos)
        << undo << "\n"
        << run.out;
  }
}

TEST(MsgAreas, BasesTakesADirectoryAsAMsgArea) {
  MemoryFileSystem files = board();
  InProcessRun run = run_in_process(&files, {"velorund", "-b", "mail/netmail/", "msg/one"});
  // The blocks follow the order of the operands, here the reverse of MAREA.DAT, and have no
  // "Echotag" line because no area record was consulted for a tag. The directory is taken without
  // -m being given.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Processing mail/netmail/... 2 messages updated\n"
                         "\n"
                         "Processing msg/one.sqd... 1 messages updated\n"
                         "\n");
  EXPECT_EQ(run.status, 0);
  std::map<std::string, Bytes> expected = repaired_board();
  // LOCAL was not named, but its message was fresh from the start, so the result is the same board
  // that a full run with -m leaves.
  EXPECT_EQ(disks(files), expected);
}

TEST(MsgAreas, ABasePathBesideADirectoryOfTheSameNameStaysASquishBase) {
  // msg/one.sqd beside a directory msg/one holding a stale message file.
  struct Case {
    const char* operand;
    const char* lines;
    const char* base_date;  // msg/one.sqd's text date after the run
    const char* file_date;  // msg/one/1.MSG's
  } cases[] = {
      {"msg/one", "Processing msg/one.sqd... 1 messages updated\n\n", FRESH, STALE},
      {"msg/one.sqd", "Processing msg/one.sqd... 1 messages updated\n\n", FRESH, STALE},
      {"msg/one/", "Processing msg/one/... 1 messages updated\n\n", STALE, FRESH},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.operand);
    MemoryFileSystem files = board();
    // Adding this file is what makes msg/one exist as a directory, so that the operand "msg/one"
    // could mean either. The trailing slash alone decides for the directory.
    files.add("msg/one/1.MSG", stored(LOCAL, WRITTEN, STALE));
    InProcessRun run = run_in_process(&files, {"velorund", "-b", c.operand});
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + c.lines);
    EXPECT_EQ(run.status, 0);
    // Both files are checked in each case, so repairing the right one and also touching the other
    // fails. For "msg/one/" the base must keep STALE while 1.MSG becomes FRESH.
    EXPECT_EQ(files.entries.at("msg/one.sqd").disk,
              build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(c.base_date), 40}}).bytes);
    EXPECT_EQ(files.entries.at("msg/one/1.MSG").disk, stored(LOCAL, WRITTEN, c.file_date));
  }
}

TEST(MsgAreas, AnUndoFilePutsEveryFileBackByteForByte) {
  MemoryFileSystem files = board();
  const std::map<std::string, Bytes> before = disks(files);
  InProcessRun run = run_in_process(&files, {"velorund", "-m", "-k", "-u", "first.undo", "--all"});
  EXPECT_EQ(run.status, 0) << run.out;
  // Checked before the undo: had the run changed nothing, the final comparison with the first
  // snapshot would pass without proving anything.
  EXPECT_EQ(disks(files), repaired_board());
  InProcessRun undo = run_in_process(&files, {"velorund", "-v", "--undo", "first.undo"});
  EXPECT_EQ(undo.status, 0) << undo.out;
  // The undo names the file by its full path, not by the spelling in MAREA.DAT. Just this one
  // file's lines are looked for; the byte comparison below covers the rest.
  EXPECT_NE(undo.out.find("Processing /bbs/mail/netmail/1.MSG...\n1 message restored\n"),
            std::string::npos)
      << undo.out;
  EXPECT_EQ(disks(files), before);
}

namespace {

// Adds nothing to ProgramTest; it gives the tests on a real directory a suite name of their own.
class MsgAreasOnDisk : public ProgramTest {};

}  // namespace

TEST_F(MsgAreasOnDisk, ARealDirectoryIsRepairedThenTakenBack) {
  namespace fs = std::filesystem;
  fs::create_directories(path("Mail/NetMail"));
  ASSERT_TRUE(write_file(path("MAREA.DAT"),
                         make_area_file({make_area_record({"NETMAIL", "mail\\netmail\\", 1})})));
  // Two files are to be repaired and two left alone: 2.MSG is not Local, and 3.msg is Local and
  // stale with a packed date that is not zero, yet is expected to stay unchanged. The checks below
  // refer to these entries by index, so their order matters.
  const std::vector<std::pair<std::string, Bytes>> messages = {
      {"Mail/NetMail/1.MSG", stored(LOCAL, WRITTEN, STALE)},
      {"Mail/NetMail/2.MSG", stored(0, WRITTEN, STALE)},
      {"Mail/NetMail/11.MSG", stored(LOCAL, WRITTEN, STALE)},
      {"Mail/NetMail/3.msg", stored(LOCAL, 0x00020002, STALE)},
  };
  for (const auto& [name, bytes] : messages) ASSERT_TRUE(write_file(path(name), bytes));
  ProgramRun listed = run_built_program("-m -k -n -l --all");
  // A real directory may return its entries in any order, so listing 1.MSG before 11.MSG does not
  // come for free.
  EXPECT_EQ(listed.out, std::string(EXPECTED_BANNER) +
                            "Dry run: no base is written\n"
                            "\n"
                            "Echotag: NETMAIL\n"
                            "Processing mail\\netmail\\...\n"
                            "  message 1.MSG: \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                            "  message 11.MSG: \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                            "2 messages to update\n"
                            "\n");
  EXPECT_EQ(listed.status, 0);
  // The dry run must leave the files as written, or the repair that follows would not start from
  // the stale state.
  for (const auto& [name, bytes] : messages) EXPECT_EQ(read_file(path(name)), bytes) << name;

  ProgramRun repaired = run_built_program("-m -k -q -u first.undo --all");
  EXPECT_EQ(repaired.status, 0) << repaired.out;
  EXPECT_EQ(read_file(path("Mail/NetMail/1.MSG")), stored(LOCAL, WRITTEN, FRESH));
  EXPECT_EQ(read_file(path("Mail/NetMail/11.MSG")), stored(LOCAL, WRITTEN, FRESH));
  EXPECT_EQ(read_file(path("Mail/NetMail/2.MSG")), messages[1].second);
  EXPECT_EQ(read_file(path("Mail/NetMail/3.msg")), messages[3].second);

  // Run without -u, so first.undo still describes the repair when the undo below needs it.
  ProgramRun second = run_built_program("-m -q --all");
  EXPECT_EQ(second.out, "");
  EXPECT_EQ(second.status, 0);

  ProgramRun undone = run_built_program("-q --undo first.undo");
  EXPECT_EQ(undone.out, "");
  EXPECT_EQ(undone.status, 0);
  // Compared with the bytes first written, so the two messages that were never repaired are
  // checked along with the two that were put back.
  for (const auto& [name, bytes] : messages) EXPECT_EQ(read_file(path(name)), bytes) << name;
}

}  // namespace velorund
