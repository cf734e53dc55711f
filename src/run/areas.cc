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

AreaReader::AreaReader(File* area_file)
    : reader_(area_file, AREA_FILE_PREFIX_SIZE, AREA_READ_SIZE),
      // Only read where it has been filled, so not cleared first. One block
      // buffer serves every record.
      block_(new uint8_t[MAX_BLOCK_LENGTH]),
      end_{READ_MORE, AREA_FILE_PREFIX_SIZE} {}

// Ends the scan at the record starting at `offset`.
ReadResult AreaReader::end_scan(ReadEnd end, uint64_t offset) {
  end_ = ReadResult{end, offset};
  return end_;
}

ReadResult AreaReader::next_area(Area* area) {
  if (end_.end != READ_MORE) return end_;
  uint64_t start = reader_.offset();
  // A record is handed out when all its bytes arrived, even where the read
  // that brought them failed; the reader says READ_FAILED from then on.
  uint8_t fixed[AREA_RECORD_SIZE];
  size_t got = 0;
  ReadResult read = reader_.read(fixed, AREA_RECORD_SIZE, &got);
  if (got != AREA_RECORD_SIZE) return end_scan(read.end, start);
  AreaRecord record = decode_area_record(fixed);
  // The extra entries are not read, but they must be in the file: past
  // its end they would pass for a record whose (empty) block ends it.
  bool there = false;
  read = reader_.skip(uint64_t{record.extra_entry_count} * EXTRA_ENTRY_SIZE, &there);
  if (!there) return end_scan(read.end == READ_FAILED ? READ_FAILED : READ_CUT_SHORT, start);
  uint8_t* block = block_.get();
  read = reader_.read(block, record.block_length, &got);
  if (got != record.block_length) {
    return end_scan(read.end == READ_FAILED ? READ_FAILED : READ_CUT_SHORT, start);
  }
  area->tag = block_string(block, record.block_length, record.tag_offset);
  area->path = block_string(block, record.block_length, record.path_offset);
  area->base_type = record.base_type;
  area->offset = start;
  return ReadResult{READ_MORE, start};
}

}  // namespace velorund
