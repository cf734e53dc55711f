// Fuzz target "marea": the fuzzer's bytes are a MAREA.DAT, read record by
// record with next_area as the program does it, through the real file
// system. Aborts when an invariant breaks: the scan ends without a read
// failure, and the areas it yields (tag, path, base type, offset) and
// where and how it ends are those a plain model of the record layout
// gives, so every string handed on is a NUL-terminated string lying wholly
// inside its record's block.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/le.h"
#include "fuzz/fuzz_support.h"
#include "run/areas.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// One area: its strings ("<none>" where the record holds no usable one),
// its base type and its record's offset.
struct ModelArea {
  std::string tag;
  std::string path;
  uint32_t base_type;
  uint64_t offset;
  bool operator==(const ModelArea&) const = default;
};

struct ModelScan {
  std::vector<ModelArea> areas;
  ReadEnd end;
  uint64_t offset;
};

// The string at `offset` of a block if a NUL ends it inside the block.
std::string model_string(const uint8_t* block, size_t length, size_t offset) {
  for (size_t i = offset; i < length; ++i) {
    if (block[i] == 0)
      return std::string(reinterpret_cast<const char*>(block + offset), i - offset);
  }
  return "<none>";
}

// Walks the records one after the other, after the 4-byte prefix. A
// record is whole when the file holds every byte of it, from its fixed
// part to the end of its block, the extra entries between them included;
// the first that is not ends the scan, cut short, whatever the reader
// does with those bytes.
ModelScan model_scan(const uint8_t* data, size_t size) {
  ModelScan scan;
  // A file shorter than its prefix ends inside it, at offset 0.
  if (size < 4) {
    scan.end = READ_CUT_SHORT;
    scan.offset = 0;
    return scan;
  }
  size_t at = 4;
  for (;;) {
    if (at >= size) {
      scan.end = READ_END_OF_FILE;
      break;
    }
    if (at + 66 > size) {
      scan.end = READ_CUT_SHORT;
      break;
    }
    const uint8_t* fixed = data + at;
    size_t block_at = at + 66 + 8 * size_t{get_le16(fixed + 2)};
    size_t block_length = get_le16(fixed + 4);
    size_t record_end = block_at + block_length;
    if (record_end > size) {
      scan.end = READ_CUT_SHORT;
      break;
    }
    const uint8_t* block = data + block_at;
    scan.areas.push_back(ModelArea{model_string(block, block_length, get_le16(fixed + 14)),
                                   model_string(block, block_length, get_le16(fixed + 12)),
                                   get_le16(fixed + 44), at});
    at = record_end;
  }
  scan.offset = at;
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = scratch_dir() + "/marea.dat";
  if (!write_scratch_file(path, data, size)) invariant_broken("cannot write the scratch area file");
  SystemFileSystem system;
  std::unique_ptr<File> file;
  if (!system.open(path.c_str(), OPEN_READ, NAME_AS_GIVEN, &file).ok()) {
    invariant_broken("cannot open the scratch area file");
  }
  AreaReader reader(file.get());
  std::vector<ModelArea> areas;
  Area area;
  ReadResult scan;
  while ((scan = reader.next_area(&area)).end == READ_MORE) {
    areas.push_back(ModelArea{area.tag != nullptr ? area.tag : "<none>",
                              area.path != nullptr ? area.path : "<none>", area.base_type,
                              area.offset});
  }
  file->close();

  ModelScan model = model_scan(data, size);
  if (scan.end == READ_FAILED) invariant_broken("reading a readable file reported a failure");
  if (areas != model.areas) invariant_broken("the areas differ from the model's");
  if (scan.end != model.end) invariant_broken("the scan ends otherwise than the model's");
  if (scan.offset != model.offset) invariant_broken("the scan ends elsewhere than the model's");
  return 0;
}
