// Runs on bases named on the command line (-b, --bases): no log and no
// MAREA.DAT, each base by its path as given, in the order given, and a
// file named twice walked once; in process for the report's every line,
// and with the built program for the disk, the lock and the exit status.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/process.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"
#include "testing/three_areas.h"

namespace velorund {

namespace {

// A board whose echotoss.log and MAREA.DAT name ECHO1 (msg/one), beside
// an archive of old bases: archive/old.sqd, archive/OLD2.SQD and
// archive/ru.linux.sqd with one stale Local message each, and a directory
// archive/dir.sqd.
MemoryFileSystem board_and_archive() {
  MemoryFileSystem files;
  files.add("echotoss.log", Bytes{'E', 'C', 'H', 'O', '1', '\n'});
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"})}));
  files.add("msg/one.sqd", one_stale_message().bytes);
  files.add("archive/old.sqd", one_stale_message().bytes);
  files.add("archive/OLD2.SQD", one_stale_message().bytes);
  files.add("archive/ru.linux.sqd", one_stale_message().bytes);
  files.add("archive/dir.sqd", {})->directory = true;
  return files;
}

const std::string LISTED =
    "  message 1 (frame at 256): \"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n";

}  // namespace

TEST(Bases, EachPathOpensAsGiven) {
  // A data file as given in any case of ".sqd", a path without extension
  // with ".sqd" added; no other name of the file, and nothing else, is
  // opened: not the log, not MAREA.DAT.
  struct Case {
    std::vector<std::string> args;
    std::string out;  // after the banner
    int status;
    std::vector<std::string> opened;
  } cases[] = {
      {{"velorund", "-b", "archive/old.sqd"},
       "Processing archive/old.sqd... 1 messages updated\n\n",
       0,
       {"archive/old.sqd"}},
      {{"velorund", "-b", "archive/OLD2.SQD"},
       "Processing archive/OLD2.SQD... 1 messages updated\n\n",
       0,
       {"archive/OLD2.SQD"}},
      {{"velorund", "archive/old", "--bases"},
       "Processing archive/old.sqd... 1 messages updated\n\n",
       0,
       {"archive/old.sqd"}},
      // A dotted base path, named after its echo tag.
      {{"velorund", "-b", "archive/ru.linux"},
       "Processing archive/ru.linux.sqd... 1 messages updated\n\n",
       0,
       {"archive/ru.linux.sqd"}},
      // Not as MAREA.DAT's names are looked up: letter case and '\' are
      // the name's own.
      {{"velorund", "-b", "archive/OLD.sqd"},
       "Processing archive/OLD.sqd... could not open\n\n",
       -1,
       {"archive/OLD.sqd"}},
      {{"velorund", "-b", "msg\\one"},
       "Processing msg\\one.sqd... could not open\n\n",
       -1,
       {"msg\\one.sqd"}},
      {{"velorund", "-b", "archive/missing"},
       "Processing archive/missing.sqd... could not open\n\n",
       -1,
       {"archive/missing.sqd"}},
      {{"velorund", "-vb", "archive/missing.sqd", "archive/dir.sqd", "archive/old"},
       "Processing archive/missing.sqd... could not open: No such file or directory\n\n"
       "Processing archive/dir.sqd... could not open: Is a directory\n\n"
       "Processing archive/old.sqd... 1 messages updated\n\n"
       "3 bases selected, 1 message updated, 2 bases failed, 0 damaged\n",
       -2,
       {"archive/missing.sqd", "archive/dir.sqd", "archive/old.sqd"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = board_and_archive();
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(c.out));
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, c.status);
    std::vector<std::string> opened;
    for (const OpenRequest& open : files.opens) {
      opened.push_back(open.name);
      EXPECT_EQ(open.lookup, NAME_AS_GIVEN) << open.name;
      EXPECT_EQ(open.mode, OPEN_UPDATE) << open.name;
    }
    EXPECT_EQ(opened, c.opened);
  }
}

TEST(Bases, AFileNamedTwiceIsWalkedOnce) {
  // By the same path, by another, or as a data file and as a base path;
  // the first name walks it, and -v says each other one in its place. A
  // name that cannot be looked up is walked each time, and fails each
  // time.
  const std::vector<std::string> names = {
      "archive/old.sqd",        "msg/one", "archive/old.sqd", "./archive/old",
      "msg/../archive/old.sqd", "nowhere", "msg/one.sqd",     "nowhere"};
  const std::string WALKED =
      "Processing archive/old.sqd... 1 messages updated\n\n"
      "Processing msg/one.sqd... 1 messages updated\n\n";
  const std::string NOWHERE = "Processing nowhere.sqd... could not open\n\n";
  struct Case {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{"-b"}, banner_and(WALKED + NOWHERE + NOWHERE)},
      {{"-bv"},
       banner_and(WALKED +
                  "Base archive/old.sqd is the same file as archive/old.sqd: walked once\n\n"
                  "Base ./archive/old.sqd is the same file as archive/old.sqd: walked once\n\n"
                  "Base msg/../archive/old.sqd is the same file as archive/old.sqd: walked "
                  "once\n\n"
                  "Processing nowhere.sqd... could not open: No such file or directory\n\n"
                  "Base msg/one.sqd is the same file as msg/one.sqd: walked once\n\n"
                  "Processing nowhere.sqd... could not open: No such file or directory\n\n"
                  "4 bases selected, 2 messages updated, 2 bases failed, 0 damaged\n")},
      {{"-bqv"},
       "Processing nowhere.sqd... could not open: No such file or directory\n\n"
       "Processing nowhere.sqd... could not open: No such file or directory\n\n"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"velorund"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), names.begin(), names.end());
    SCOPED_TRACE(shown_args(args));
    MemoryFileSystem files = board_and_archive();
    InProcessRun run = run_in_process(&files, args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, -2);
    EXPECT_EQ(files.opens.size(), 4u);
    EXPECT_EQ(files.entries["archive/old.sqd"].counters.lock_tries, 1);
    EXPECT_EQ(files.entries["msg/one.sqd"].counters.lock_tries, 1);
    EXPECT_EQ(text_date_at(files.entries["archive/old.sqd"].disk, 256), FRESH_FIELD);
  }
}

TEST(Bases, TheReportAndStatusAreARunsWithoutEchotagLines) {
  // archive/old.sqd holds a stale message, msg/one.sqd one whose text date
  // names the packed moment with odd seconds, archive/OLD2.SQD is locked
  // by another program for good.
  const std::string KEPT = std::string("16 Dec 26  08:30:05") + '\0';
  struct Case {
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string one;  // msg/one.sqd's text date after the run
  } cases[] = {
      {{"velorund", "-b", "archive/old", "msg/one", "archive/OLD2.SQD", "-w0"},
       banner_and("Processing archive/old.sqd... 1 messages updated\n\n"
                  "Processing msg/one.sqd... 1 messages updated\n\n"
                  "Processing archive/OLD2.SQD... could not lock\n\n"),
       -1,
       FRESH_FIELD},
      {{"velorund", "-kvb", "archive/old", "msg/one", "archive/OLD2.SQD", "--wait=2"},
       banner_and("Processing archive/old.sqd... 1 messages updated\n\n"
                  "Processing msg/one.sqd... 0 messages updated\n\n"
                  "Processing archive/OLD2.SQD... could not lock: held by another program for "
                  "2 s\n\n"
                  "3 bases selected, 1 message updated, 1 base failed, 0 damaged, 1 kept as "
                  "agreeing\n"),
       -1,
       KEPT},
      // Quiet: only the base that needs the sysop, and with -l those with
      // rewrites.
      {{"velorund", "-qb", "archive/old", "msg/one", "archive/OLD2.SQD", "-w0"},
       "Processing archive/OLD2.SQD... could not lock\n\n",
       -1,
       FRESH_FIELD},
      {{"velorund", "-qlkb", "archive/old", "msg/one", "archive/OLD2.SQD", "-w0"},
       "Processing archive/old.sqd...\n" + LISTED + "1 messages updated\n\n" +
           "Processing archive/OLD2.SQD...\ncould not lock\n\n",
       -1,
       KEPT},
      {{"velorund", "-nlb", "msg/one"},
       banner_and("Dry run: no base is written\n\n"
                  "Processing msg/one.sqd...\n"
                  "  message 1 (frame at 256): \"16 Dec 26  08:30:05\" -> \"16 Dec 26  08:30:04\"\n"
                  "1 message to update\n\n"),
       0,
       KEPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = board_and_archive();
    files.add(
        "msg/one.sqd",
        build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 26  08:30:05"), 40}})
            .bytes);
    files.entries["archive/OLD2.SQD"].lock_held_for = LASTING;
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(text_date_at(files.entries["msg/one.sqd"].disk, 256), c.one);
  }
}

namespace {

// A scratch directory with no MAREA.DAT and no log: msg/one.sqd and
// archive/two.sqd, each holding one stale Local message.
class BasesProgram : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    base_ = build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 100}});
    write("msg/one.sqd", base_.bytes);
    write("archive/two.sqd", base_.bytes);
  }

  BuiltBase base_;
};

}  // namespace

TEST_F(BasesProgram, RepairsTheBasesNamedAndThenFindsNothingToUpdate) {
  ProgramRun run = run_built_program("-b msg/one.sqd archive/two");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Processing msg/one.sqd... 1 messages updated\n\n"
                         "Processing archive/two.sqd... 1 messages updated\n\n");
  EXPECT_EQ(run.status, 0);
  for (const char* name : {"msg/one.sqd", "archive/two.sqd"}) {
    SCOPED_TRACE(name);
    const Bytes after = read_file(path(name));
    EXPECT_EQ(text_date_at(after, base_.frames[0]), FRESH_FIELD);
    EXPECT_TRUE(only_text_fields_differ(base_.bytes, after, base_.frames));
  }
  const Bytes repaired = read_file(path("msg/one.sqd"));
  run = run_built_program("--bases msg/one.sqd archive/two -v");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Processing msg/one.sqd... 0 messages updated\n\n"
                         "Processing archive/two.sqd... 0 messages updated\n\n"
                         "2 bases selected, 0 messages updated, 0 bases failed, 0 damaged\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(path("msg/one.sqd")), repaired);
  EXPECT_FALSE(std::filesystem::exists(path("marea.dat")));
}

TEST_F(BasesProgram, ADryRunWritesNothing) {
  ProgramRun run = run_built_program("-n -l -b msg/one archive/two.sqd");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + "Dry run: no base is written\n\n" +
                         "Processing msg/one.sqd...\n" + LISTED + "1 message to update\n\n" +
                         "Processing archive/two.sqd...\n" + LISTED + "1 message to update\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(read_file(path("msg/one.sqd")), base_.bytes);
  EXPECT_EQ(read_file(path("archive/two.sqd")), base_.bytes);
}

TEST_F(BasesProgram, ALockedBaseIsWaitedFor) {
  ForeignLock lock(path("msg/one.sqd"));
  ASSERT_TRUE(lock.held());
  ProgramRun run = run_built_program("-w 0 -b msg/one archive/two");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + "Processing msg/one.sqd... could not lock\n\n" +
                         "Processing archive/two.sqd... 1 messages updated\n\n");
  EXPECT_EQ(run.status, 255);
  // (Reading the file here would drop this process's lock.)
  std::thread release([&lock] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    lock.release();
  });
  run = run_built_program("-b msg/one");
  release.join();
  EXPECT_EQ(run.out,
            std::string(EXPECTED_BANNER) + "Processing msg/one.sqd... 1 messages updated\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_GE(run.seconds, 0.5);
  EXPECT_EQ(text_date_at(read_file(path("msg/one.sqd")), base_.frames[0]), FRESH_FIELD);
}

TEST_F(BasesProgram, AFileReachedByTwoPathsIsWalkedOnce) {
  std::error_code error;
  std::filesystem::create_hard_link(path("msg/one.sqd"), path("archive/link.sqd"), error);
  if (error) GTEST_SKIP() << "no hard link here: " << error.message();
  ProgramRun run = run_built_program("-v -b msg/one.sqd ./msg/one archive/link.sqd archive/two");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) +
                         "Processing msg/one.sqd... 1 messages updated\n\n"
                         "Base ./msg/one.sqd is the same file as msg/one.sqd: walked once\n\n"
                         "Base archive/link.sqd is the same file as msg/one.sqd: walked once\n\n"
                         "Processing archive/two.sqd... 1 messages updated\n\n"
                         "2 bases selected, 2 messages updated, 0 bases failed, 0 damaged\n");
  EXPECT_EQ(run.status, 0);
}

TEST_F(BasesProgram, AnIndexFileIsAWrongCommandLine) {
  write("archive/two.sqi", Bytes(24, 0));
  SplitRun run = run_built_program_split({"-b", "msg/one.sqd", "archive/two.sqi"});
  EXPECT_EQ(without_cr(run.out),
            std::string(EXPECTED_BANNER) + "Syntax: " + program() + " --bases BASE...\n");
  EXPECT_EQ(without_cr(run.errors),
            "velorund: archive/two.sqi is not a Squish data file (.sqd)\n"
            "Try 'velorund --help' for more information.\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(read_file(path("msg/one.sqd")), base_.bytes);
}

}  // namespace velorund
