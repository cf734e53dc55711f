// Standard-library streams over temporary files, for the tests and the
// fuzz targets on every platform: a stream to read given bytes from, and
// one that captures what the program prints. Each lives in a file of its
// own in the system's temporary directory, removed when it is closed.
#ifndef VELORUND_TESTING_TEMP_STREAM_H_
#define VELORUND_TESTING_TEMP_STREAM_H_

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

namespace velorund {

// A binary stream on a temporary file, removed on destruction.
class TempStream {
 public:
  TempStream() {
    static std::atomic<unsigned long> counter{0};
    auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    path_ = (std::filesystem::temp_directory_path() /
             ("velorund-stream-" + std::to_string(stamp) + "-" + std::to_string(++counter)))
                .string();
    stream_ = std::fopen(path_.c_str(), "w+b");
  }
  // A stream that reads `bytes` from their start.
  explicit TempStream(const std::string& bytes) : TempStream() {
    if (stream_ == nullptr) return;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), stream_);
    std::rewind(stream_);
  }
  ~TempStream() {
    if (stream_ != nullptr) std::fclose(stream_);
    std::error_code error;
    std::filesystem::remove(path_, error);
  }
  TempStream(const TempStream&) = delete;
  TempStream& operator=(const TempStream&) = delete;

  // The stream, or null if the file could not be made.
  std::FILE* get() const { return stream_; }

  // The stream, for a caller that closes it; text() then reads the file.
  std::FILE* release() {
    std::FILE* stream = stream_;
    stream_ = nullptr;
    return stream;
  }

  // Everything the stream holds, from its start; the stream stays open
  // and is left at its end. After release, what the file holds.
  std::string text() const {
    std::string all;
    std::FILE* stream = stream_ != nullptr ? stream_ : std::fopen(path_.c_str(), "rb");
    if (stream == nullptr) return all;
    std::fflush(stream);
    std::rewind(stream);
    char chunk[4096];
    size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, stream)) > 0) all.append(chunk, got);
    if (stream != stream_) std::fclose(stream);
    return all;
  }

 private:
  std::string path_;
  std::FILE* stream_ = nullptr;
};

}  // namespace velorund

#endif  // VELORUND_TESTING_TEMP_STREAM_H_
