#include "run/areas.h"

#include <cstring>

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

// The offset in the file of the next byte to hand out.
uint64_t reader_offset(const AreaReader& reader) {
  return reader.next_offset - (reader.length - reader.position);
}

// Copies the next `length` bytes into `out`; returns how many there were
// (fewer at the end of the file or where a read failed).
size_t read_bytes(AreaReader* reader, uint8_t* out, size_t length) {
  size_t done = 0;
  while (done < length) {
    if (reader->position == reader->length) {
      if (reader->end == SCAN_READ_FAILED) break;
      size_t got = 0;
      IoStatus status =
          reader->file->read_at(reader->next_offset, reader->buffer.get(), AREA_READ_SIZE, &got);
      if (status != IO_OK) reader->end = SCAN_READ_FAILED;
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

// Ends the scan: a failed read wins over the end of the bytes it caused.
ScanResult end_scan(AreaReader* reader, ScanEnd end, uint64_t offset) {
  if (reader->end != SCAN_READ_FAILED) reader->end = end;
  return ScanResult{reader->end, offset};
}

}  // namespace

void open_area_reader(AreaReader* reader, File* area_file) {
  reader->file = area_file;
  // Both buffers are only read where they have been filled, so they are
  // not cleared first. One block buffer serves every record.
  reader->buffer.reset(new uint8_t[AREA_READ_SIZE]);
  reader->block.reset(new uint8_t[MAX_BLOCK_LENGTH]);
  reader->next_offset = AREA_FILE_PREFIX_SIZE;
  reader->position = 0;
  reader->length = 0;
  reader->end = SCAN_AREA;
}

ScanResult next_area(AreaReader* reader, Area* area) {
  uint64_t start = reader_offset(*reader);
  // After a failed read, the records that arrived before it are still
  // handed out.
  if (reader->end == SCAN_END_OF_FILE || reader->end == SCAN_CUT_SHORT) {
    return ScanResult{reader->end, start};
  }
  uint8_t fixed[AREA_RECORD_SIZE];
  size_t got = read_bytes(reader, fixed, AREA_RECORD_SIZE);
  if (got == 0) return end_scan(reader, SCAN_END_OF_FILE, start);
  if (got != AREA_RECORD_SIZE) return end_scan(reader, SCAN_CUT_SHORT, start);
  AreaRecord record = decode_area_record(fixed);
  skip_bytes(reader, uint64_t{record.extra_entry_count} * EXTRA_ENTRY_SIZE);
  uint8_t* block = reader->block.get();
  if (read_bytes(reader, block, record.block_length) != record.block_length) {
    return end_scan(reader, SCAN_CUT_SHORT, start);
  }
  area->tag = block_string(block, record.block_length, record.tag_offset);
  area->path = block_string(block, record.block_length, record.path_offset);
  area->base_type = record.base_type;
  area->offset = start;
  return ScanResult{SCAN_AREA, start};
}

}  // namespace velorund
