/*
 * Starts a program with CreateProcessA from a single command line, its output handles inherited,
 * and waits for it once with the limit as timeout. Since Windows passes one string and not an
 * argument array, each argument is quoted so that the child's C runtime splits it back into the
 * same words. The two file classes each hold an open handle for as long as their effect should
 * last, one through its sharing mode, the other through a byte-range lock.
 */
#include <windows.h>

#include <chrono>

#include "testing/process.h"

namespace velorund {

namespace {

// One argument quoted the way the C runtime splits a command line.
std::string quoted(const std::string& arg) {
  // An empty argument must get its quotes, or it would vanish from the command line.
  if (!arg.empty() && arg.find_first_of(" \t\"") == std::string::npos) return arg;
  std::string out = "\"";
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are special just before a quote, so there they are doubled and one more escapes
    // the quote; elsewhere they are copied as they are. For a\"b the count is 1 at the quote, so 3
    // backslashes and the quote are written, giving "a\\\"b".
    if (c == '"')
      out.append(backslashes * 2 + 1, '\\');
    else
      out.append(backslashes, '\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

}  // namespace

ProcessResult run_process(const std::string& program, const std::vector<std::string>& args,
                          const std::string& dir, const std::string& output,
                          const std::string& errors, double limit_seconds, bool /*unprivileged*/) {
  ProcessResult result = {false, false, -1, 0.0};
  std::string command = quoted(program);
  for (const std::string& arg : args) command += " " + quoted(arg);

  SECURITY_ATTRIBUTES inherit = {sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out = CreateFileA(output.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return result;
  HANDLE err = out;
  if (!errors.empty()) {
    err = CreateFileA(errors.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                      CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (err == INVALID_HANDLE_VALUE) {
      CloseHandle(out);
      return result;
    }
  }
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out;
  startup.hStdError = err;
  PROCESS_INFORMATION process = {};
  auto start = std::chrono::steady_clock::now();
  // With no application name, the program is found from the first word of command, PATH included.
  // The TRUE lets the child inherit the output handles.
  BOOL created = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                dir.c_str(), &startup, &process);
  // The child has its own copies by now, so the parent's are closed whether or not the start
  // succeeded.
  CloseHandle(out);
  if (err != out) CloseHandle(err);
  if (!created) return result;
  result.started = true;
  // The timeout is in milliseconds: a limit of 240 seconds waits 240000.
  DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit_seconds * 1000));
  std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  result.seconds = took.count();
  if (waited != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 124);
    // TerminateProcess may return before the process has ended, hence the second wait. The 124 is
    // not copied to the result, whose exit_code stays -1.
    WaitForSingleObject(process.hProcess, INFINITE);
    result.hung = true;
  } else {
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) result.exit_code = static_cast<int>(code);
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return result;
}

// Sharing only reading makes later opens for writing fail while the handle lives. If this open
// fails, nothing is blocked and the destructor has nothing to close.
WriteBlocker::WriteBlocker(const std::string& path)
    : handle_(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_ATTRIBUTE_NORMAL, nullptr)) {}

WriteBlocker::~WriteBlocker() {
  if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
}

// The OVERLAPPED that names `offset` to LockFileEx and UnlockFileEx.
static OVERLAPPED lock_offset(uint64_t offset) {
  // The 64-bit offset is split into two 32-bit halves: 0x100000005 gives Offset 5 and OffsetHigh
  // 1.
  OVERLAPPED at = {};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return at;
}

ProcessResult run_process_on_terminal(const std::string& /*program*/,
                                      const std::vector<std::string>& /*args*/,
                                      const std::string& /*dir*/, const std::string& /*output*/,
                                      TerminalOutput /*output_to*/, unsigned short /*columns*/,
                                      double /*limit_seconds*/, std::string* /*screen*/) {
  return ProcessResult{false, false, -1, 0.0};
}

ForeignLock::ForeignLock(const std::string& path, uint64_t start, uint64_t length)
    : handle_(NONE), start_(start), length_(length) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  OVERLAPPED at = lock_offset(start_);
  // Fails at once instead of waiting if the range is already locked; handle_ then stays NONE.
  if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                  static_cast<DWORD>(length_), static_cast<DWORD>(length_ >> 32), &at)) {
    CloseHandle(file);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(file);
}

void ForeignLock::release() {
  if (handle_ == NONE) return;
  HANDLE file = reinterpret_cast<HANDLE>(handle_);
  OVERLAPPED at = lock_offset(start_);
  // The range must be the same as the one locked, which is why start_ and length_ are kept.
  UnlockFileEx(file, 0, static_cast<DWORD>(length_), static_cast<DWORD>(length_ >> 32), &at);
  CloseHandle(file);
  handle_ = NONE;
}

}  // namespace velorund
