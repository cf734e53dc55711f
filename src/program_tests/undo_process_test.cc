// The built program killed or out of room as a real system does it: with
// an undo file, every base comes back byte for byte; a report in a file
// keeps the lines of every area done before the kill.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/process.h"
#include "testing/program_test.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

namespace velorund {
namespace {

class UndoProcess : public ProgramTest {
 protected:
  std::map<std::string, Bytes> write_board(int stale) const;
  std::map<std::string, Bytes> read_bases() const;
};

#ifndef _WIN32
// A board of three areas, each base with `stale` stale Local messages.
std::map<std::string, Bytes> UndoProcess::write_board(int stale) const {
  std::vector<MessageSpec> messages;
  for (int i = 0; i < stale; ++i) {
    messages.push_back(MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 126 08:30:04"), 100});
  }
  Bytes base = build_squish_base(messages).bytes;
  std::map<std::string, Bytes> bases;
  for (const char* name : {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"}) {
    write(name, base);
    bases[name] = base;
  }
  write("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                     make_area_record({"ECHO2", "msg/two"}),
                                     make_area_record({"ECHO3", "msg/three"})}));
  return bases;
}

std::map<std::string, Bytes> UndoProcess::read_bases() const {
  std::map<std::string, Bytes> bases;
  for (const char* name : {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"}) {
    bases[name] = read_file(path(name));
  }
  return bases;
}

// Starts the built program in `dir` with `args`, its output to the file
// `output` (thrown away by default); returns its process, or -1.
pid_t start_program(const std::string& program, const std::string& dir,
                    const std::vector<std::string>& args, const std::string& output = "/dev/null") {
  std::vector<std::string> words;
  const char* emulator = VELORUND_PROGRAM_EMULATOR;
  if (*emulator != '\0') words.push_back(emulator);
  words.push_back(program);
  words.insert(words.end(), args.begin(), args.end());
  pid_t child = fork();
  if (child != 0) return child;
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  if (chdir(dir.c_str()) == 0 && freopen(output.c_str(), "w", stdout) != nullptr) {
    execvp(argv[0], argv.data());
  }
  _exit(127);
}
#endif

TEST_F(UndoProcess, ARunKilledAtAnyMomentIsTakenBack) {
#ifdef _WIN32
  GTEST_SKIP() << "SIGKILL is a POSIX signal";
#else
  const int waits_microseconds[] = {0, 200, 1000, 3000, 10000, 30000};
  int killed = 0;
  for (int wait : waits_microseconds) {
    SCOPED_TRACE("killed after " + std::to_string(wait) + " us");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::map<std::string, Bytes> before = write_board(6000);
    pid_t child = start_program(program(), dir_.string(), {"-u", "first.undo", "--all"});
    ASSERT_GT(child, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(wait));
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (WIFSIGNALED(status)) ++killed;
    if (std::filesystem::exists(path("first.undo"))) {
      // Killed between the file's creation and its header's write, it is
      // no undo file; nothing was written then.
      bool empty = std::filesystem::file_size(path("first.undo")) == 0;
      ProgramRun undo = run_built_program("-q --undo first.undo");
      EXPECT_EQ(undo.status, empty ? 255 : 0) << undo.out;
    }
    EXPECT_EQ(read_bases(), before);
  }
  // Most of the runs were cut off on their way, not before or after.
  EXPECT_GT(killed, 2);
#endif
}

// The run waits for the lock another program holds on the third base;
// killed there, its report in a file holds the two areas it finished,
// whether they were written (their lines are handed on at once) or not
// (handed on once the wait starts).
TEST_F(UndoProcess, AReportInAFileKeepsTheAreasDoneBeforeAKill) {
#ifdef _WIN32
  GTEST_SKIP() << "SIGKILL is a POSIX signal";
#else
  for (int stale : {1, 0}) {
    SCOPED_TRACE(std::to_string(stale) + " stale text dates a base");
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write_board(stale);
    ForeignLock lock(path("msg/three.sqd"));
    ASSERT_TRUE(lock.held());
    const std::string report = path("velorund.log");
    pid_t child = start_program(program(), dir_.string(), {"-w", "60", "--all"}, report);
    ASSERT_GT(child, 0);
    const std::string count = stale == 1 ? "1 messages updated" : "0 messages updated";
    const std::string done = std::string(EXPECTED_BANNER) +
                             "Echotag: ECHO1\nProcessing msg/one.sqd... " + count +
                             "\n\nEchotag: ECHO2\nProcessing msg/two.sqd... " + count + "\n\n";
    std::string held;
    for (int tries = 0; tries < 300; ++tries) {
      Bytes bytes = read_file(report);
      held.assign(bytes.begin(), bytes.end());
      if (held.size() >= done.size()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status));
    // The third area's start may follow, once its wait began.
    EXPECT_EQ(held.substr(0, done.size()), done);
    EXPECT_TRUE(held.size() == done.size() ||
                held.substr(done.size()) == "Echotag: ECHO3\nProcessing msg/three.sqd... ")
        << held;
  }
#endif
}

TEST_F(UndoProcess, AnUndoFileOverTheFileSizeLimitStopsTheRunUnwritten) {
#ifdef _WIN32
  GTEST_SKIP() << "ulimit -f is a POSIX limit";
#else
  const std::map<std::string, Bytes> before = write_board(30);
  // 2 blocks of 512 bytes: the first line fits, the first batch does not.
  std::string command = "ulimit -f 2 && exec ";
  const char* emulator = VELORUND_PROGRAM_EMULATOR;
  if (*emulator != '\0') command += std::string(emulator) + " ";
  command += "'" + program() + "' -u first.undo --all";
  ProgramRun run = run_program("/bin/sh", {"-c", command});
  // The three bases' rewrites were one batch: none of it was written.
  std::string failed;
  for (const char* area : {"ECHO1 msg/one", "ECHO2 msg/two", "ECHO3 msg/three"}) {
    std::string tag(area, std::strchr(area, ' '));
    failed += "Echotag: " + tag + "\nProcessing " + (std::strchr(area, ' ') + 1) +
              ".sqd... failed: could not write the undo file: File too large, 0 messages "
              "updated before it\n\n";
  }
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + failed +
                         "Run stopped: 0 areas not reached\n"
                         "To undo this run: velorund --undo first.undo\n");
  EXPECT_EQ(run.status, 252);
  EXPECT_EQ(read_bases(), before);
#endif
}

}  // namespace
}  // namespace velorund
