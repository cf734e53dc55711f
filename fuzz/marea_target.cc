// Fuzz target "marea": the fuzzer's bytes are a MAREA.DAT, scanned with
// scan_areas against a fixed tag list as the program does it, with a file
// opener that only records the names it is given. Aborts when an invariant breaks:
// the scan completes; the areas it repairs, their paths and the report are
// those a plain model of the record layout gives, so every path handed on
// is a NUL-terminated string lying wholly inside its record's block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/le.h"
#include "fuzz/fuzz_support.h"
#include "run/areas.h"
#include "run/echo_tags.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// The log's tags: a 20-character one, a longer one that selects by its
// first 20, a one-letter one and common names.
const char* const LIST_TAGS[] = {"ECHO1", "FIDO.GENERAL", "TWENTY.CHARACTERS.AB",
                                 "LONGER.THAN.TWENTY.CHARS", "A"};

// The string at `offset` of a block if a NUL ends it inside the block.
bool model_string(const uint8_t* block, size_t length, size_t offset, std::string* out) {
  for (size_t i = offset; i < length; ++i) {
    if (block[i] == 0) {
      out->assign(reinterpret_cast<const char*>(block + offset), i - offset);
      return true;
    }
  }
  return false;
}

bool model_selects(const std::string& tag) {
  for (const char* list_tag : LIST_TAGS) {
    if (std::string(list_tag).substr(0, TAG_LENGTH) == tag.substr(0, TAG_LENGTH)) return true;
  }
  return false;
}

struct ModelScan {
  std::vector<std::string> paths;
  std::string report;
};

// Walks the records one after the other; a record whose fixed part, extra
// entries or block runs past the end of the file ends the scan.
ModelScan model_scan(const uint8_t* data, size_t size) {
  ModelScan scan;
  size_t at = AREA_FILE_PREFIX_SIZE;
  while (at + AREA_RECORD_SIZE <= size) {
    const uint8_t* fixed = data + at;
    size_t block_length = get_le16(fixed + 4);
    size_t block_at = at + AREA_RECORD_SIZE + EXTRA_ENTRY_SIZE * get_le16(fixed + 2);
    if (block_at + block_length > size) break;
    at = block_at + block_length;
    if (get_le16(fixed + 44) != BASE_TYPE_SQUISH) continue;
    std::string tag;
    std::string path;
    if (!model_string(data + block_at, block_length, get_le16(fixed + 14), &tag)) continue;
    if (!model_string(data + block_at, block_length, get_le16(fixed + 12), &path)) continue;
    if (!model_selects(tag)) continue;
    scan.paths.push_back(path + ".sqd");
    bool opens = scan.paths.size() % 2 == 0;
    scan.report += "Echotag: " + tag + "\nProcessing " + path + ".sqd... " +
                   (opens ? "0 messages updated\n\n" : "could not open\n\n");
  }
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_dir() + "/marea.dat";
  if (!write_scratch_file(path, data, size)) invariant_broken("cannot write the scratch area file");
  EchoTagList list;
  for (const char* tag : LIST_TAGS) add_echo_tag(&list, tag);

  SystemFileSystem system;
  std::unique_ptr<File> areas = system.open(path.c_str(), OPEN_READ, NAME_AS_GIVEN);
  if (areas == nullptr) invariant_broken("cannot open the scratch area file");
  // Every other base fails to open, so the sum shows every call was counted.
  RecordingFiles files(OPEN_EVERY_OTHER);
  Capture capture;
  ScanResult scan = scan_and_print(areas.get(), list, &files, capture.stream);
  std::string report = capture.text();
  areas->close();

  ModelScan model = model_scan(data, size);
  if (scan.end != SCAN_COMPLETE) invariant_broken("scanning a readable file reported a failure");
  if (files.names != model.paths) invariant_broken("repaired paths differ from the model's");
  if (report != model.report) invariant_broken("the report differs from the model's");
  int sum = -static_cast<int>((files.names.size() + 1) / 2);
  if (scan.sum != sum) invariant_broken("the repair results were not all counted");
  return 0;
}
