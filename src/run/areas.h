// The message-area file MAREA.DAT, read area record by area record.
//
// Byte layout (numbers are unsigned 16-bit little-endian):
//   0     4  prefix, skipped
//   4     area records, back to back, up to the end of the file
// An area record:
//   fixed part, AREA_FIXED_PART_SIZE (66) bytes:
//      2  2  extra_entry_count  8-byte entries between fixed part and block
//      4  2  block_length       length of the string block
//     12  2  path_offset        base path (no extension) within the block
//     14  2  tag_offset         echo tag within the block
//     44  2  base_type          2 = Squish, 1 = *.MSG (the path a
//                               directory)
//   extra_entry_count entries of 8 bytes, skipped
//   string block, block_length bytes of NUL-terminated strings
// Nothing else in the file is read, but an area record is whole only when
// the file holds every byte of it, its extra entries too. The reader hands
// out each area record's area; what is done with it is the run's business.
#ifndef VELORUND_RUN_AREAS_H_
#define VELORUND_RUN_AREAS_H_

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/file_system.h"
#include "common/reader.h"

namespace velorund {

constexpr size_t AREA_FILE_PREFIX_SIZE = 4;
constexpr size_t AREA_FIXED_PART_SIZE = 66;
constexpr size_t EXTRA_ENTRY_SIZE = 8;
constexpr size_t MAX_BLOCK_LENGTH = 65535;
constexpr uint32_t BASE_TYPE_SQUISH = 2;
constexpr uint32_t BASE_TYPE_MSG = 1;

// Bytes of MAREA.DAT read in one go.
constexpr size_t AREA_READ_SIZE = 64 * 1024;

// One area of MAREA.DAT. The strings point into the reader's string block
// and last until the next area record is read; each is null when its
// offset names no NUL-terminated string inside the block.
struct Area {
  const char* tag;
  const char* path;
  uint32_t base_type;
  uint64_t offset;  // of the area record (its fixed part) in the file
};

// MAREA.DAT read front to back through a buffer of AREA_READ_SIZE bytes,
// and the string block of the area record last read.
class AreaReader {
 public:
  // Starts reading `area_file` (MAREA.DAT) at its start: the prefix, not
  // interpreted, then the first area record.
  explicit AreaReader(File* area_file);

  // Reads the next area record into *area, or tells how the scan ended,
  // with the offset where that area record starts: READ_MORE, it was read
  // whole and its area is handed out; READ_END_OF_FILE, the file ended
  // between two area records; READ_CUT_SHORT, inside this one (or, at
  // offset 0, inside the prefix); READ_FAILED, a read failed. The area
  // records whose bytes arrived before a failed read are still handed
  // out, then READ_FAILED. Once ended, it stays so.
  ReadResult next_area(Area* area);

  // What the read that ended the scan as READ_FAILED returned.
  const Status& failure() const { return reader_.failure(); }

 private:
  ReadResult end_scan(ReadEnd end, uint64_t offset);

  Reader reader_;
  std::unique_ptr<uint8_t[]> block_;  // MAX_BLOCK_LENGTH bytes
  ReadResult end_;                    // READ_MORE until the scan ends
  bool prefix_passed_;                // the prefix was found whole
};

}  // namespace velorund

#endif  // VELORUND_RUN_AREAS_H_
