#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "run/platform.h"

namespace velorund {

// Standard output is a byte stream; "\n" ends a line.
void prepare_report_stream(std::FILE* /*report*/) {}

// SIGXFSZ ends a process by default; ignored, the write fails with EFBIG.
void prepare_process() { signal(SIGXFSZ, SIG_IGN); }

// The system keeps the low 8 bits of the status: -1 arrives as 255, -2 as
// 254, and so on.
int process_exit_code(int status) { return status; }

bool is_terminal(std::FILE* stream) { return isatty(fileno(stream)) == 1; }

bool is_pipe(std::FILE* stream) {
  struct stat status;
  if (fstat(fileno(stream), &status) != 0) return false;
  return S_ISFIFO(status.st_mode) || S_ISSOCK(status.st_mode);
}

size_t terminal_width(std::FILE* stream) {
  struct winsize size = {};
  if (ioctl(fileno(stream), TIOCGWINSZ, &size) != 0 || size.ws_col == 0) return 80;
  return size.ws_col;
}

size_t open_files_allowed() {
  struct rlimit limit = {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<size_t>(limit.rlim_cur);
}

}  // namespace velorund
