// The message-area file MAREA.DAT and the choice of the areas to repair.
//
// Byte layout (numbers are unsigned 16-bit little-endian):
//   0     4  prefix, skipped
//   4     area records, back to back, up to the end of the file
// An area record:
//   fixed part, 66 bytes:
//      2  2  extra_entry_count  8-byte entries between fixed part and block
//      4  2  block_length       length of the string block
//     12  2  path_offset        base path (no extension) within the block
//     14  2  tag_offset         echo tag within the block
//     44  2  base_type          2 = Squish
//   extra_entry_count entries of 8 bytes, skipped
//   string block, block_length bytes of NUL-terminated strings
// Nothing else in the file is read.
#ifndef VELORUND_RUN_AREAS_H_
#define VELORUND_RUN_AREAS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "run/echo_tags.h"
#include "squish/data_file.h"

namespace velorund {

constexpr size_t AREA_FILE_PREFIX_SIZE = 4;
constexpr size_t AREA_RECORD_SIZE = 66;
constexpr size_t EXTRA_ENTRY_SIZE = 8;
constexpr size_t MAX_BLOCK_LENGTH = 65535;
constexpr uint32_t BASE_TYPE_SQUISH = 2;

// The fields of an area record's fixed part that the scan interprets.
struct AreaRecord {
  uint32_t extra_entry_count;
  uint32_t block_length;
  uint32_t path_offset;
  uint32_t tag_offset;
  uint32_t base_type;
};

enum ScanEnd {
  SCAN_COMPLETE,     // the end of the file or a record cut short was reached
  SCAN_READ_FAILED,  // a read or a seek failed
};

struct ScanResult {
  ScanEnd end;
  int sum;  // sum of the repair results of the selected areas
};

// Takes the interpreted fields out of a 66-byte fixed part.
AreaRecord decode_area_record(const uint8_t* fixed);

// Returns the NUL-terminated string at `offset` of a string block of
// `length` bytes, or null if it does not lie wholly inside the block.
const char* block_string(const uint8_t* block, size_t length, uint32_t offset);

// Reads area records from `stream` (positioned at the first record) to the
// end of the file; for each Squish area selected by `list` prints its
// "Echotag" line and repairs its base with repair_base through `files`.
// A record cut short ends the scan; so does a failed read or seek, which
// the result tells.
ScanResult scan_areas(std::FILE* stream, const EchoTagList& list, DataFileOpener* files,
                      std::FILE* out);

}  // namespace velorund

#endif  // VELORUND_RUN_AREAS_H_
