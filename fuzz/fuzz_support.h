// Helpers shared by the fuzz targets: a private scratch directory for the
// files a target hands to the program's own file code, the capture of a
// report, and the stop on a broken invariant.
#ifndef VELORUND_FUZZ_FUZZ_SUPPORT_H_
#define VELORUND_FUZZ_FUZZ_SUPPORT_H_

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace velorund {

// Prints which invariant broke and aborts, so that the fuzzer keeps the
// input and the replay fails.
[[noreturn]] inline void invariant_broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The directory, one per process, where a target writes its scratch files:
// under $TMPDIR, else /dev/shm, else /tmp. Created on first use and removed
// when the process exits normally. The fuzzer's entry point carries no
// context, so this is the one thing a target keeps between inputs.
inline const std::string& scratch_dir() {
  struct Scratch {
    std::string path;
    Scratch() {
      const char* root = std::getenv("TMPDIR");
      std::error_code error;
      if (root == nullptr || *root == '\0') {
        root = std::filesystem::is_directory("/dev/shm", error) && access("/dev/shm", W_OK) == 0
                   ? "/dev/shm"
                   : "/tmp";
      }
      std::string pattern = std::string(root) + "/velorund-fuzz-XXXXXX";
      if (mkdtemp(pattern.data()) == nullptr) invariant_broken("no scratch directory");
      path = pattern;
    }
    ~Scratch() {
      std::error_code error;
      std::filesystem::remove_all(path, error);
    }
  };
  static const Scratch scratch;
  return scratch.path;
}

// Replaces the file at `path` with `size` bytes from `data`; false on failure.
inline bool write_scratch_file(const std::string& path, const uint8_t* data, size_t size) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && ok;
}

// A memory stream for a report; call text() once when done.
struct Capture {
  char* buffer = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&buffer, &size);

  Capture() {
    if (stream == nullptr) invariant_broken("no memory stream");
  }
  ~Capture() {
    if (stream != nullptr) std::fclose(stream);
    std::free(buffer);
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Closes the stream and returns everything written to it.
  std::string text() {
    std::fclose(stream);
    stream = nullptr;
    return std::string(buffer, size);
  }
};

}  // namespace velorund

#endif  // VELORUND_FUZZ_FUZZ_SUPPORT_H_
