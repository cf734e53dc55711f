// The built program killed or out of room as a real system does it: with
// an undo file, every base comes back byte for byte; a report in a file
// keeps the lines of every area done before the kill.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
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
  std::map<std::string, Bytes> write_wide_board() const;
  std::map<std::string, Bytes> read_bases() const;
  std::map<std::string, Bytes> read_bases(const std::map<std::string, Bytes>& like) const;
};

#ifndef _WIN32
// A base of `stale` stale Local messages, each with 100 bytes of text.
Bytes stale_base(int stale) {
  std::vector<MessageSpec> messages;
  for (int i = 0; i < stale; ++i) {
    messages.push_back(MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 126 08:30:04"), 100});
  }
  return build_squish_base(messages).bytes;
}

// A board of three areas, each base with `stale` stale Local messages.
std::map<std::string, Bytes> UndoProcess::write_board(int stale) const {
  Bytes base = stale_base(stale);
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

// A board of nine areas, ECHO1 to ECHO9, of bases msg/b1.sqd to
// msg/b9.sqd: each with 300 stale Local messages but the fifth, with
// 5,000. So the first batch holds four bases and part of the fifth, and
// the fifth spans two batches.
std::map<std::string, Bytes> UndoProcess::write_wide_board() const {
  std::map<std::string, Bytes> bases;
  std::vector<Bytes> records;
  const Bytes small = stale_base(300);
  for (int i = 1; i <= 9; ++i) {
    std::string name = "msg/b" + std::to_string(i);
    const Bytes base = i == 5 ? stale_base(5000) : small;
    write(name + ".sqd", base);
    bases[name + ".sqd"] = base;
    records.push_back(make_area_record({"ECHO" + std::to_string(i), name}));
  }
  write("MAREA.DAT", make_area_file(records));
  return bases;
}

std::map<std::string, Bytes> UndoProcess::read_bases() const {
  std::map<std::string, Bytes> bases;
  for (const char* name : {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"}) {
    bases[name] = read_file(path(name));
  }
  return bases;
}

// The bases named in `like`, as the disk holds them now.
std::map<std::string, Bytes> UndoProcess::read_bases(
    const std::map<std::string, Bytes>& like) const {
  std::map<std::string, Bytes> bases;
  for (const auto& [name, bytes] : like) bases[name] = read_file(path(name));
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

#ifndef _WIN32
// The 20 bytes of the first message's text date in the base at `path`
// (its frame at 256), or "" when they cannot be read.
std::string first_text_date(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char field[20];
  if (!file.seekg(256 + 246) || !file.read(field, sizeof field)) return "";
  return std::string(field, sizeof field);
}
#endif

// A run whose batches span bases, and a base that spans batches, killed
// at moments picked by time, by how far its undo file has grown (past its
// first line, into its first batch, into its second) and by the first
// field written of a base of the first batch and of the second: --undo
// puts every base back byte for byte.
TEST_F(UndoProcess, ARunKilledAcrossBatchesOfManyBasesIsTakenBack) {
#ifdef _WIN32
  GTEST_SKIP() << "SIGKILL is a POSIX signal";
#else
  struct Moment {
    const char* name;
    int microseconds;      // kill after this long (-1: by what follows);
    uintmax_t undo_bytes;  // or once the undo file holds more than this;
    const char* base;      // or once this base's first text date is written
  } moments[] = {
      {"at once", 0, 0, nullptr},
      {"after 2 ms", 2000, 0, nullptr},
      {"after 8 ms", 8000, 0, nullptr},
      {"past the first line", -1, 0, nullptr},
      {"in the first batch's append", -1, 200000, nullptr},
      {"at the first write of the first base", -1, 0, "msg/b1.sqd"},
      {"at the first write of the fifth base", -1, 0, "msg/b5.sqd"},
      {"in the second batch's append", -1, 600000, nullptr},
      {"at the first write of the sixth base", -1, 0, "msg/b6.sqd"},
  };
  int killed = 0;
  for (const Moment& moment : moments) {
    SCOPED_TRACE(std::string("killed ") + moment.name);
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    const std::map<std::string, Bytes> before = write_wide_board();
    const std::string unwritten = moment.base != nullptr ? first_text_date(path(moment.base)) : "";
    const auto started = std::chrono::steady_clock::now();
    pid_t child = start_program(program(), dir_.string(), {"-u", "wide.undo", "--all"});
    ASSERT_GT(child, 0);
    int status = 0;
    pid_t ended = 0;
    if (moment.microseconds >= 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(moment.microseconds));
    } else {
      // As soon as the moment comes, or the run has ended.
      while ((ended = waitpid(child, &status, WNOHANG)) == 0 &&
             std::chrono::steady_clock::now() - started < std::chrono::seconds(20)) {
        if (moment.base != nullptr) {
          if (first_text_date(path(moment.base)) != unwritten) break;
          continue;
        }
        std::error_code unknown;
        uintmax_t size = std::filesystem::file_size(path("wide.undo"), unknown);
        if (!unknown && size > moment.undo_bytes) break;
      }
    }
    if (ended == 0) {
      kill(child, SIGKILL);
      ASSERT_EQ(waitpid(child, &status, 0), child);
    }
    if (WIFSIGNALED(status)) ++killed;
    if (std::filesystem::exists(path("wide.undo"))) {
      // Killed between the file's creation and its header's write, it is
      // no undo file; nothing was written then.
      bool empty = std::filesystem::file_size(path("wide.undo")) == 0;
      ProgramRun undo = run_built_program("-q --undo wide.undo");
      EXPECT_EQ(undo.status, empty ? 255 : 0) << undo.out;
    }
    EXPECT_EQ(read_bases(before), before);
  }
  // Most of the runs were cut off on their way, not after.
  EXPECT_GT(killed, 4);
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

// A run may hold no more bases pending than its limit of open files
// leaves room for: with 64 files allowed, 80 bases are each written, and
// taken back.
TEST_F(UndoProcess, ALowLimitOfOpenFilesHoldsFewerBasesPending) {
#ifdef _WIN32
  GTEST_SKIP() << "ulimit -n is a POSIX limit";
#else
  std::map<std::string, Bytes> before;
  const Bytes base = stale_base(2);
  std::string names;
  std::string report;
  for (int i = 10; i < 90; ++i) {
    std::string name = "msg/b" + std::to_string(i) + ".sqd";
    write(name, base);
    before[name] = base;
    names += " " + name;
    report += "Processing " + name + "... 2 messages updated\n\n";
  }
  std::string command = "ulimit -n 64 && exec ";
  const char* emulator = VELORUND_PROGRAM_EMULATOR;
  if (*emulator != '\0') command += std::string(emulator) + " ";
  command += "'" + program() + "' -u first.undo -b" + names;
  ProgramRun run = run_program("/bin/sh", {"-c", command});
  EXPECT_EQ(run.out, std::string(EXPECTED_BANNER) + report +
                         "To undo this run: velorund --undo first.undo\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(read_bases(before), before);
  ProgramRun undo = run_built_program("-q --undo first.undo");
  EXPECT_EQ(undo.status, 0) << undo.out;
  EXPECT_EQ(read_bases(before), before);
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
    const char* space = std::strchr(area, ' ');
    std::string tag(area, static_cast<size_t>(space - area));
    failed += "Echotag: " + tag + "\nProcessing " + (space + 1) +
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
