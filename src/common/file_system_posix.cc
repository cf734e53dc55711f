// The POSIX file system: open, pread, pwrite and close, and DOS-era names
// found on a case-sensitive file system by the rule of common/dos_name.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/dos_name.h"
#include "common/file_system.h"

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
      if (n < 0) return IO_ERROR;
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
      if (n <= 0) return IO_ERROR;
      done += static_cast<size_t>(n);
    }
    return IO_OK;
  }

  IoStatus close() override {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? IO_OK : IO_ERROR;
  }

 private:
  int fd_;
};

namespace fs = std::filesystem;

fs::path on_disk(const std::string& path) { return path.empty() ? fs::path(".") : fs::path(path); }

bool disk_is_directory(const void* /*context*/, const std::string& path) {
  std::error_code error;
  return fs::is_directory(on_disk(path), error);
}

std::vector<std::string> disk_entries(const void* /*context*/, const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  fs::directory_iterator it(on_disk(dir), error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    names.push_back(it->path().filename().string());
  }
  return names;
}

// The directories of this file system, as the DOS name rule sees them.
const DirectoryTree DISK = {nullptr, disk_is_directory, disk_entries};

}  // namespace

std::unique_ptr<File> SystemFileSystem::open(const char* name, OpenMode mode, NameLookup lookup) {
  // An existing file only: never created, never truncated.
  int flags = (mode == OPEN_UPDATE ? O_RDWR : O_RDONLY) | O_CLOEXEC;
  int fd = ::open(name, flags);
  if (fd < 0 && lookup == NAME_IGNORING_CASE && (errno == ENOENT || errno == ENOTDIR)) {
    std::string found;
    if (find_dos_name(name, DISK, &found)) fd = ::open(found.c_str(), flags);
  }
  if (fd < 0) return nullptr;
  // A directory opens for reading but is no file to read.
  struct stat status;
  if (::fstat(fd, &status) != 0 || S_ISDIR(status.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PosixFile>(fd);
}

}  // namespace velorund
