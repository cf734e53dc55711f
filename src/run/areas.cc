#include "run/areas.h"

#include <cstring>

#include "common/le.h"

namespace velorund {

namespace {

// The fields of an area record's fixed part that the scan interprets.
struct FixedPart {
  uint32_t extra_entry_count;
  uint32_t block_length;
  uint32_t path_offset;
  uint32_t tag_offset;
  uint32_t base_type;
};

// Takes the interpreted fields out of the AREA_FIXED_PART_SIZE bytes at
// `fixed`.
FixedPart decode_fixed_part(const uint8_t* fixed) {
  FixedPart part;
  part.extra_entry_count = get_le16(fixed + 2);
  part.block_length = get_le16(fixed + 4);
  part.path_offset = get_le16(fixed + 12);
  part.tag_offset = get_le16(fixed + 14);
  part.base_type = get_le16(fixed + 44);
  return part;
}

// Returns the NUL-terminated string at `offset` of a string block of
// `length` bytes, or null if it does not lie wholly inside the block.
const char* block_string(const uint8_t* block, size_t length, uint32_t offset) {
  if (offset >= length) return nullptr;
  if (std::memchr(block + offset, '\0', length - offset) == nullptr) return nullptr;
  return reinterpret_cast<const char*>(block + offset);
}

}  // namespace

AreaReader::AreaReader(File* area_file)
    : reader_(area_file, 0, AREA_READ_SIZE),
      // Only read where it has been filled, so not cleared first. One block
      // buffer serves every area record.
      block_(new uint8_t[MAX_BLOCK_LENGTH]),
      end_{READ_MORE, 0},
      prefix_passed_(false) {}

// Ends the scan at the area record starting at `offset`.
ReadResult AreaReader::end_scan(ReadEnd end, uint64_t offset) {
  end_ = ReadResult{end, offset};
  return end_;
}

ReadResult AreaReader::next_area(Area* area) {
  if (end_.end != READ_MORE) return end_;
  // The prefix is passed over, but a file that ends inside it is cut
  // short, as one that ends inside a record is: it was never whole.
  bool there = false;
  if (!prefix_passed_) {
    ReadResult prefix = reader_.skip(AREA_FILE_PREFIX_SIZE, &there);
    if (!there) return end_scan(prefix.end == READ_FAILED ? READ_FAILED : READ_CUT_SHORT, 0);
    prefix_passed_ = true;
  }
  uint64_t start = reader_.offset();
  // An area record is handed out when all its bytes arrived, even where
  // the read that brought them failed; the reader says READ_FAILED from
  // then on.
  uint8_t fixed[AREA_FIXED_PART_SIZE];
  size_t got = 0;
  ReadResult read = reader_.read(fixed, AREA_FIXED_PART_SIZE, &got);
  if (got != AREA_FIXED_PART_SIZE) return end_scan(read.end, start);
  FixedPart part = decode_fixed_part(fixed);
  // The extra entries are not read, but they must be in the file: past
  // its end they would pass for an area record whose (empty) block ends
  // it.
  read = reader_.skip(uint64_t{part.extra_entry_count} * EXTRA_ENTRY_SIZE, &there);
  if (!there) return end_scan(read.end == READ_FAILED ? READ_FAILED : READ_CUT_SHORT, start);
  uint8_t* block = block_.get();
  read = reader_.read(block, part.block_length, &got);
  if (got != part.block_length) {
    return end_scan(read.end == READ_FAILED ? READ_FAILED : READ_CUT_SHORT, start);
  }
  area->tag = block_string(block, part.block_length, part.tag_offset);
  area->path = block_string(block, part.block_length, part.path_offset);
  area->base_type = part.base_type;
  area->offset = start;
  return ReadResult{READ_MORE, start};
}

}  // namespace velorund
