#include "run/areas.h"

#include <cstring>
#include <memory>

#include "common/le.h"
#include "squish/repair.h"

namespace velorund {

AreaRecord decode_area_record(const uint8_t* fixed) {
  AreaRecord record;
  record.extra_entry_count = get_le16(fixed + 2);
  record.block_length = get_le16(fixed + 4);
  record.path_offset = get_le16(fixed + 12);
  record.tag_offset = get_le16(fixed + 14);
  record.base_type = get_le16(fixed + 44);
  return record;
}

const char* block_string(const uint8_t* block, size_t length, uint32_t offset) {
  if (offset >= length) return nullptr;
  if (std::memchr(block + offset, '\0', length - offset) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(block + offset);
}

ScanResult scan_areas(std::FILE* stream, const EchoTagList& list, DataFileOpener* files,
                      std::FILE* out) {
  ScanResult result = {SCAN_COMPLETE, 0};
  uint8_t fixed[AREA_RECORD_SIZE];
  // One block buffer serves every record; a block is at most 65,535 bytes.
  auto block = std::make_unique<uint8_t[]>(MAX_BLOCK_LENGTH);
  for (;;) {
    if (std::fread(fixed, 1, AREA_RECORD_SIZE, stream) != AREA_RECORD_SIZE) break;
    AreaRecord record = decode_area_record(fixed);
    // A seek past the end succeeds (the next read finds the end), so a
    // failed one is an error, like a failed read.
    if (record.extra_entry_count != 0 &&
        std::fseek(stream, static_cast<long>(record.extra_entry_count * EXTRA_ENTRY_SIZE),
                   SEEK_CUR) != 0) {
      result.end = SCAN_READ_FAILED;
      break;
    }
    if (std::fread(block.get(), 1, record.block_length, stream) != record.block_length) break;
    if (record.base_type != BASE_TYPE_SQUISH) continue;
    const char* tag = block_string(block.get(), record.block_length, record.tag_offset);
    const char* path = block_string(block.get(), record.block_length, record.path_offset);
    if (tag == nullptr || path == nullptr || !list_selects(list, tag)) continue;
    std::fprintf(out, "Echotag: %s\n", tag);
    result.sum += repair_base(path, files, out);
  }
  if (std::ferror(stream)) result.end = SCAN_READ_FAILED;
  return result;
}

}  // namespace velorund
