// A scratch-directory fixture that runs the built program in its directory,
// for end-to-end tests. VELORUND_BINARY names the program, and
// VELORUND_PROGRAM_EMULATOR what runs it where it cannot run by itself
// (qemu-arm for an ARM build on this machine; empty elsewhere).
#ifndef VELORUND_TESTING_PROGRAM_TEST_H_
#define VELORUND_TESTING_PROGRAM_TEST_H_

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "run/help.h"
#include "testing/builders.h"
#include "testing/process.h"
#include "testing/scratch_dir_test.h"

namespace velorund {

// The three lines every run starts with, as the program makes them; their
// words are pinned once, in options_test.cc.
inline const char* const EXPECTED_BANNER = BANNER;

// Seconds a run may take before it is killed and counts as hung: a guard
// against a hang only, loose enough for qemu or wine on a busy machine.
constexpr double HANG_LIMIT_SECONDS = 240;

// What a run printed (stdout and stderr together, line ends as they came:
// CR LF on Windows), its exit status (-1 if it did not exit normally; 124
// if it hung) and its wall time.
struct ProgramRun {
  std::string out;
  int status;
  double seconds;
};

// What a run printed on standard output and on standard error apart, line
// ends as they came, and its exit status (-1 if it could not be started or
// did not exit normally; 124 if it hung).
struct SplitRun {
  std::string out;
  std::string errors;
  int status;
};

// `text` with every CR LF turned into LF.
inline std::string without_cr(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out.push_back(text[i]);
  }
  return out;
}

class ProgramTest : public ScratchDirTest {
 protected:
  // The program as the tests start it, and so its argv[0]: VELORUND_BINARY
  // made absolute.
  static std::string program() { return std::filesystem::absolute(VELORUND_BINARY).string(); }

  // Runs velorund in the scratch directory with `args` (words separated by
  // single spaces, no quoting). Its report is given with LF line ends
  // (standard output has CR LF on Windows: see run_built_program_raw).
  ProgramRun run_built_program(const std::string& args) const {
    ProgramRun run = run_built_program_raw(args);
    run.out = without_cr(run.out);
    return run;
  }

  // As run_built_program, with the output's line ends as the program wrote them.
  ProgramRun run_built_program_raw(const std::string& args) const {
    std::vector<std::string> words;
    for (size_t start = 0; start < args.size();) {
      size_t end = args.find(' ', start);
      if (end == std::string::npos) end = args.size();
      if (end > start) words.push_back(args.substr(start, end - start));
      start = end + 1;
    }
    const char* emulator = VELORUND_PROGRAM_EMULATOR;
    if (*emulator == '\0') return run_program(program(), words);
    words.insert(words.begin(), program());
    return run_program(emulator, words);
  }

  // Runs velorund in the scratch directory with `args`, its standard output
  // going to the file `output` and its standard error to `errors`.
  ProcessResult run_built_program_into(std::vector<std::string> args, const std::string& output,
                                       const std::string& errors) const {
    const char* emulator = VELORUND_PROGRAM_EMULATOR;
    if (*emulator == '\0') {
      return run_process(program(), args, dir_.string(), output, errors, HANG_LIMIT_SECONDS);
    }
    args.insert(args.begin(), program());
    return run_process(emulator, args, dir_.string(), output, errors, HANG_LIMIT_SECONDS);
  }

  // Runs the built program with `args` in the scratch directory, standard
  // output and standard error each into a file of its own, read back.
  SplitRun run_built_program_split(std::vector<std::string> args) const {
    ProcessResult process = run_built_program_into(std::move(args), path(".out"), path(".err"));
    Bytes out = read_file(path(".out"));
    Bytes errors = read_file(path(".err"));
    std::filesystem::remove(path(".out"));
    std::filesystem::remove(path(".err"));
    int status = !process.started ? -1 : process.hung ? 124 : process.exit_code;
    return SplitRun{std::string(out.begin(), out.end()), std::string(errors.begin(), errors.end()),
                    status};
  }

  // Runs the built program with `args`, its standard error on a terminal
  // `columns` wide whose output is gathered into *screen, and standard
  // output as `output_to` says: into run->out (line ends as the program
  // wrote them), through a pipe into it, or onto the same terminal (run->out
  // then empty). False where no terminal can be given (Windows), and then
  // the test is skipped.
  bool run_built_program_on_terminal(std::vector<std::string> args, unsigned short columns,
                                     ProgramRun* run, std::string* screen,
                                     TerminalOutput output_to = OUTPUT_TO_FILE) const {
    const char* emulator = VELORUND_PROGRAM_EMULATOR;
    std::string runner = program();
    if (*emulator != '\0') {
      args.insert(args.begin(), program());
      runner = emulator;
    }
    ProcessResult process = run_process_on_terminal(runner, args, dir_.string(), path(".out"),
                                                    output_to, columns, HANG_LIMIT_SECONDS, screen);
    if (!process.started) return false;
    Bytes out = read_file(path(".out"));
    std::filesystem::remove(path(".out"));
    *run = ProgramRun{std::string(out.begin(), out.end()), process.hung ? 124 : process.exit_code,
                      process.seconds};
    return true;
  }

  // Runs the velorund program at `program_path` (a copy of the built one)
  // with `args` in the scratch directory as a user without special rights:
  // as root on POSIX, as nobody (see run_process). Line ends as in
  // run_built_program.
  ProgramRun run_program_unprivileged(const std::string& program_path,
                                      std::vector<std::string> args) const {
    const char* emulator = VELORUND_PROGRAM_EMULATOR;
    ProgramRun run;
    if (*emulator == '\0') {
      run = run_program(program_path, args, true);
    } else {
      args.insert(args.begin(), program_path);
      run = run_program(emulator, args, true);
    }
    run.out = without_cr(run.out);
    return run;
  }

  // Runs `program_path` with `args` in the scratch directory, as nobody
  // with `unprivileged` where the tests run as root (see run_process).
  ProgramRun run_program(const std::string& program_path, const std::vector<std::string>& args,
                         bool unprivileged = false) const {
    ProcessResult process = run_process(program_path, args, dir_.string(), path(".out"), "",
                                        HANG_LIMIT_SECONDS, unprivileged);
    Bytes out = read_file(path(".out"));
    std::filesystem::remove(path(".out"));
    int status = process.hung ? 124 : process.exit_code;
    return ProgramRun{std::string(out.begin(), out.end()), status, process.seconds};
  }

  // Writes the file `name` (a path inside the scratch directory, made as
  // needed) holding `bytes`.
  void write(const std::string& name, const Bytes& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(path(name)).parent_path());
    ASSERT_TRUE(write_file(path(name), bytes)) << name;
  }
};

}  // namespace velorund

#endif  // VELORUND_TESTING_PROGRAM_TEST_H_
