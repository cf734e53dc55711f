/*
 * Reads and updates an existing file through a C stream. The opener passes the stream to an object
 * that owns it, and each read or write first seeks to its own absolute offset, so operations may
 * come in any order until close.
 */
#include "squish/data_file.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <string>

#include "common/find_file.h"

namespace {

class StdDataFile : public DataFile {
 public:
  explicit StdDataFile(std::FILE* file) : file_(file) {}
  ~StdDataFile() override {
    if (file_ != nullptr) std::fclose(file_);
  }
  StdDataFile(const StdDataFile&) = delete;
  StdDataFile& operator=(const StdDataFile&) = delete;

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    *got = 0;
    if (!seek(offset)) return IO_ERROR;
    *got = std::fread(buffer, 1, length, file_);
    // A short read alone means the end of the file; only the stream's error flag makes it a
    // failure.
    if (*got < length && std::ferror(file_)) {
      std::clearerr(file_);
      return IO_ERROR;
    }
    std::clearerr(file_);
    return IO_OK;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    if (!seek(offset)) return IO_ERROR;
    if (std::fwrite(buffer, 1, length, file_) != length) {
      std::clearerr(file_);
      return IO_ERROR;
    }
    return IO_OK;
  }

  IoStatus close() override {
    int result = std::fclose(file_);
    // Keeps the destructor from closing the stream a second time.
    file_ = nullptr;
    return result == 0 ? IO_OK : IO_ERROR;
  }

 private:
  bool seek(uint64_t offset) {
    // fseek takes a long. Where that has 32 bits, an offset above 2147483647 is refused here
    // instead of being cut to a wrong position.
    if (offset > static_cast<uint64_t>(LONG_MAX)) return false;
    return std::fseek(file_, static_cast<long>(offset), SEEK_SET) == 0;
  }

  std::FILE* file_;
};

std::FILE* open_for_update(const char* name) {
  std::FILE* file = std::fopen(name, "r+b");
  // Only a name that was not found is looked up again; other failures, such as denied permission,
  // stand.
  if (file == nullptr && (errno == ENOENT || errno == ENOTDIR)) {
    std::string found;
    if (find_file_ignoring_case(name, &found)) file = std::fopen(found.c_str(), "r+b");
  }
  // The walk keeps its own window; a stream buffer would only copy twice.
  if (file != nullptr && std::setvbuf(file, nullptr, _IONBF, 0) != 0) {
    std::fclose(file);
    file = nullptr;
  }
  return file;
}

}  // namespace

std::unique_ptr<DataFile> open_data_file(const char* name, void* /*context*/) {
  std::FILE* file = open_for_update(name);
  if (file == nullptr) return nullptr;
  return std::make_unique<StdDataFile>(file);
}
