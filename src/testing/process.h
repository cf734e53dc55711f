// Running a program as a child process, for the end-to-end tests: in a
// given directory, with its output in a file, under a time limit. One
// implementation file per platform (process_posix.cc, process_windows.cc).
#ifndef VELORUND_TESTING_PROCESS_H_
#define VELORUND_TESTING_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace velorund {

struct ProcessResult {
  bool started;    // false when the program could not be started at all
  bool hung;       // it outlived the limit and was killed
  int exit_code;   // its exit status (POSIX) or exit code (Windows); -1 if
                   // it did not exit normally
  double seconds;  // wall time from start to end
};

// Runs `program` (argv[0] = `program`, then `args`; found on PATH if it
// names no directory) in directory `dir`, with standard output going to the
// file `output` and standard error to the file `errors`, or to `output`
// too when `errors` is empty (files are created or truncated; a device
// such as /dev/full is opened as it is). Waits at most `limit_seconds`;
// past that the program is killed and counts as hung. With `unprivileged`
// on a POSIX system where the tests run as root, the child runs as the
// user and group nobody (65534), so that file permissions bind it;
// `program` and `dir` must then be open to every user.
ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& output,
                          const std::string& errors, double limit_seconds,
                          bool unprivileged = false);

// Where run_process_on_terminal sends the program's standard output.
enum TerminalOutput {
  OUTPUT_TO_FILE,       // into the file `output`
  OUTPUT_THROUGH_PIPE,  // through a pipe into the file `output`, as to a pager
  OUTPUT_ON_TERMINAL,   // onto the same terminal as standard error, as a
                        // person runs it by hand; `output` is not touched
};

// As run_process, with standard output going as `output_to` says and
// standard error to a terminal `columns` wide (a pseudo-terminal), all that
// reaches the terminal gathered into *screen, as the terminal gives it (its
// LF turned into CR LF). POSIX only: elsewhere the program is not started.
ProcessResult run_process_on_terminal(const std::string& program,
                                      const std::vector<std::string>& args, const std::string& dir,
                                      const std::string& output, TerminalOutput output_to,
                                      unsigned short columns, double limit_seconds,
                                      std::string* screen);

// The text a terminal `columns` wide shows once `screen` (all that reached
// it) is drawn on it, rows one to a line and without their trailing blanks:
// a carriage return moves to the start of the row, a line feed to the start
// of the next (as the terminal's driver makes it CR LF), and any other byte
// takes the next column, over what was there, the row wrapping at its end.
inline std::string shown_on_terminal(const std::string& screen, size_t columns) {
  std::vector<std::string> rows(1);
  size_t column = 0;
  for (char byte : screen) {
    if (byte == '\r' || byte == '\n') {
      column = 0;
      if (byte == '\n') rows.emplace_back();
      continue;
    }
    if (column == columns) {
      rows.emplace_back();
      column = 0;
    }
    std::string& row = rows.back();
    if (column < row.size()) {
      row[column] = byte;
    } else {
      row.push_back(byte);
    }
    ++column;
  }
  std::string shown;
  for (size_t i = 0; i < rows.size(); ++i) {
    size_t end = rows[i].find_last_not_of(' ');
    shown += rows[i].substr(0, end == std::string::npos ? 0 : end + 1);
    if (i + 1 < rows.size()) shown += '\n';
  }
  return shown;
}

// While it lives, keeps other programs from opening the file at `path` for
// writing, as the system lets a user who may write it anyway (root under
// wine, say): on Windows it holds the file open sharing reading only; on
// POSIX it does nothing, the file's permissions binding an unprivileged
// child (see run_process).
class WriteBlocker {
 public:
  explicit WriteBlocker(const std::string& path);
  ~WriteBlocker();  // NOLINT(performance-trivially-destructible): not on Windows
  WriteBlocker(const WriteBlocker&) = delete;
  WriteBlocker& operator=(const WriteBlocker&) = delete;

 private:
  [[maybe_unused]] void* handle_;  // unused on POSIX
};

// While it lives (or until release), holds the Squish base lock on the data
// file at `path` as another Squish program takes it: on POSIX a process's
// fcntl record lock (F_SETLK, F_WRLCK) on byte 0, length 1, of a file opened
// for writing; on Windows an exclusive LockFileEx on the same byte of a
// handle shared for reading and writing. held() says whether it was taken.
// With `start` and `length`, the same lock on those bytes instead, as
// another program may hold for a business of its own.
class ForeignLock {
 public:
  explicit ForeignLock(const std::string& path, uint64_t start = 0, uint64_t length = 1);
  ~ForeignLock() { release(); }
  ForeignLock(const ForeignLock&) = delete;
  ForeignLock& operator=(const ForeignLock&) = delete;

  bool held() const { return handle_ != NONE; }
  void release();

 private:
  static constexpr intptr_t NONE = -1;
  intptr_t handle_;  // the file descriptor or HANDLE, or NONE
  uint64_t start_;
  uint64_t length_;
};

}  // namespace velorund

#endif  // VELORUND_TESTING_PROCESS_H_
