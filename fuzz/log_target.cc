// Fuzz target "log": the fuzzer's bytes are an echo tag log, opened in
// binary mode and read with load_echo_tags as the program does it. Aborts
// when an invariant breaks: the read succeeds; every tag has 1 to 20
// characters and holds no CR, LF, Ctrl-Z or NUL; the tags are those a plain
// model of the log format gives, in order; list_selects finds each tag and
// each string that starts with one and runs past 20 characters, and no near
// miss that is not itself a tag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "fuzz/fuzz_support.h"
#include "run/echo_tags.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// The tags of a log: text up to the first Ctrl-Z, split at LF; in each
// line carriage returns are dropped and a NUL ends the text; the first 20
// characters of a non-empty line are its tag.
std::vector<std::string> model_tags(const uint8_t* data, size_t size) {
  std::vector<std::string> tags;
  std::string line;
  bool ended_by_nul = false;
  auto finish = [&]() {
    if (line.size() > TAG_LENGTH) line.resize(TAG_LENGTH);
    if (!line.empty()) tags.push_back(line);
    line.clear();
    ended_by_nul = false;
  };
  for (size_t i = 0; i < size && data[i] != 0x1A; ++i) {
    uint8_t byte = data[i];
    if (byte == '\n') {
      finish();
    } else if (byte == '\0') {
      ended_by_nul = true;
    } else if (byte != '\r' && !ended_by_nul) {
      line.push_back(static_cast<char>(byte));
    }
  }
  finish();
  return tags;
}

bool is_clean_tag(const std::string& tag) {
  if (tag.empty() || tag.size() > TAG_LENGTH) return false;
  for (char c : tag) {
    if (c == '\r' || c == '\n' || c == '\x1A' || c == '\0') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_dir() + "/echotoss.log";
  if (!write_scratch_file(path, data, size)) invariant_broken("cannot write the scratch log");
  SystemFileSystem system;
  std::unique_ptr<File> file;
  if (!system.open(path.c_str(), OPEN_READ, NAME_AS_GIVEN, &file).ok()) {
    invariant_broken("cannot open the scratch log");
  }
  LogReader reader(file.get());
  EchoTagList list;
  Status status = load_echo_tags(&reader, &list);
  file->close();

  if (!status.ok()) invariant_broken("reading a readable log reported a failure");
  std::vector<std::string> tags;
  for (const EchoTag& tag : list.tags) {
    tags.emplace_back(tag.text);
    if (!is_clean_tag(tags.back())) {
      invariant_broken("a tag is empty, too long or holds a line byte");
    }
  }
  if (tags != model_tags(data, size)) invariant_broken("tags differ from the model's");

  // The index selects exactly the tags, by their first 20 characters:
  // each tag, each tag with more after it, and no near miss that is not
  // a tag itself.
  std::set<std::string> selected(tags.begin(), tags.end());
  for (const std::string& tag : selected) {
    std::vector<std::string> probes = {tag, tag + "X", tag + std::string(30, 'Y'),
                                       tag.substr(0, tag.size() - 1)};
    probes.push_back(tag);
    probes.back().back() = static_cast<char>(probes.back().back() ^ 1);
    for (const std::string& probe : probes) {
      // A probe is used as a C string, as an area tag is.
      bool wanted = selected.count(probe.substr(0, std::min(probe.find('\0'), TAG_LENGTH))) != 0;
      if (list_selects(list, probe.c_str()) != wanted) {
        invariant_broken("the index does not select exactly the tags");
      }
    }
  }
  return 0;
}
