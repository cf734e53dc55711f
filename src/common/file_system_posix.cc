// The POSIX file system: open, pread, pwrite, fdatasync and close, the
// base lock as a record lock, new files made with O_EXCL, directories
// listed through readdir, and DOS-era names found on a case-sensitive file
// system by the rule of common/dos_name.h.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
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

// A status of `code` at `offset` for the system's error `error`.
Status failed(StatusCode code, int error, uint64_t offset = 0) {
  return status_of(code, std::strerror(error), offset);
}

// A file through POSIX positioned reads and writes: one system call per
// operation, no seek, no stream buffer (the readers keep their own).
class PosixFile : public File {
 public:
  // `process_locks_seen` is told when the system refuses the locks of an
  // open file and the file takes the process's instead.
  PosixFile(int fd, std::atomic<bool>* process_locks_seen)
      : fd_(fd), process_locks_seen_(process_locks_seen) {}
  ~PosixFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  Status read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    *got = 0;
    while (*got < length) {
      ssize_t n = ::pread(fd_, buffer + *got, length - *got, static_cast<off_t>(offset + *got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return failed(StatusCode::READ_FAILED, errno, offset);
      *got += static_cast<size_t>(n);
      // A regular file gives fewer bytes than asked for only at its end
      // (and a pipe or a terminal no positioned read at all), so a short
      // read ends the file without another call to say so.
      if (n == 0 || *got < length) break;
    }
    return Status{};
  }

  Status write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      ssize_t n = ::pwrite(fd_, buffer + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return failed(StatusCode::WRITE_FAILED, n < 0 ? errno : EIO, offset);
      done += static_cast<size_t>(n);
    }
    return Status{};
  }

  // The base lock is an fcntl record lock, the kind other Squish programs
  // take and NFS and Samba pass on (flock locks meet neither on Linux).
  // Where the system has open-file-description locks, this file's lock is
  // one of them, so that it belongs to this open file alone; elsewhere it
  // is the process's. Record locks are advisory: a reader takes none and
  // never waits for one.
  Status try_lock(LockKind kind) override {
    if (kind == LOCK_FOR_READING) return Status{};
    if (set_lock(F_WRLCK) == 0) return Status{};
    if (errno == EAGAIN || errno == EACCES) return status_of(StatusCode::LOCK_HELD, nullptr);
    return failed(StatusCode::LOCK_REFUSED, errno);
  }

  Status unlock() override {
    if (!locked_) return Status{};
    return set_lock(F_UNLCK) == 0 ? Status{} : failed(StatusCode::UNLOCK_FAILED, errno);
  }

  Status size(uint64_t* size) override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) return failed(StatusCode::LENGTH_FAILED, errno);
    *size = static_cast<uint64_t>(status.st_size);
    return Status{};
  }

  Status identify(FileIdentity* identity) override {
    struct stat status;
    if (::fstat(fd_, &status) != 0) return failed(StatusCode::IDENTIFY_FAILED, errno);
    identity->volume = static_cast<uint64_t>(status.st_dev);
    identity->index = static_cast<uint64_t>(status.st_ino);
    return Status{};
  }

  // fdatasync writes the data and the length (what a later read needs),
  // not the times; where it is missing (macOS) fsync does the same and more.
  Status sync() override {
    int result = 0;
    do {
#if defined(__APPLE__)
      // fsync leaves the writes in the drive's cache; F_FULLFSYNC does
      // not, where the file system has it.
      result = ::fcntl(fd_, F_FULLFSYNC);
      if (result != 0 && (errno == ENOTSUP || errno == EINVAL)) result = ::fsync(fd_);
#else
      result = ::fdatasync(fd_);
#endif
    } while (result != 0 && errno == EINTR);
    return result == 0 ? Status{} : failed(StatusCode::SYNC_FAILED, errno);
  }

  Status close() override {
    int result = ::close(fd_);
    fd_ = -1;
    return result == 0 ? Status{} : failed(StatusCode::CLOSE_FAILED, errno);
  }

 private:
  // Sets the record lock on byte 0 (length 1) to `type` without waiting;
  // the result and errno of fcntl.
  int set_lock(short type) {
    struct flock lock = {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 1;
    int result = -1;
#ifdef F_OFD_SETLK
    // A kernel older than these locks (Linux 3.15) refuses the command.
    if (!process_locks_) {
      result = ::fcntl(fd_, F_OFD_SETLK, &lock);
      if (result != 0 && errno == EINVAL) {
        process_locks_ = true;
        *process_locks_seen_ = true;
      }
    }
    if (process_locks_) result = ::fcntl(fd_, F_SETLK, &lock);
#else
    result = ::fcntl(fd_, F_SETLK, &lock);
#endif
    if (result == 0) locked_ = type != F_UNLCK;
    return result;
  }

  int fd_;
  bool locked_ = false;
  bool process_locks_ = false;  // F_SETLK, where F_OFD_SETLK is refused
  std::atomic<bool>* process_locks_seen_;
};

// A directory read through readdir, one entry at a time: the system keeps
// its own buffer of the directory, of a fixed size, and this holds no name.
class PosixListing final : public DirectoryListing {
 public:
  explicit PosixListing(DIR* dir) : dir_(dir) {}
  ~PosixListing() override {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  PosixListing(const PosixListing&) = delete;
  PosixListing& operator=(const PosixListing&) = delete;

  Status next(std::string* name, bool* more) override {
    *more = false;
    while (dir_ != nullptr) {
      // readdir returns null both at the end and on a failure; only errno
      // tells them apart.
      errno = 0;
      const struct dirent* entry = ::readdir(dir_);
      if (entry == nullptr) {
        if (errno != 0) end_ = failed(StatusCode::READ_FAILED, errno);
        ::closedir(dir_);
        dir_ = nullptr;
        break;
      }
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      name->assign(entry->d_name);
      *more = true;
      return Status{};
    }
    return end_;
  }

 private:
  DIR* dir_;
  Status end_;  // what every call says once the directory is read or failed
};

// `name` without the '/' or '\' at its end, any number of them; a name of
// separators alone keeps its first, the root.
std::string without_trailing_separators(const char* name) {
  std::string path = name;
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
  return path;
}

// Opens the directory `path` for reading: a descriptor, or -1 with errno
// set. A name that is no directory fails at once (ENOTDIR), so a FIFO there
// never waits for a writer.
int open_directory(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

namespace fs = std::filesystem;

fs::path on_disk(const std::string& path) { return path.empty() ? fs::path(".") : fs::path(path); }

// The directories of this file system, as the DOS name rule sees them.
class Disk final : public DirectoryTree {
 public:
  bool is_directory(const std::string& path) const override {
    std::error_code error;
    return fs::is_directory(on_disk(path), error);
  }

  std::vector<std::string> list(const std::string& dir) const override {
    std::vector<std::string> names;
    std::error_code error;
    fs::directory_iterator it(on_disk(dir), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      names.push_back(it->path().filename().string());
    }
    return names;
  }
};

}  // namespace

Status SystemFileSystem::open(const char* name, OpenMode mode, NameLookup lookup,
                              std::unique_ptr<File>* file) {
  file->reset();
  // An existing file only: never created, never truncated. Opened for
  // reading, a FIFO would wait for a writer: it opens at once, and blocks
  // again once it is known for one (below).
  int flags = (mode == OPEN_UPDATE ? O_RDWR : O_RDONLY | O_NONBLOCK) | O_CLOEXEC;
  const char* opened = name;
  std::string found;
  int fd = ::open(name, flags);
  int error = errno;
  if (fd < 0 && lookup == NAME_IGNORING_CASE && (error == ENOENT || error == ENOTDIR)) {
    if (find_dos_name(name, Disk(), &found)) {
      opened = found.c_str();
      fd = ::open(opened, flags);
      error = errno;
    }
  }
  // A directory opens for reading (not for update) but is no file to read.
  struct stat status;
  if (fd >= 0 && mode != OPEN_UPDATE) {
    bool known = ::fstat(fd, &status) == 0;
    if (!known || S_ISDIR(status.st_mode)) {
      error = known ? EISDIR : errno;
      ::close(fd);
      fd = -1;
    } else if (!S_ISREG(status.st_mode) && ::fcntl(fd, F_SETFL, 0) != 0) {
      // A regular file reads the same either way; anything else reads as
      // a file opened without O_NONBLOCK would.
      error = errno;
      ::close(fd);
      fd = -1;
    }
  }
  // What open(O_RDWR) would say, asked with this process's effective ids
  // as open asks: EACCES without write permission, EROFS on a file system
  // mounted read-only.
  if (fd >= 0 && mode == OPEN_READ_IF_WRITABLE &&
      ::faccessat(AT_FDCWD, opened, W_OK, AT_EACCESS) != 0) {
    error = errno;
    ::close(fd);
    fd = -1;
  }
  if (fd < 0) return failed(StatusCode::NOT_OPENED, error);
  *file = std::make_unique<PosixFile>(fd, &process_locks_);
  return Status{};
}

Status SystemFileSystem::create(const char* name, std::unique_ptr<File>* file) {
  file->reset();
  // O_EXCL fails on anything at the name, a symbolic link too, dangling or
  // not: the link is never followed.
  int fd = -1;
  do {
    fd = ::open(name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(StatusCode::NOT_OPENED, errno);
  *file = std::make_unique<PosixFile>(fd, &process_locks_);
  return Status{};
}

// The entry of a file lives in the directory that holds it: that
// directory is opened and synced.
Status SystemFileSystem::sync_directory(const char* name) {
  std::filesystem::path directory = std::filesystem::path(name).parent_path();
  if (directory.empty()) directory = std::filesystem::path(".");
  int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    int result = 0;
    do {
      result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    if (result != 0) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
  }
  return error == 0 ? Status{} : failed(StatusCode::SYNC_FAILED, error);
}

Status SystemFileSystem::list_directory(const char* name, NameLookup lookup,
                                        std::unique_ptr<DirectoryListing>* listing,
                                        std::string* found) {
  listing->reset();
  found->clear();
  std::string path = without_trailing_separators(name);
  int fd = open_directory(path.c_str());
  int error = errno;
  if (fd < 0 && lookup == NAME_IGNORING_CASE && (error == ENOENT || error == ENOTDIR)) {
    std::string dos;
    if (find_dos_name(path, Disk(), &dos)) {
      path = dos;
      fd = open_directory(path.c_str());
      error = errno;
    }
  }
  if (fd < 0) return failed(StatusCode::NOT_OPENED, error);
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    error = errno;
    ::close(fd);
    return failed(StatusCode::NOT_OPENED, error);
  }
  *listing = std::make_unique<PosixListing>(dir);
  *found = path;
  return Status{};
}

// On Linux a read that may not wait (RWF_NOWAIT) tells whether the first
// page is cached; elsewhere every file counts as cold. A process's record
// locks all go with the close of any of its descriptors of the file, so
// where the run's base lock is one (no open file locks) nothing is read
// ahead: its close could free the lock of a base the run is walking.
CacheState SystemFileSystem::read_ahead(const char* name) {
#ifndef F_OFD_SETLK
  (void)name;
  return CACHE_WARM;
#else
  if (process_locks_) return CACHE_WARM;
  int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return CACHE_COLD;
  CacheState state = CACHE_COLD;
#if defined(RWF_NOWAIT)
  uint8_t first_byte = 0;
  struct iovec first = {&first_byte, 1};
  if (::preadv2(fd, &first, 1, 0, RWF_NOWAIT) >= 0) state = CACHE_WARM;
#endif
  if (state == CACHE_COLD) {
#if defined(POSIX_FADV_WILLNEED)
    // The system reads the bytes in while this thread goes on.
    ::posix_fadvise(fd, 0, READ_AHEAD_SIZE, POSIX_FADV_WILLNEED);
#else
    std::vector<uint8_t> buffer(READ_AHEAD_SIZE);
    ssize_t got;
    do {
      got = ::pread(fd, buffer.data(), buffer.size(), 0);
    } while (got < 0 && errno == EINTR);
#endif
  }
  ::close(fd);
  return state;
#endif
}

Status SystemFileSystem::read_head(const char* name, uint8_t* buffer, size_t length, size_t* got) {
  *got = 0;
  // Without O_NONBLOCK a FIFO would wait for a writer; its read then fails.
  int fd = -1;
  do {
    fd = ::open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return failed(StatusCode::NOT_OPENED, errno);
  Status status;
  while (*got < length) {
    ssize_t n = ::pread(fd, buffer + *got, length - *got, static_cast<off_t>(*got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      status = failed(StatusCode::READ_FAILED, errno);
      break;
    }
    *got += static_cast<size_t>(n);
    if (n == 0 || *got < length) break;
  }
  ::close(fd);
  return status;
}

// The device and inode of what the name reaches, links followed.
Status SystemFileSystem::identify(const char* name, FileIdentity* identity) {
  struct stat status;
  if (::stat(name, &status) != 0) return failed(StatusCode::IDENTIFY_FAILED, errno);
  identity->volume = static_cast<uint64_t>(status.st_dev);
  identity->index = static_cast<uint64_t>(status.st_ino);
  return Status{};
}

std::string SystemFileSystem::current_directory() {
  std::error_code error;
  std::string directory = std::filesystem::current_path(error).string();
  return error ? std::string() : directory;
}

}  // namespace velorund
