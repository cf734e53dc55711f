/*
 * Starts a program with fork and execvp, then polls it with waitpid until it ends or its time
 * limit runs out. Both runners set up the child's descriptors and directory between fork and exec;
 * the terminal one also reads the pseudo-terminal, and the pipe if there is one, while it polls. A
 * setup or exec failure in the child shows as exit code 126 or 127 with started true, because the
 * fork itself succeeded. The lock class keeps its descriptor open from construction until release.
 */
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "testing/process.h"

namespace velorund {

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& output,
                          const std::string& errors, double limit_seconds, bool unprivileged) {
  ProcessResult result = {false, false, -1, 0.0};
  // The pointers borrow from program and args. The vector is built before fork because allocating
  // memory in the child is not async-signal-safe.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) return result;
  if (child == 0) {
    // In the child: only async-signal-safe calls until exec.
    int out = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one descriptor means sharing one file offset, so the two streams follow each other
    // in the file instead of overwriting.
    int err = errors.empty() ? out : open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(127);
    // Root gives up its rights for good: groups, then group, then user.
    constexpr uid_t NOBODY = 65534;
    // The order matters: once setuid has given up root, setgroups and setgid would be refused. The
    // files are opened before this, with the caller's rights, so nobody needs no right to create
    // them.
    if (unprivileged && geteuid() == 0 &&
        (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0)) {
      _exit(126);
    }
    // Coming after the opens, this leaves relative output paths resolved against the caller's
    // directory, not dir.
    if (chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    // If the caller had standard descriptors closed, open may have returned 1 or 2, and closing
    // that would take away a stream just set up.
    if (out > STDERR_FILENO) close(out);
    if (err > STDERR_FILENO && err != out) close(err);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  result.started = true;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    result.seconds = took.count();
    if (done == child) break;
    if (done < 0) return result;
    if (result.seconds > limit_seconds) {
      kill(child, SIGKILL);
      // Reaps the killed child so that no zombie is left; exit_code keeps its -1.
      waitpid(child, &status, 0);
      result.hung = true;
      return result;
    }
    // Polling every 1 ms at first keeps the measured time of short runs fine-grained; after 0.1 s
    // a 10 ms step costs less.
    std::this_thread::sleep_for(std::chrono::milliseconds(result.seconds < 0.1 ? 1 : 10));
  }
  result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

ProcessResult run_process_on_terminal(const std::string& program,
                                      const std::vector<std::string>& args, const std::string& dir,
                                      const std::string& output, TerminalOutput output_to,
                                      unsigned short columns, double limit_seconds,
                                      std::string* screen) {
  ProcessResult result = {false, false, -1, 0.0};
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    if (master >= 0) close(master);
    return result;
  }
  const char* terminal = ptsname(master);
  struct winsize size = {};
  // The size is set before the fork, so the program finds the right width on its first query.
  size.ws_row = 24;
  size.ws_col = columns;
  ioctl(master, TIOCSWINSZ, &size);
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  // Through a pipe, the output is gathered here and written out at the end.
  bool through_pipe = output_to == OUTPUT_THROUGH_PIPE;
  int pipe_ends[2] = {-1, -1};
  if (through_pipe && pipe(pipe_ends) != 0) {
    close(master);
    return result;
  }
  auto start = std::chrono::steady_clock::now();
  pid_t child = fork();
  if (child < 0) {
    close(master);
    if (through_pipe) {
      close(pipe_ends[0]);
      close(pipe_ends[1]);
    }
    return result;
  }
  if (child == 0) {
    int out = through_pipe ? pipe_ends[1]
              : output_to == OUTPUT_ON_TERMINAL
                  ? open(terminal, O_RDWR | O_NOCTTY)
                  : open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (through_pipe) close(pipe_ends[0]);
    int err = open(terminal, O_RDWR | O_NOCTTY);
    if (out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(out, STDOUT_FILENO);
    dup2(err, STDERR_FILENO);
    close(out);
    close(err);
    close(master);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  result.started = true;
  // Without O_NONBLOCK a read with nothing waiting would block, and the loop would not reach its
  // time check.
  fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
  std::string piped;
  if (through_pipe) {
    close(pipe_ends[1]);
    fcntl(pipe_ends[0], F_SETFL, fcntl(pipe_ends[0], F_GETFL) | O_NONBLOCK);
  }
  // Reads what `fd` holds into *into, without waiting.
  auto drain = [](int fd, std::string* into) {
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) into->append(buffer, static_cast<size_t>(n));
  };
  auto drain_both = [&] {
    drain(master, screen);
    if (through_pipe) drain(pipe_ends[0], &piped);
  };
  int status = 0;
  for (;;) {
    // Emptying both on each round keeps a child with much output from blocking on a full buffer
    // until the limit kills it.
    drain_both();
    pid_t done = waitpid(child, &status, WNOHANG);
    std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    result.seconds = took.count();
    if (done == child) break;
    if (done < 0) break;
    if (result.seconds > limit_seconds) {
      kill(child, SIGKILL);
      waitpid(child, &status, 0);
      result.hung = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Collects what the child wrote between the last round's drain and its end, before the
  // descriptors are closed.
  drain_both();
  close(master);
  if (through_pipe) {
    close(pipe_ends[0]);
    std::FILE* file = std::fopen(output.c_str(), "wb");
    if (file != nullptr) {
      std::fwrite(piped.data(), 1, piped.size(), file);
      std::fclose(file);
    }
  }
  if (!result.hung) result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

WriteBlocker::WriteBlocker(const std::string& /*path*/) : handle_(nullptr) {}

ForeignLock::ForeignLock(const std::string& path, uint64_t start, uint64_t length)
    : handle_(NONE), start_(start), length_(length) {
  int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return;
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start_);
  lock.l_len = static_cast<off_t>(length_);
  // F_SETLK fails at once instead of waiting when another process holds a conflicting lock;
  // handle_ then stays NONE.
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    close(fd);
    return;
  }
  // The descriptor has to stay open, and closing any other descriptor this process has on the same
  // file would drop the lock too.
  handle_ = fd;
}

void ForeignLock::release() {
  if (handle_ == NONE) return;
  // Closing the descriptor releases the process's lock.
  close(static_cast<int>(handle_));
  handle_ = NONE;
}

WriteBlocker::~WriteBlocker() = default;

}  // namespace velorund
