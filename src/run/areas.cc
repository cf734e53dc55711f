#include "run/areas.h"

#include <cstring>
#include <memory>
#include <utility>

#include "common/le.h"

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

namespace {

// MAREA.DAT read front to back through a buffer of AREA_READ_SIZE bytes.
struct AreaReader {
  File* file;
  std::unique_ptr<uint8_t[]> buffer;
  uint64_t next_offset;  // where the next read of the file starts
  size_t position;       // next byte of the buffer to hand out
  size_t length;         // bytes in the buffer
  bool failed;           // a read failed; nothing after it is read
};

// Copies the next `length` bytes into `out`; returns how many there were
// (fewer at the end of the file or where a read failed).
size_t read_bytes(AreaReader* reader, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (reader->position == reader->length) {
      if (reader->failed) break;
      size_t got = 0;
      IoStatus status =
          reader->file->read_at(reader->next_offset, reader->buffer.get(), AREA_READ_SIZE, &got);
      if (status != IO_OK) reader->failed = true;
      reader->next_offset += got;
      reader->position = 0;
      reader->length = got;
      if (got == 0) break;
    }
    size_t count = reader->length - reader->position;
    if (count > length - done) count = length - done;
    std::memcpy(out + done, reader->buffer.get() + reader->position, count);
    reader->position += count;
    done += count;
  }
  return done;
}

// Passes over the next `count` bytes without reading those past the buffer.
void skip_bytes(AreaReader* reader, uint64_t count) {
  uint64_t in_buffer = reader->length - reader->position;
  if (count <= in_buffer) {
    reader->position += static_cast<size_t>(count);
    return;
  }
  reader->next_offset += count - in_buffer;
  reader->position = reader->length;
}

}  // namespace

ScanResult scan_areas(File* area_file, const EchoTagList& list, RepairMode mode, FileSystem* files,
                      ScanObserver* observer) {
  ScanResult result = {SCAN_COMPLETE, 0};
  // Both buffers are only read where they have been filled, so they are
  // not cleared first.
  std::unique_ptr<uint8_t[]> read_buffer(new uint8_t[AREA_READ_SIZE]);
  AreaReader reader = {area_file, std::move(read_buffer), AREA_FILE_PREFIX_SIZE, 0, 0, false};
  uint8_t fixed[AREA_RECORD_SIZE];
  // One block buffer serves every record; a block is at most 65,535 bytes.
  std::unique_ptr<uint8_t[]> block(new uint8_t[MAX_BLOCK_LENGTH]);
  for (;;) {
    if (read_bytes(&reader, fixed, AREA_RECORD_SIZE) != AREA_RECORD_SIZE) break;
    AreaRecord record = decode_area_record(fixed);
    skip_bytes(&reader, uint64_t{record.extra_entry_count} * EXTRA_ENTRY_SIZE);
    if (read_bytes(&reader, block.get(), record.block_length) != record.block_length) break;
    if (record.base_type != BASE_TYPE_SQUISH) continue;
    const char* tag = block_string(block.get(), record.block_length, record.tag_offset);
    const char* path = block_string(block.get(), record.block_length, record.path_offset);
    if (tag == nullptr || path == nullptr || !list_selects(list, tag)) continue;
    observer->area_selected(tag, data_file_name(path).c_str());
    WalkResult walk;
    result.sum += repair_base(path, mode, files, observer, &walk);
    observer->base_repaired(walk);
  }
  if (reader.failed) result.end = SCAN_READ_FAILED;
  return result;
}

}  // namespace velorund
