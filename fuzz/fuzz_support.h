// Helpers shared by the fuzz targets: a private scratch directory for the
// files a target hands to the program's own file code, the capture of a
// report, and the stop on a broken invariant.
#ifndef VELORUND_FUZZ_FUZZ_SUPPORT_H_
#define VELORUND_FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "testing/builders.h"
#include "testing/temp_stream.h"

namespace velorund {

// Prints which invariant broke and aborts, so that the fuzzer keeps the
// input and the replay fails.
[[noreturn]] inline void invariant_broken(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

// The directory, one per process, where a target writes its scratch files:
// under $TMPDIR, else /dev/shm where there is one, else the system's
// temporary directory. Created on first use and removed when the process
// exits normally. The fuzzer's entry point carries no context, so this is
// the one thing a target keeps between inputs.
inline const std::string& scratch_dir() {
  struct Scratch {
    std::string path;
    Scratch() {
      namespace fs = std::filesystem;
      std::error_code error;
      const char* variable = std::getenv("TMPDIR");
      std::vector<fs::path> roots;
      if (variable != nullptr && *variable != '\0') roots.emplace_back(variable);
      roots.emplace_back("/dev/shm");
      roots.push_back(fs::temp_directory_path(error));
      std::random_device random;
      for (const fs::path& root : roots) {
        if (root.empty() || !fs::is_directory(root, error)) continue;
        fs::path candidate = root / ("velorund-fuzz-" + std::to_string(random()));
        if (fs::create_directory(candidate, error)) {
          path = candidate.string();
          return;
        }
      }
      invariant_broken("no scratch directory");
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

// A stream for a report; call text() once when done.
struct Capture {
  TempStream file;
  std::FILE* stream = file.get();

  Capture() {
    if (stream == nullptr) invariant_broken("no stream for the report");
  }

  // Everything written to the stream.
  std::string text() const { return file.text(); }
};

// The board the "undo" target puts its undo files back into: one base,
// /bbs/msg/echo.sqd, of three Local messages holding the text dates a run
// wrote, "16 Dec 26  08:30:04"; its seeds record those of the run.
inline BuiltBase undo_fuzz_base() {
  std::vector<MessageSpec> messages;
  for (uint32_t body : {40u, 0u, 300u}) {
    messages.push_back(MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 26  08:30:04"), body});
  }
  return build_squish_base(messages);
}

}  // namespace velorund

#endif  // VELORUND_FUZZ_FUZZ_SUPPORT_H_
