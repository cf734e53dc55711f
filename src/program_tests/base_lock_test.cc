// The base lock between processes: the built program beside another
// program that holds the lock as Squish programs take it (testing/process.h,
// ForeignLock), and another run of the program beside a repair that holds
// it. Each base is judged by the report, the exit status and its bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/file_system.h"
#include "squish/repair.h"
#include "testing/builders.h"
#include "testing/process.h"
#include "testing/program_test.h"

namespace velorund {

namespace {

const std::string AREA = "Echotag: ECHO1\nProcessing msg/echo1.sqd... ";

class BaseLock : public ProgramTest {
 protected:
  // One area, ECHO1, whose base holds one stale Local message.
  void SetUp() override {
    ProgramTest::SetUp();
    write("marea.dat", make_area_file({make_area_record({"ECHO1", "msg/echo1"})}));
    write("echotoss.log", Bytes{'E', 'C', 'H', 'O', '1', '\n'});
    base_ = build_squish_base(
        {MessageSpec{LOCAL, pack_date(2026, 12, 16, 8, 30, 4), text_field("stale"), 100}});
    write("msg/echo1.sqd", base_.bytes);
  }

  BuiltBase base_;
};

// Runs `beside` once, at a repair's first rewrite.
class RunBeside : public RewriteObserver {
 public:
  explicit RunBeside(std::function<ProgramRun()> beside) : beside_(std::move(beside)) {}

  void text_date_rewritten(const TextDateRewrite& /*rewrite*/) override {
    if (!ran_) result = beside_();
    ran_ = true;
  }

  ProgramRun result = {"", -2, 0.0};

 private:
  std::function<ProgramRun()> beside_;
  bool ran_ = false;
};

}  // namespace

TEST_F(BaseLock, ABaseAnotherProgramHoldsIsLeftAndCounted) {
  ForeignLock lock(path("msg/echo1.sqd"));
  ASSERT_TRUE(lock.held());
  ProgramRun run = run_built_program("-w 0 echotoss.log");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + AREA + "could not lock\n\n");
  EXPECT_EQ(run.status, 255);
  run = run_built_program("-q echotoss.log -w0");
  EXPECT_EQ(run.out, AREA + "could not lock\n\n");
  EXPECT_EQ(run.status, 255);
  run = run_built_program("-v --wait=1 echotoss.log");
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + AREA +
                         "could not lock: held by another program for 1 s\n\n"
                         "1 area selected, 0 messages updated, 1 base failed, 0 damaged\n");
  EXPECT_EQ(run.status, 255);
  EXPECT_GE(run.seconds, 1.0);  // it waited the second it was given
  lock.release();
  EXPECT_EQ(read_file(path("msg/echo1.sqd")), base_.bytes);
}

TEST_F(BaseLock, ALockOnAnyOtherByteDoesNotStopTheRun) {
  // The base lock is byte 0 alone, as other Squish programs take it: a
  // lock over the whole file would meet each of these. Where locks bar
  // others from the bytes they cover (Windows), only one beyond the end
  // of the file leaves the run's reads and writes free.
  struct Range {
    uint64_t start;
    uint64_t length;  // 0: to the end of the file and beyond (POSIX)
  };
  std::vector<Range> ranges = {{1u << 30, 1}};
#ifndef _WIN32
  ranges.push_back({1, 1});
  ranges.push_back({base_.frames[0], 28});
  ranges.push_back({1, 0});
#endif
  for (const Range& range : ranges) {
    SCOPED_TRACE("bytes from " + std::to_string(range.start));
    write("msg/echo1.sqd", base_.bytes);
    ForeignLock lock(path("msg/echo1.sqd"), range.start, range.length);
    ASSERT_TRUE(lock.held());
    ProgramRun run = run_built_program("-w 0 echotoss.log");
    EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + AREA + "1 messages updated\n\n");
    EXPECT_EQ(run.status, 0);
  }
}

TEST_F(BaseLock, ALockReleasedWithinTheWaitIsWaitedFor) {
  ForeignLock lock(path("msg/echo1.sqd"));
  ASSERT_TRUE(lock.held());
  std::thread release([&lock] {
    std::this_thread::sleep_for(std::chrono::seconds(2));
    lock.release();
  });
  ProgramRun run = run_built_program("echotoss.log");
  release.join();
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + AREA + "1 messages updated\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(text_date_at(read_file(path("msg/echo1.sqd")), base_.frames[0]),
            std::string("16 Dec 26  08:30:04") + std::string(1, '\0'));
}

namespace {

// Holds the base lock on `path` until `seconds` have passed.
class LockHeldFor {
 public:
  LockHeldFor(const std::string& path, double seconds)
      : lock_(path), taken_(lock_.held()), release_([this, seconds] {
          std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
          lock_.release();
        }) {}
  ~LockHeldFor() { release_.join(); }
  // Whether the lock was taken: read before the thread that releases it
  // starts.
  bool held() const { return taken_; }

 private:
  ForeignLock lock_;
  const bool taken_;
  std::thread release_;
};

// True when `screen` ends with its status line wiped: a carriage return,
// blanks, a carriage return.
bool ends_wiped(const std::string& screen) {
  if (screen.size() < 3 || screen.back() != '\r') return false;
  size_t start = screen.rfind('\r', screen.size() - 2);
  if (start == std::string::npos || start + 2 >= screen.size()) return false;
  return screen.find_first_not_of(' ', start + 1) == screen.size() - 1;
}

}  // namespace

TEST_F(BaseLock, ALockWaitShowsOnATerminalAndTheReportStaysAsItIs) {
  // Standard error on a terminal, standard output to a file: the status
  // line tells of the wait, is wiped at the end, and the report is the one
  // a run without a terminal prints.
  ProgramRun run;
  std::string screen;
  {
    LockHeldFor lock(path("msg/echo1.sqd"), 2.0);
    ASSERT_TRUE(lock.held());
    if (!run_built_program_on_terminal({"echotoss.log"}, 100, &run, &screen)) {
      GTEST_SKIP() << "no terminal to run the program on here";
    }
  }
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + AREA + "1 messages updated\n\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(screen.find("% ECHO1: waiting for the lock on msg/echo1.sqd, 1 s of 10"),
            std::string::npos)
      << screen;
  EXPECT_TRUE(ends_wiped(screen)) << screen;
  // Quiet, asked not to, or with the report going to a pipe (a pager may
  // draw on the same screen): nothing on the terminal.
  for (const char* option : {"-q", "--no-progress", "through a pipe"}) {
    SCOPED_TRACE(option);
    write("msg/echo1.sqd", base_.bytes);
    screen.clear();
    bool piped = std::string(option) == "through a pipe";
    std::vector<std::string> args = {"echotoss.log"};
    if (!piped) args.insert(args.begin(), option);
    LockHeldFor lock(path("msg/echo1.sqd"), 1.0);
    ASSERT_TRUE(run_built_program_on_terminal(args, 100, &run, &screen,
                                              piped ? OUTPUT_THROUGH_PIPE : OUTPUT_TO_FILE));
    EXPECT_EQ(screen, "");
    EXPECT_EQ(run.status, 0);
    if (piped) {
      EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + AREA + "1 messages updated\n\n");
    }
  }
}

TEST_F(BaseLock, OnTheReportsOwnTerminalTheStatusLineMakesWayForEachLine) {
  // Standard output and standard error on one terminal, as a person runs
  // the program by hand: the status line tells of the wait, and is wiped
  // before each report line, which then comes whole. What the terminal
  // shows at the end is the report and nothing else.
  ProgramRun run;
  std::string screen;
  {
    LockHeldFor lock(path("msg/echo1.sqd"), 2.0);
    ASSERT_TRUE(lock.held());
    if (!run_built_program_on_terminal({"echotoss.log"}, 100, &run, &screen, OUTPUT_ON_TERMINAL)) {
      GTEST_SKIP() << "no terminal to run the program on here";
    }
  }
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(screen.find("% ECHO1: waiting for the lock on msg/echo1.sqd, 1 s of 10"),
            std::string::npos)
      << screen;
  // The line that ends the wait comes after the status line's wipe, whole.
  EXPECT_NE(screen.find("    \rProcessing msg/echo1.sqd... 1 messages updated"), std::string::npos)
      << screen;
  EXPECT_EQ(shown_on_terminal(screen, 100), std::string(EXPECTED_BANNER) +
                                                "Echotag: ECHO1\n"
                                                "Processing msg/echo1.sqd... 1 messages updated\n"
                                                "\n")
      << screen;
}

TEST_F(BaseLock, ProgressGoesToStandardErrorOnlyWhereAskedOrWatched) {
  // Standard error to a file: no status line, unless --progress asks for
  // it; the report is the same either way.
  for (bool asked : {false, true}) {
    SCOPED_TRACE(asked ? "--progress" : "no option");
    write("msg/echo1.sqd", base_.bytes);
    std::vector<std::string> args = {"echotoss.log"};
    if (asked) args.insert(args.begin(), "--progress");
    LockHeldFor lock(path("msg/echo1.sqd"), 1.5);
    ASSERT_TRUE(lock.held());
    SplitRun run = run_built_program_split(args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(without_cr(run.out), std::string(EXPECTED_BANNER) + AREA + "1 messages updated\n\n");
    const std::string& shown = run.errors;
    if (asked) {
      EXPECT_NE(shown.find("ECHO1: waiting for the lock on msg/echo1.sqd, "), std::string::npos)
          << shown;
      EXPECT_TRUE(ends_wiped(shown)) << shown;
    } else {
      EXPECT_EQ(shown, "");
    }
  }
}

TEST_F(BaseLock, WithBasesTheStatusLineNamesTheBaseWhereATagStands) {
  // The one base named is the first of one: 0%, and no tag but its name.
  LockHeldFor lock(path("msg/echo1.sqd"), 1.5);
  ASSERT_TRUE(lock.held());
  SplitRun run = run_built_program_split({"--progress", "-b", "msg/echo1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(without_cr(run.out),
            std::string(EXPECTED_BANNER) + "Processing msg/echo1.sqd... 1 messages updated\n\n");
  EXPECT_NE(run.errors.find("\r0% msg/echo1.sqd: waiting for the lock on msg/echo1.sqd, "),
            std::string::npos)
      << run.errors;
  EXPECT_TRUE(ends_wiped(run.errors)) << run.errors;
}

// With -u the first base is pending when the second's lock is to be waited
// for: its batch is recorded and it is written first, and the status line
// still names the base waited for.
TEST_F(BaseLock, WithAnUndoFileTheStatusLineNamesTheBaseWaitedFor) {
  write("msg/first.sqd", base_.bytes);
  LockHeldFor lock(path("msg/echo1.sqd"), 1.5);
  ASSERT_TRUE(lock.held());
  SplitRun run = run_built_program_split(
      {"--progress", "-w", "5", "-u", "run.undo", "-b", "msg/first", "msg/echo1"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(without_cr(run.out), std::string(EXPECTED_BANNER) +
                                     "Processing msg/first.sqd... 1 messages updated\n\n"
                                     "Processing msg/echo1.sqd... 1 messages updated\n\n"
                                     "To undo this run: velorund --undo run.undo\n");
  EXPECT_NE(run.errors.find("% msg/echo1.sqd: waiting for the lock on msg/echo1.sqd, "),
            std::string::npos)
      << run.errors;
  EXPECT_EQ(run.errors.find("waiting for the lock on ,"), std::string::npos) << run.errors;
}

TEST_F(BaseLock, ADryRunBesideAHeldLock) {
  ForeignLock lock(path("msg/echo1.sqd"));
  ASSERT_TRUE(lock.held());
  ProgramRun run = run_built_program("-n -w 0 echotoss.log");
#ifdef _WIN32
  // A held lock bars reading the byte: the dry run takes a shared lock,
  // and so cannot take it beside an exclusive one.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + "Dry run: no base is written\n\n" + AREA +
                         "could not lock\n\n");
  EXPECT_EQ(run.status, 255);
#else
  // Record locks are advisory: the dry run takes none and reads at once.
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + "Dry run: no base is written\n\n" + AREA +
                         "1 message to update\n\n");
  EXPECT_EQ(run.status, 0);
  run = run_built_program("-n --wait=30 echotoss.log");
  EXPECT_EQ(run.status, 0);
  EXPECT_LT(run.seconds, 30.0);
#endif
  lock.release();
  EXPECT_EQ(read_file(path("msg/echo1.sqd")), base_.bytes);
}

TEST_F(BaseLock, NoOtherProgramTakesItDuringARun) {
  // This process repairs the base; at its first rewrite, with the lock
  // held, the program runs on the same base and must not get it.
  SystemFileSystem files;
  RunBeside observer([this] { return run_built_program("-v -w 0 echotoss.log"); });
  WalkResult result =
      repair_base(path("msg/echo1.sqd").c_str(), &files, RepairOptions{}, &observer);
  EXPECT_EQ(result.status.code, StatusCode::OK);
  EXPECT_EQ(result.damage.kind, DAMAGE_NONE);
  EXPECT_EQ(result.updated, 1);
  EXPECT_EQ(observer.result.out,
            std::string(EXPECTED_BANNER) + AREA +
                "could not lock: held by another program for 0 s\n\n"
                "1 area selected, 0 messages updated, 1 base failed, 0 damaged\n");
  EXPECT_EQ(observer.result.status, 255);
  // Released after the run: the next one takes it, with nothing to do.
  ProgramRun after = run_built_program("-w 0 echotoss.log");
  EXPECT_EQ(after.out, std::string(EXPECTED_BANNER) + AREA + "0 messages updated\n\n");
  EXPECT_EQ(after.status, 0);
}

}  // namespace velorund
