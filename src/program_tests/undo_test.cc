// Whole runs with an undo file (-u) and its undo (--undo), in process, on
// the in-memory BBS.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_inputs.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"
#include "testing/three_areas.h"

namespace velorund {
namespace {

const char* const BASES[] = {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"};

// The lines a run of three_areas() records after its first, which names
// the time: one batch of the three bases, one commit.
const std::string RECORDED =
    "base 0 3 /bbs/msg/one.sqd 7d5bd0de\n"
    "rewrite 502 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 3babd90b\n"
    "base 0 4 /bbs/msg/two.sqd c1483b53\n"
    "rewrite 502 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 3babd90b\n"
    "base 0 5 /bbs/msg/three.sqd 5e7436ba\n"
    "rewrite 502 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 3babd90b\n"
    "commit 3 1056271e\n"
    "run-complete 7bf214a1\n";

// The same run as 0.8 recorded it, in version 1: a batch for each base.
const std::string RECORDED_1 =
    "velorund-undo 1 velorund 0.8.0 2026-12-31T20:44:09Z /bbs b5107d1c\n"
    "base 0 3 /bbs/msg/one.sqd 7d5bd0de\n"
    "rewrite 502 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 3babd90b\n"
    "commit 1 f16d57e9\n"
    "base-done 1 a1987bfd\n"
    "base 0 4 /bbs/msg/two.sqd c1483b53\n"
    "rewrite 502 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 3babd90b\n"
    "commit 1 f16d57e9\n"
    "base-done 1 a1987bfd\n"
    "base 0 5 /bbs/msg/three.sqd 5e7436ba\n"
    "rewrite 502 313620446563203132362030383a33303a303400 "
    "313620446563203236202030383a33303a303400 3babd90b\n"
    "commit 1 f16d57e9\n"
    "base-done 1 a1987bfd\n"
    "run-complete 7bf214a1\n";

const std::string HINT = "To undo this run: velorund --undo first.undo\n";

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes of each base of `files`, by name.
std::map<std::string, Bytes> bases_of(const MemoryFileSystem& files) {
  std::map<std::string, Bytes> bases;
  for (const char* name : BASES) {
    auto it = files.entries.find(name);
    if (it != files.entries.end()) bases[name] = it->second.disk;
  }
  return bases;
}

// The undo file `name` of `files` after its first line.
std::string after_first_line(const MemoryFileSystem& files, const std::string& name) {
  std::string text = text_of(files.entries.at(name).disk);
  return text.substr(text.find('\n') + 1);
}

std::string restored(const char* base, const std::string& result) {
  return std::string("Processing /bbs/") + base + "... " + result + "\n\n";
}

// The same, with -v: the result on a line of its own.
std::string restored_listed(const char* base, const std::string& result) {
  return std::string("Processing /bbs/") + base + "...\n" + result + "\n\n";
}

TEST(UndoFile, ARunRecordsEachRewriteAndItsUndoPutsTheOldBytesBack) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);

  InProcessRun run = run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and(ONE + TWO + THREE + HINT));
  EXPECT_EQ(run.status, 0);
  std::string text = text_of(files.entries.at("first.undo").disk);
  std::string first = text.substr(0, text.find('\n') + 1);
  // "velorund-undo 2 velorund VERSION YYYY-MM-DDTHH:MM:SSZ /bbs CRC"
  EXPECT_EQ(first.rfind("velorund-undo 2 velorund " VELORUND_VERSION " 20", 0), 0u) << first;
  EXPECT_EQ(first.substr(first.size() - 15, 6), " /bbs ") << first;
  EXPECT_EQ(after_first_line(files, "first.undo"), RECORDED);
  EXPECT_NE(bases_of(files), before);

  InProcessRun undo = run_in_process(&files, {"velorund", "--undo", "first.undo"});
  EXPECT_EQ(undo.out, banner_and(restored("msg/one.sqd", "1 message restored") +
                                 restored("msg/two.sqd", "1 message restored") +
                                 restored("msg/three.sqd", "1 message restored")));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(bases_of(files), before);

  // An undo records nothing: again, it finds every field put back.
  InProcessRun again = run_in_process(&files, {"velorund", "-v", "--undo", "first.undo"});
  EXPECT_EQ(again.out,
            banner_and(restored_listed("msg/one.sqd", "0 messages restored, 1 already restored") +
                       restored_listed("msg/two.sqd", "0 messages restored, 1 already restored") +
                       restored_listed("msg/three.sqd", "0 messages restored, 1 already restored") +
                       "3 bases in the undo file, 0 messages restored, 3 already restored, "
                       "0 changed since, 0 bases failed\n"));
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(bases_of(files), before);
}

TEST(UndoFile, WithBasesNamedAndQuietTheRunRecordsAsWell) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  InProcessRun run = run_in_process(&files, {"velorund", "-q", "-b", "-u", "first.undo",
                                             "msg/one.sqd", "msg/two.sqd", "msg/three.sqd"});
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_first_line(files, "first.undo"), RECORDED);
  InProcessRun undo = run_in_process(&files, {"velorund", "-q", "--undo", "first.undo"});
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(bases_of(files), before);
}

// A file 0.8 wrote is taken back as well.
TEST(UndoFile, AnUndoFileOfVersion1IsTakenBack) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  ASSERT_EQ(run_in_process(&files, {"velorund", "echotoss.log"}).status, 0);
  ASSERT_NE(bases_of(files), before);
  files.add("old.undo", Bytes(RECORDED_1.begin(), RECORDED_1.end()));
  InProcessRun undo = run_in_process(&files, {"velorund", "--undo", "old.undo"});
  EXPECT_EQ(undo.out, banner_and(restored("msg/one.sqd", "1 message restored") +
                                 restored("msg/two.sqd", "1 message restored") +
                                 restored("msg/three.sqd", "1 message restored")));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(bases_of(files), before);
}

TEST(UndoFile, ARunWithoutRewritesRecordsItsEnd) {
  MemoryFileSystem files = three_areas();
  ASSERT_EQ(run_in_process(&files, {"velorund", "echotoss.log"}).status, 0);
  InProcessRun run = run_in_process(&files, {"velorund", "-u", "second.undo", "echotoss.log"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(after_first_line(files, "second.undo"), "run-complete 7bf214a1\n");
  // The header's, then the run-complete line's.
  EXPECT_EQ(files.entries.at("second.undo").counters.syncs, 2);
  EXPECT_EQ(files.directory_syncs, 1);
}

// The header is written and synced when the file is made, and the
// directory with it, before any base is opened. The rewrites of every base
// go into one batch, its bases pending, open and locked: one append and one
// sync of the undo file before any field is written; then the fields, each
// base released after its own.
TEST(UndoFile, OneSyncCoversTheBatchOfEveryBaseBeforeAFieldIsWritten) {
  MemoryFileSystem files = three_areas();
  ASSERT_EQ(run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"}).status, 0);
  std::vector<std::string> steps;
  const char* const NAMES[] = {"open",   "read", "write",  "close",         "sync",
                               "create", "lock", "unlock", "sync directory"};
  for (const MachineStep& step : files.steps) {
    if (step.operation != OPERATION_READ &&
        (step.name == "first.undo" || step.name.rfind("msg/", 0) == 0)) {
      steps.push_back(std::string(NAMES[step.operation]) + " " + step.name);
    }
  }
  EXPECT_EQ(steps, (std::vector<std::string>{
                       "create first.undo",         "write first.undo",     "sync first.undo",
                       "sync directory first.undo", "open msg/one.sqd",     "lock msg/one.sqd",
                       "open msg/two.sqd",          "lock msg/two.sqd",     "open msg/three.sqd",
                       "lock msg/three.sqd",        "write first.undo",     "sync first.undo",
                       "write msg/one.sqd",         "unlock msg/one.sqd",   "close msg/one.sqd",
                       "write msg/two.sqd",         "unlock msg/two.sqd",   "close msg/two.sqd",
                       "write msg/three.sqd",       "unlock msg/three.sqd", "close msg/three.sqd",
                       "write first.undo",          "sync first.undo",      "close first.undo"}));
}

TEST(UndoFile, AWrongLineWithAnUndoFileTouchesNothing) {
  struct Case {
    std::vector<std::string> args;
    const char* usage;  // the form's, after "Syntax: velorund "
    const char* why;
  } cases[] = {
      {{"velorund", "-n", "-u", "first.undo", "echotoss.log"},
       "echotoss.log",
       "velorund: a dry run writes no undo file: -u takes no -n\n"},
      {{"velorund", "--undo", "first.undo", "echotoss.log"},
       "--undo FILE",
       "velorund: --undo takes no 'echotoss.log': only -n, -v, -q and -w\n"},
      {{"velorund", "-a", "-u"}, "echotoss.log", "velorund: -u needs a file name\n"},
      {{"velorund", "-nu", "first.undo", "-b", "msg/one"},
       "--bases BASE...",
       "velorund: a dry run writes no undo file: -u takes no -n\n"},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files = three_areas();
    const std::map<std::string, Bytes> before = bases_of(files);
    InProcessRun run = run_in_process(&files, c.args);
    EXPECT_EQ(run.out, banner_and(std::string("Syntax: velorund ") + c.usage + "\n")) << c.why;
    EXPECT_EQ(run.errors, std::string(c.why) + "Try 'velorund --help' for more information.\n");
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(files.entries.count("first.undo"), 0u);
    EXPECT_TRUE(files.opens.empty());
    EXPECT_EQ(bases_of(files), before);
  }
}

// A base with more rewrites than a batch holds: a commit line and a sync
// for each batch of 4,096.
TEST(UndoFile, ABatchHoldsAtMost4096Rewrites) {
  MemoryFileSystem files;
  std::vector<MessageSpec> messages(4100, MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 0});
  const Bytes before = build_squish_base(messages).bytes;
  files.add("msg/big.sqd", before);
  InProcessRun run = run_in_process(&files, {"velorund", "-u", "big.undo", "-b", "msg/big.sqd"});
  EXPECT_EQ(run.out, banner_and("Processing msg/big.sqd... 4100 messages updated\n\n"
                                "To undo this run: velorund --undo big.undo\n"));
  std::string text = text_of(files.entries.at("big.undo").disk);
  EXPECT_NE(text.find("\ncommit 4096 "), std::string::npos);
  EXPECT_NE(text.find("\ncommit 4 "), std::string::npos);
  // The base is named once, before its first batch.
  EXPECT_EQ(text.find("\nbase "), text.rfind("\nbase "));
  // The header, two batches and the run's end.
  EXPECT_EQ(files.entries.at("big.undo").counters.syncs, 4);
  InProcessRun undo = run_in_process(&files, {"velorund", "--undo", "big.undo"});
  EXPECT_EQ(undo.out, banner_and(restored("msg/big.sqd", "4100 messages restored")));
  EXPECT_EQ(files.entries.at("msg/big.sqd").disk, before);
}

// The batch that cannot be recorded is not written, nor any base in it:
// the rest of the big base's rewrites and the next base's. The batch
// before it was, and is taken back.
TEST(UndoFile, ASecondBatchThatCannotBeRecordedIsNotWritten) {
  MemoryFileSystem files;
  std::vector<MessageSpec> messages(4100, MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 0});
  const Bytes before = build_squish_base(messages).bytes;
  files.add("msg/big.sqd", before);
  files.add("msg/next.sqd", one_stale_message().bytes);
  // The header's write, the first batch's, then the second batch's.
  files.create_faults.fail_kind = OPERATION_WRITE;
  files.create_faults.fail_at = 3;
  InProcessRun run =
      run_in_process(&files, {"velorund", "-u", "big.undo", "-b", "msg/big.sqd", "msg/next.sqd"});
  EXPECT_EQ(run.out, banner_and("Processing msg/big.sqd... failed: could not write the undo "
                                "file: Input/output error, 4096 messages updated before it\n\n"
                                "Processing msg/next.sqd... failed: could not write the undo "
                                "file: Input/output error, 0 messages updated before it\n\n"
                                "Run stopped: 0 bases not reached\n"
                                "To undo this run: velorund --undo big.undo\n"));
  EXPECT_EQ(run.status, -3);
  EXPECT_EQ(files.entries.at("msg/next.sqd").disk, one_stale_message().bytes);
  files.create_faults = FaultPlan{};
  InProcessRun undo = run_in_process(&files, {"velorund", "--undo", "big.undo"});
  EXPECT_EQ(undo.out, banner_and(restored("msg/big.sqd", "4096 messages restored")));
  EXPECT_EQ(files.entries.at("msg/big.sqd").disk, before);
}

// A batch that cannot be recorded in the middle of a walk stops the run
// there: the areas after it are not reached, and the run says how many.
TEST(UndoFile, ARunStoppedInAWalkSaysWhatItDidNotReach) {
  MemoryFileSystem files = three_areas();
  std::vector<MessageSpec> messages(4100, MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 0});
  files.add("msg/one.sqd", build_squish_base(messages).bytes);
  const std::map<std::string, Bytes> before = bases_of(files);
  // The header's write, then the first batch's.
  files.create_faults.fail_kind = OPERATION_WRITE;
  files.create_faults.fail_at = 2;
  for (bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "-v" : "without -v");
    MemoryFileSystem run_files = files;
    std::vector<std::string> args = {"velorund", "-u", "first.undo", "echotoss.log"};
    if (verbose) args.insert(args.begin() + 1, "-v");
    InProcessRun run = run_in_process(&run_files, args);
    std::string said =
        "Echotag: ECHO1\nProcessing msg/one.sqd... failed: could not write the undo file: "
        "Input/output error, 0 messages updated before it\n\n"
        "Run stopped: 2 areas not reached\n" +
        HINT;
    if (verbose) {
      said += "3 areas selected, 0 messages updated, 1 base failed, 0 damaged, 2 not reached\n";
    }
    EXPECT_EQ(run.out, banner_and(said));
    EXPECT_EQ(run.status, -2);
    EXPECT_EQ(bases_of(run_files), before);
    for (const OpenRequest& open : run_files.opens) {
      EXPECT_EQ(open.name.find("msg/t"), std::string::npos) << open.name;
    }
  }
}

// A walk that ends in damage, or with a read that failed, has what it
// gathered recorded and written, as without an undo file.
TEST(UndoFile, AWalkThatEndsEarlyHasItsBatchRecordedFirst) {
  for (const DamagedBase& damaged : damaged_bases()) {
    if (damaged.updated == 0) continue;
    SCOPED_TRACE(damaged.name);
    MemoryFileSystem plain;
    plain.add("msg/echo.sqd", damaged.base.bytes);
    InProcessRun expected = run_in_process(&plain, {"velorund", "-b", "msg/echo.sqd"});
    MemoryFileSystem files;
    files.add("msg/echo.sqd", damaged.base.bytes);
    InProcessRun run =
        run_in_process(&files, {"velorund", "-u", "echo.undo", "-b", "msg/echo.sqd"});
    EXPECT_EQ(run.out, expected.out.substr(0, expected.out.size()) +
                           "To undo this run: velorund --undo echo.undo\n");
    EXPECT_EQ(run.status, expected.status);
    EXPECT_EQ(files.entries.at("msg/echo.sqd").disk, plain.entries.at("msg/echo.sqd").disk);
    ASSERT_EQ(run_in_process(&files, {"velorund", "-q", "--undo", "echo.undo"}).status, 0);
    EXPECT_EQ(files.entries.at("msg/echo.sqd").disk, damaged.base.bytes);
  }
}

TEST(UndoFile, NeedsToKnowTheCurrentDirectory) {
  MemoryFileSystem files = three_areas();
  files.directory = "";
  const std::map<std::string, Bytes> before = bases_of(files);
  InProcessRun run = run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"});
  EXPECT_EQ(run.out, banner_and("Could not create the undo file first.undo: the current "
                                "directory is not known\n"));
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(files.entries.count("first.undo"), 0u);
  EXPECT_EQ(bases_of(files), before);
}

TEST(UndoFile, AnUndoFileThatExistsIsNeverReused) {
  MemoryFileSystem files = three_areas();
  files.add("first.undo", {'o', 'l', 'd'});
  const std::map<std::string, Bytes> before = bases_of(files);
  InProcessRun run = run_in_process(&files, {"velorund", "-q", "-u", "first.undo", "echotoss.log"});
  EXPECT_EQ(run.out, "Could not create the undo file first.undo: File exists\n");
  EXPECT_EQ(run.status, -1);
  EXPECT_EQ(bases_of(files), before);
  EXPECT_EQ(text_of(files.entries.at("first.undo").disk), "old");
  for (const OpenRequest& open : files.opens) EXPECT_EQ(open.name.find("msg/"), std::string::npos);
}

// What a run does when its undo file cannot be written: no base of the
// batch is written, each fails, and the run stops.
TEST(UndoFile, AFailedAppendOrSyncStopsTheRunBeforeItsFieldsAreWritten) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem*)> fault;
    const char* reason;
  };
  const Case cases[] = {
      {"disk full", [](MemoryFileSystem* files) { files->create_faults.length_limit = 100; },
       "No space left on device"},
      {"sync fails",
       [](MemoryFileSystem* files) {
         files->create_faults.fail_kind = OPERATION_SYNC;
         files->create_faults.fail_at = 2;  // the header's sync is the first
       },
       "Input/output error"},
  };
  for (const Case& c : cases) {
    for (bool quiet : {false, true}) {
      MemoryFileSystem files = three_areas();
      const std::map<std::string, Bytes> before = bases_of(files);
      c.fault(&files);
      std::vector<std::string> args = {"velorund", "-u", "first.undo", "echotoss.log"};
      if (quiet) args.insert(args.begin() + 1, "-q");
      InProcessRun run = run_in_process(&files, args);
      std::string failed;
      for (const char* area : {"ECHO1 msg/one", "ECHO2 msg/two", "ECHO3 msg/three"}) {
        const char* space = std::strchr(area, ' ');
        std::string tag(area, static_cast<size_t>(space - area));
        failed += "Echotag: " + tag + "\nProcessing " + (space + 1) +
                  ".sqd... failed: could not write the undo file: " + c.reason +
                  ", 0 messages updated before it\n\n";
      }
      failed += "Run stopped: 0 areas not reached\n";
      EXPECT_EQ(run.out, quiet ? failed : banner_and(failed + HINT)) << c.name;
      EXPECT_EQ(run.status, -4) << c.name;
      EXPECT_EQ(bases_of(files), before) << c.name;
    }
  }
}

// The undo file names each base by its file's identity: a base whose
// identity cannot be asked is not written, the bases pending before it
// are, and the run stops there.
TEST(UndoFile, ABaseWhoseIdentityCannotBeToldIsNotWritten) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  MemoryEntry& two = files.entries.at("msg/two.sqd");
  two.faults.fail_kind = OPERATION_IDENTIFY;
  two.faults.fail_at = 1;
  two.faults.fail_count = LASTING;
  InProcessRun run = run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"});
  EXPECT_EQ(run.out,
            banner_and(ONE +
                       "Echotag: ECHO2\nProcessing msg/two.sqd... failed: could not write the undo "
                       "file: Input/output error, 0 messages updated before it\n\n"
                       "Run stopped: 1 area not reached\n" +
                       HINT));
  EXPECT_EQ(run.status, -2);
  EXPECT_EQ(files.entries.at("msg/two.sqd").disk, before.at("msg/two.sqd"));
  EXPECT_EQ(files.entries.at("msg/three.sqd").disk, before.at("msg/three.sqd"));
  files.entries.at("msg/two.sqd").faults = FaultPlan{};
  ASSERT_EQ(run_in_process(&files, {"velorund", "-q", "--undo", "first.undo"}).status, 0);
  EXPECT_EQ(bases_of(files), before);
}

// A base named twice is counted once, walked or not reached.
TEST(UndoFile, AStoppedRunCountsABaseNamedTwiceOnce) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  files.create_faults.fail_kind = OPERATION_SYNC;
  files.create_faults.fail_at = 2;  // the header's sync is the first
  InProcessRun run = run_in_process(&files, {"velorund", "-v", "-u", "first.undo", "-b", "msg/one",
                                             "msg/one", "msg/two", "msg/two"});
  EXPECT_EQ(run.out, banner_and("Processing msg/one.sqd... failed: could not write the undo file: "
                                "Input/output error, 0 messages updated before it\n\n"
                                "Run stopped: 1 base not reached\n" +
                                HINT +
                                "2 bases selected, 0 messages updated, 1 base failed, 0 damaged, "
                                "1 not reached\n"));
  EXPECT_EQ(run.status, -2);
  EXPECT_EQ(bases_of(files), before);
}

// The undo of a run on a board that changed since.
TEST(UndoFile, AnUndoLeavesAloneWhatChangedSinceTheRun) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  ASSERT_EQ(run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"}).status, 0);
  // msg/two.sqd packed since: another file by the same name, its text
  // date the run's. In msg/three.sqd another program rewrote the text.
  const Bytes two_now = files.entries.at("msg/two.sqd").disk;
  files.add("msg/two.sqd", two_now);
  Bytes& three = files.entries.at("msg/three.sqd").disk;
  std::memcpy(three.data() + 502, "17 Dec 26  09:00:00", 19);
  const Bytes three_now = three;

  InProcessRun undo = run_in_process(&files, {"velorund", "-v", "--undo", "first.undo"});
  EXPECT_EQ(undo.out,
            banner_and(restored_listed("msg/one.sqd", "1 message restored") +
                       restored_listed("msg/two.sqd", "replaced since the run, left alone") +
                       "Processing /bbs/msg/three.sqd...\n"
                       "  message (frame at 256): holds \"17 Dec 26  09:00:00\", recorded "
                       "\"16 Dec 126 08:30:04\" -> \"16 Dec 26  08:30:04\"\n"
                       "0 messages restored, 1 changed since and left alone\n\n"
                       "3 bases in the undo file, 1 message restored, 0 already restored, "
                       "1 changed since, 1 base failed\n"));
  EXPECT_EQ(undo.status, -2);
  EXPECT_EQ(files.entries.at("msg/one.sqd").disk, before.at("msg/one.sqd"));
  EXPECT_EQ(files.entries.at("msg/two.sqd").disk, two_now);
  EXPECT_EQ(files.entries.at("msg/three.sqd").disk, three_now);
}

// A base whose open file the system cannot identify is not known to be
// the run's: the undo fails it with the system's reason, writes nothing
// to it and goes on.
TEST(UndoFile, AnUndoThatCannotIdentifyABaseFailsItWithTheReason) {
  struct Case {
    const char* option;
    std::string out;
  } cases[] = {
      {"-q", restored("msg/two.sqd",
                      "failed: could not identify the file, 0 messages restored before it")},
      {"--undo", banner_and(restored("msg/one.sqd", "1 message restored") +
                            restored("msg/two.sqd",
                                     "failed: could not identify the file, 0 messages restored "
                                     "before it") +
                            restored("msg/three.sqd", "1 message restored"))},
      {"-v", banner_and(restored_listed("msg/one.sqd", "1 message restored") +
                        restored_listed("msg/two.sqd",
                                        "failed: could not identify the file, 0 messages restored "
                                        "before it: Input/output error") +
                        restored_listed("msg/three.sqd", "1 message restored") +
                        "3 bases in the undo file, 2 messages restored, 0 already restored, "
                        "0 changed since, 1 base failed\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    MemoryFileSystem files = three_areas();
    const std::map<std::string, Bytes> before = bases_of(files);
    ASSERT_EQ(run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"}).status, 0);
    MemoryEntry& two = files.entries.at("msg/two.sqd");
    const Bytes two_after_run = two.disk;
    two.counters = FileCounters{};
    two.faults.fail_kind = OPERATION_IDENTIFY;
    two.faults.fail_at = 1;
    two.faults.fail_count = LASTING;
    std::vector<std::string> args = {"velorund", "--undo", "first.undo"};
    if (std::string(c.option) != "--undo") args.insert(args.begin() + 1, c.option);
    InProcessRun undo = run_in_process(&files, args);
    EXPECT_EQ(undo.out, c.out);
    EXPECT_EQ(undo.status, -1);
    EXPECT_EQ(two.counters.identify_asks, 1);
    EXPECT_EQ(two.counters.writes, 0);
    EXPECT_EQ(two.disk, two_after_run);
    EXPECT_EQ(files.entries.at("msg/one.sqd").disk, before.at("msg/one.sqd"));
    EXPECT_EQ(files.entries.at("msg/three.sqd").disk, before.at("msg/three.sqd"));
  }
}

TEST(UndoFile, ADryRunUndoWritesNothing) {
  MemoryFileSystem files = three_areas();
  ASSERT_EQ(run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"}).status, 0);
  const std::map<std::string, Bytes> after_run = bases_of(files);
  InProcessRun undo = run_in_process(&files, {"velorund", "-n", "--undo", "first.undo"});
  EXPECT_EQ(undo.out, banner_and("Dry run: no base is written\n\n" +
                                 restored("msg/one.sqd", "1 message to restore") +
                                 restored("msg/two.sqd", "1 message to restore") +
                                 restored("msg/three.sqd", "1 message to restore")));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(bases_of(files), after_run);
}

// The undo file as a crash, another program or a sysop can leave it.
TEST(UndoFile, AnUndoFileIsCheckedWholeBeforeAnyBaseIsTouched) {
  struct Case {
    const char* name;
    std::function<void(Bytes*)> change;
    std::string out;  // after the banner
    int status;
    bool restores;
  };
  const std::string all_restored = restored_listed("msg/one.sqd", "1 message restored") +
                                   restored_listed("msg/two.sqd", "1 message restored") +
                                   restored_listed("msg/three.sqd", "1 message restored");
  const Case cases[] = {
      {"as written", [](Bytes*) {}, all_restored, 0, true},
      {"its last line torn", [](Bytes* undo) { undo->resize(undo->size() - 5); },
       "Undo file first.undo: 1 line after its last commit ignored, never synced\n\n" +
           all_restored,
       0, true},
      {"a tail of zeros", [](Bytes* undo) { undo->resize(undo->size() + 4096, 0); },
       "Undo file first.undo: 1 line after its last commit ignored, never synced\n\n" +
           all_restored,
       0, true},
      {"a whole batch never committed",
       [](Bytes* undo) {
         std::string tail =
             "base 0 3 /bbs/msg/one.sqd 7d5bd0de\n"
             "rewrite 502 313620446563203132362030383a33303a303400 "
             "313620446563203236202030383a33303a303400 3babd90b\n";
         undo->insert(undo->end(), tail.begin(), tail.end());
       },
       "Undo file first.undo: 2 lines after its last commit ignored, never synced\n\n" +
           all_restored,
       0, true},
      {"a rewrite line changed",
       [](Bytes* undo) {
         std::string text(undo->begin(), undo->end());
         (*undo)[text.find("rewrite 502") + 8] = '6';
       },
       "Undo file first.undo is damaged at line 3\n", -1, false},
      {"its header changed", [](Bytes* undo) { (*undo)[0] = 'V'; },
       "Undo file first.undo is not an undo file\n", -1, false},
  };
  for (const Case& c : cases) {
    MemoryFileSystem files = three_areas();
    const std::map<std::string, Bytes> before = bases_of(files);
    ASSERT_EQ(run_in_process(&files, {"velorund", "-u", "first.undo", "echotoss.log"}).status, 0);
    const std::map<std::string, Bytes> after_run = bases_of(files);
    c.change(&files.entries.at("first.undo").disk);
    files.opens.clear();
    InProcessRun undo = run_in_process(&files, {"velorund", "-v", "--undo", "first.undo"});
    std::string summary = c.restores ? "3 bases in the undo file, 3 messages restored, 0 already "
                                       "restored, 0 changed since, 0 bases failed\n"
                                     : "";
    EXPECT_EQ(undo.out, banner_and(c.out + summary)) << c.name;
    EXPECT_EQ(undo.status, c.status) << c.name;
    EXPECT_EQ(bases_of(files), c.restores ? before : after_run) << c.name;
    if (!c.restores) {
      EXPECT_EQ(files.opens.size(), 1u) << c.name;
    }
  }
}

TEST(UndoFile, AnUndoFileThatCannotBeOpenedIsSaid) {
  MemoryFileSystem files = three_areas();
  InProcessRun undo = run_in_process(&files, {"velorund", "--undo", "none.undo"});
  EXPECT_EQ(undo.out,
            banner_and("Could not open the undo file none.undo: No such file or directory\n"));
  EXPECT_EQ(undo.status, -1);
}

// A file named by mistake is refused before any base is opened; a run
// stopped before its first batch leaves a header alone: nothing to undo.
TEST(UndoFile, AFileThatIsNoUndoFileIsRefused) {
  struct Case {
    const char* name;
    const char* out;  // after the banner
    int status;
  } cases[] = {
      {"echotoss.log", "Undo file echotoss.log is not an undo file\n", -1},
      {"MAREA.DAT", "Undo file MAREA.DAT is not an undo file\n", -1},
      {"msg/one.sqd", "Undo file msg/one.sqd is not an undo file\n", -1},
      {"empty.undo", "Undo file empty.undo is not an undo file\n", -1},
      {"header.undo",
       "0 bases in the undo file, 0 messages restored, 0 already restored, "
       "0 changed since, 0 bases failed\n",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    files.add("empty.undo", {});
    const std::string header =
        "velorund-undo 1 velorund 0.8.0 2026-12-31T20:44:09Z /bbs b5107d1c\n";
    files.add("header.undo", Bytes(header.begin(), header.end()));
    const std::map<std::string, Bytes> before = bases_of(files);
    InProcessRun undo = run_in_process(&files, {"velorund", "-v", "--undo", c.name});
    EXPECT_EQ(undo.out, banner_and(c.out));
    EXPECT_EQ(undo.status, c.status);
    ASSERT_EQ(files.opens.size(), 1u);
    EXPECT_EQ(files.opens[0].name, c.name);
    EXPECT_EQ(bases_of(files), before);
  }
}

// Which of the sectors a file's writes since its last sync touched a
// CRASH_KEEPS_SECTOR_SET outcome keeps as written, by their place among
// them: the bit mask is made for each file from what it touched.
enum SectorPick {
  PICK_AS_GIVEN,  // the outcome's own mask, or another kind of outcome
  PICK_FIRST,
  PICK_MIDDLE,
  PICK_LAST,
  PICK_ALL_BUT_LAST,
  PICK_ALL_BUT_MIDDLE,
};

// What a disk holds of a file after a crash: the outcome, and for
// CRASH_KEEPS_SECTOR_SET which sectors it keeps as written.
struct CrashKeep {
  CrashOutcome outcome;
  SectorPick pick = PICK_AS_GIVEN;
};

// What a disk holds of each file after a crash, as a test chooses it for
// the undo file and for the bases apart.
struct CrashCase {
  CrashKeep undo_file;
  CrashKeep bases;
};

std::vector<CrashCase> crash_cases() {
  std::vector<CrashKeep> undo_keeps = {
      {{CRASH_KEEPS_NONE, 0, false}},
      {{CRASH_KEEPS_NONE, 0, true}},
      {{CRASH_KEEPS_ALL, 0, true}},
      {{CRASH_KEEPS_FIRST, 1, true}},
      {{CRASH_TEARS_LAST, 30, true}},
      {{CRASH_ZEROES_GROWTH, 0, true}},
      {{CRASH_ZEROES_GROWTH, 0, false}},
      // A disk writes back the sectors of a file in any order: the last
      // one touched new and the ones before it not, and the like.
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_LAST},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, false}, PICK_LAST},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_FIRST},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, false}, PICK_FIRST},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_MIDDLE},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_ALL_BUT_LAST},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_ALL_BUT_MIDDLE},
  };
  for (size_t seed = 1; seed <= 4; ++seed) {
    undo_keeps.push_back({{CRASH_KEEPS_SECTORS, seed, true}});
  }
  const CrashKeep base_keeps[] = {
      {{CRASH_KEEPS_NONE, 0, true}},
      {{CRASH_KEEPS_ALL, 0, true}},
      {{CRASH_TEARS_LAST, 9, true}},
      // The field at 502 straddles the first two sectors: the first new
      // alone keeps part of the new text and part of the old.
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_FIRST},
      {{CRASH_KEEPS_SECTOR_SET, 0, true, 0, true}, PICK_LAST},
      {{CRASH_KEEPS_SECTORS, 1, true}},
      {{CRASH_KEEPS_SECTORS, 2, true}},
  };
  std::vector<CrashCase> cases;
  for (const CrashKeep& undo : undo_keeps) {
    for (const CrashKeep& base : base_keeps) cases.push_back(CrashCase{undo, base});
  }
  return cases;
}

// How many sectors (CRASH_SECTOR) the writes to `entry` since its last
// sync touched.
size_t touched_sectors(const MemoryEntry& entry) {
  std::vector<bool> touched;
  for (const UnsyncedWrite& write : entry.unsynced) {
    if (write.bytes.empty()) continue;
    size_t last = static_cast<size_t>((write.offset + write.bytes.size() - 1) / CRASH_SECTOR);
    if (touched.size() <= last) touched.resize(last + 1, false);
    for (size_t sector = static_cast<size_t>(write.offset / CRASH_SECTOR); sector <= last;
         ++sector) {
      touched[sector] = true;
    }
  }
  return static_cast<size_t>(std::count(touched.begin(), touched.end(), true));
}

// The outcome `keep` makes for `entry` as the crash left it.
CrashOutcome outcome_for(const CrashKeep& keep, const MemoryEntry& entry) {
  CrashOutcome outcome = keep.outcome;
  size_t touched = touched_sectors(entry);
  if (keep.pick == PICK_AS_GIVEN || touched == 0) return outcome;
  size_t last = std::min<size_t>(touched, 64) - 1;
  switch (keep.pick) {
    case PICK_AS_GIVEN:
      break;
    case PICK_FIRST:
      outcome.new_sectors = 1;
      break;
    case PICK_MIDDLE:
      outcome.new_sectors = uint64_t{1} << (last / 2);
      break;
    case PICK_LAST:
      outcome.new_sectors = uint64_t{1} << last;
      break;
    case PICK_ALL_BUT_LAST:
      outcome.new_sectors = (uint64_t{1} << last) - 1;
      break;
    case PICK_ALL_BUT_MIDDLE:
      outcome.new_sectors = ~(uint64_t{1} << (last / 2));
      break;
  }
  return outcome;
}

std::string shown_keep(const CrashKeep& keep) {
  const char* const PICKS[] = {"",      " first",        " middle",
                               " last", " all but last", " all but the middle"};
  return std::to_string(keep.outcome.keeps) + " " + std::to_string(keep.outcome.count) +
         (keep.outcome.written_length ? " length as written" : "") + PICKS[keep.pick];
}

// A board of three bases with stale dates, one of them with two, another
// with twelve, so that the one batch of the three spans four sectors of
// the undo file: a run with -u crashed at each of its operations in turn,
// then, on what the disk kept, --undo. Every base is then as it was
// before the run.
TEST(UndoFile, AnUndoAfterACrashAtAnyPointPutsEveryBaseBack) {
  MemoryFileSystem board = three_areas();
  board.add("msg/two.sqd",
            build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40},
                               MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 126 08:30:05"), 60}})
                .bytes);
  std::vector<MessageSpec> twelve;
  for (int i = 0; i < 12; ++i) {
    twelve.push_back(MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), i % 2 == 0 ? 40u : 300u});
  }
  board.add("msg/three.sqd", build_squish_base(twelve).bytes);
  const std::map<std::string, Bytes> before = bases_of(board);

  MemoryFileSystem whole = board;
  ASSERT_EQ(run_in_process(&whole, {"velorund", "-u", "first.undo", "echotoss.log"}).status, 0);
  const long operations = whole.operations;
  ASSERT_GT(operations, 20);
  // One batch of the three bases, over four sectors: a middle one lost
  // leaves whole lines after it.
  const std::string recorded = text_of(whole.entries.at("first.undo").disk);
  ASSERT_EQ(recorded.find("\ncommit "), recorded.rfind("\ncommit "));
  ASSERT_GT(recorded.find("\ncommit "), 3 * CRASH_SECTOR);
  // Every field was read and written with its base locked.
  for (const char* base : BASES) {
    EXPECT_EQ(whole.entries.at(base).counters.unlocked_accesses, 0) << base;
  }

  long undone = 0;
  for (long crash_at = 1; crash_at <= operations; ++crash_at) {
    MemoryFileSystem crashed = board;
    crashed.crash_at = crash_at;
    run_in_process(&crashed, {"velorund", "-u", "first.undo", "echotoss.log"});
    ASSERT_TRUE(crashed.crashed) << crash_at;
    // The first line as the run wrote it, if it did.
    std::string header;
    if (crashed.entries.count("first.undo") != 0) {
      header = text_of(crashed.entries.at("first.undo").disk);
      header = header.find('\n') == std::string::npos ? "" : header.substr(0, header.find('\n'));
    }
    for (const CrashCase& c : crash_cases()) {
      MemoryFileSystem files = crashed;
      files.survive_crash([&c, &crashed](const std::string& name) {
        return outcome_for(name == "first.undo" ? c.undo_file : c.bases, crashed.entries.at(name));
      });
      std::string trace = "crash at " + std::to_string(crash_at) + ", undo file keeps " +
                          shown_keep(c.undo_file) + ", bases keep " + shown_keep(c.bases);
      if (files.entries.count("first.undo") != 0) {
        // The header is synced with the first batch: before it, the file
        // may have kept no whole header, and then it is no undo file, and
        // no base was written.
        const std::string kept = text_of(files.entries.at("first.undo").disk);
        bool header_kept = !header.empty() && kept.rfind(header + "\n", 0) == 0;
        InProcessRun undo = run_in_process(&files, {"velorund", "-q", "--undo", "first.undo"});
        EXPECT_EQ(undo.status, header_kept ? 0 : -1) << trace << "\n" << undo.out;
        ++undone;
      }
      EXPECT_EQ(bases_of(files), before) << trace;
    }
  }
  EXPECT_GT(undone, 0);
}

}  // namespace
}  // namespace velorund
