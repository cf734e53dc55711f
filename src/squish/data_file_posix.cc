#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "common/find_file.h"
#include "squish/data_file.h"

namespace velorund {

// Squish offsets run to 4 GiB: a 32-bit off_t would fail every frame past
// 2 GiB. The build asks for 64-bit file offsets (_FILE_OFFSET_BITS=64).
static_assert(sizeof(off_t) >= 8, "64-bit file offsets are needed");

namespace {

// A data file through POSIX positioned reads and writes: one system call
// per operation, no seek, no stream buffer (the walk keeps its own window).
class PosixDataFile : public DataFile {
 public:
  explicit PosixDataFile(int fd) : fd_(fd) {}
  ~PosixDataFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  PosixDataFile(const PosixDataFile&) = delete;
  PosixDataFile& operator=(const PosixDataFile&) = delete;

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

}  // namespace

std::unique_ptr<DataFile> open_data_file(const char* name) {
  // Reading and updating an existing file: never created, never truncated.
  int fd = ::open(name, O_RDWR);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    std::string found;
    if (find_file_ignoring_case(name, &found)) fd = ::open(found.c_str(), O_RDWR);
  }
  if (fd < 0) return nullptr;
  return std::make_unique<PosixDataFile>(fd);
}

}  // namespace velorund
