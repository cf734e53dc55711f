// The POSIX file system: open, pread, pwrite and close, and the lookup of
// DOS-era names on a case-sensitive file system.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_system.h"
#include "common/find_file.h"

namespace velorund {

// Squish offsets run to 4 GiB: a 32-bit off_t would fail every frame past
// 2 GiB. The build asks for 64-bit file offsets (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed");

namespace {

// A file through POSIX positioned reads and writes: one system call per
// operation, no seek, no stream buffer (the readers keep their own).
class PosixFile : public File {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    *got = 0;
    while (*got < length) {
      ssize_t n = ::pread(fd_, buffer + *got, length - *got, static_cast<off_t>(offset + *got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed(errno);
      if (n == 0) break;  // end of file
      *got += static_cast<size_t>(n);
    }
    return IO_OK;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pwrite(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed(n < 0 ? errno : EIO);
      done += static_cast<size_t>(n);
    }
    return IO_OK;
  }

  IoStatus close() override {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? IO_OK : failed(errno);
  }

  void last_failure(FailureReason* reason) override { set_reason(reason, std::strerror(error_)); }

 private:
  IoStatus failed(int error) {
    error_ = error;
    return IO_ERROR;
  }

  int fd_;
  int error_ = 0;
};

}  // namespace

std::unique_ptr<File> SystemFileSystem::open(const char* name, OpenMode mode, NameLookup lookup,
                                             FailureReason* reason) {
  // An existing file only: never created, never truncated.
  int flags = (mode == OPEN_UPDATE ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(name, flags);
  int error = errno;
  if (fd < 0 && lookup == NAME_IGNORING_CASE && (error == ENOENT || error == ENOTDIR)) {
    std::string found;
    if (find_file_ignoring_case(name, &found)) {
      fd = ::open(found.c_str(), flags);
      error = errno;
    }
  }
  // A directory opens for reading but is no file to read.
  struct stat status;
  if (fd >= 0) {
    bool known = ::fstat(fd, &status) == 0;
    if (!known || S_ISDIR(status.st_mode)) {
      error = known ? EISDIR : errno;
      ::close(fd);
      fd = -1;
    }
  }
  if (fd < 0) {
    if (reason != nullptr) set_reason(reason, std::strerror(error));
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

std::string SystemFileSystem::current_directory() {
  std::error_code error;
  std::string directory = std::filesystem::current_path(error).string();
  return error ? std::string() : directory;
}

namespace fs = std::filesystem;

namespace {

char fold_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The entries of `dir` called `component`: the exact name first when it
// exists, then every other entry equal to it without regard to case, in
// byte order.
std::vector<std::string> candidates(const fs::path& dir, const std::string& component) {
  std::vector<std::string> exact;
  std::vector<std::string> others;
  if (component == "." || component == "..") return {component};
  std::error_code error;
  fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    std::string entry = it->path().filename().string();
    if (entry == component) {
      exact.push_back(entry);
    } else if (names_equal_ignoring_case(entry, component)) {
      others.push_back(entry);
    }
  }
  std::sort(others.begin(), others.end());
  exact.insert(exact.end(), others.begin(), others.end());
  return exact;
}

// Resolves components[index..] below `dir`, trying each candidate in turn
// until the whole rest of the path exists.
bool resolve(const fs::path& dir, const std::string& shown,
             const std::vector<std::string>& components, size_t index, std::string* found) {
  if (index == components.size()) {
    *found = shown;
    return true;
  }
  bool last = index + 1 == components.size();
  for (const std::string& entry : candidates(dir, components[index])) {
    fs::path next = dir / entry;
    std::error_code error;
    if (!last && !fs::is_directory(next, error)) continue;
    std::string next_shown = shown.empty() || shown == "/" ? shown + entry : shown + "/" + entry;
    if (resolve(next, next_shown, components, index + 1, found)) return true;
  }
  return false;
}

}  // namespace

bool names_equal_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (fold_ascii(a[i]) != fold_ascii(b[i])) return false;
  }
  return true;
}

bool find_file_ignoring_case(const std::string& name, std::string* found) {
  std::vector<std::string> components;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    if (end > start) components.push_back(name.substr(start, end - start));
    start = end + 1;
  }
  if (components.empty()) return false;
  bool absolute = name[0] == '/' || name[0] == '\\';
  return resolve(absolute ? fs::path("/") : fs::path(), absolute ? "/" : "", components, 0, found);
}

}  // namespace velorund
