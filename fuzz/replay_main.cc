// Replays inputs through a fuzz target without libFuzzer: each argument is
// a file, or a directory whose regular files are replayed in name order.
// Exits 0 when every input was replayed, 1 when an argument could not be
// read; a broken invariant aborts inside the target.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testing/builders.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Adds `argument` (a file or a directory of files) to *inputs; false if it
// cannot be listed.
bool collect_inputs(const std::string& argument, std::vector<std::string>* inputs) {
  std::error_code error;
  if (!std::filesystem::is_directory(argument, error)) {
    if (!std::filesystem::is_regular_file(argument, error)) return false;
    inputs->push_back(argument);
    return true;
  }
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
    if (entry.is_regular_file()) found.push_back(entry.path().string());
  }
  if (error) return false;
  std::sort(found.begin(), found.end());
  inputs->insert(inputs->end(), found.begin(), found.end());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!collect_inputs(argv[i], &inputs)) {
      std::fprintf(stderr, "cannot read %s\n", argv[i]);
      return 1;
    }
  }
  for (const std::string& input : inputs) {
    Bytes bytes = read_file(input);
    std::fprintf(stderr, "replaying %s (%zu bytes)\n", input.c_str(), bytes.size());
    // An empty vector may have no storage; the target still gets a valid pointer.
    static const uint8_t nothing = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &nothing : bytes.data(), bytes.size());
  }
  std::printf("replayed %zu inputs\n", inputs.size());
  return 0;
}
