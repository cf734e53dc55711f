// A scratch-directory fixture that runs the built program in its directory,
// for end-to-end tests. VELORUND_BINARY names the program.
#ifndef VELORUND_TOOLS_PROGRAM_TEST_H_
#define VELORUND_TOOLS_PROGRAM_TEST_H_

#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tools/builders.h"
#include "tools/scratch_dir_test.h"

namespace velorund {

// The three lines every run starts with.
inline const char* const EXPECTED_BANNER =
    "Velorund v0.3\n"
    "Text date repair for Squish message bases, by the Velorund developers\n"
    "\n";

// Seconds a run may take before `timeout` ends it and it counts as hung.
constexpr int HANG_LIMIT_SECONDS = 60;

// What a run printed (stdout and stderr together), its exit status (-1 if
// it did not exit normally; 124 if it hung) and its wall time.
struct ProgramRun {
  std::string out;
  int status;
  double seconds;
};

class ProgramTest : public ScratchDirTest {
 protected:
  // Runs velorund in the scratch directory with `args` (shell words).
  ProgramRun run_velorund(const std::string& args) const {
    std::string command = "cd '" + dir_.string() + "' && timeout " +
                          std::to_string(HANG_LIMIT_SECONDS) + " " + VELORUND_BINARY + " " + args +
                          " > '" + path(".out") + "' 2>&1";
    auto start = std::chrono::steady_clock::now();
    int raw = std::system(command.c_str());
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    Bytes out = read_file(path(".out"));
    std::filesystem::remove(path(".out"));
    return ProgramRun{std::string(out.begin(), out.end()), WIFEXITED(raw) ? WEXITSTATUS(raw) : -1,
                      took.count()};
  }

  // Writes the file `name` (a path inside the scratch directory, made as
  // needed) holding `bytes`.
  void write(const std::string& name, const Bytes& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    ASSERT_TRUE(write_file(path(name), bytes)) << name;
  }
};

}  // namespace velorund

#endif  // VELORUND_TOOLS_PROGRAM_TEST_H_
