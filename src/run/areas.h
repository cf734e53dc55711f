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

#include "common/file_system.h"
#include "run/echo_tags.h"
#include "squish/repair.h"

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

// Bytes of MAREA.DAT read in one go.
constexpr size_t AREA_READ_SIZE = 64 * 1024;

enum ScanEnd {
  SCAN_COMPLETE,     // the end of the file or a record cut short was reached
  SCAN_READ_FAILED,  // a read failed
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

// Told about each selected area as the scan reaches it: first the area,
// then (as a RewriteObserver) each text date its walk rewrites, then the
// walk's result.
class ScanObserver : public RewriteObserver {
 public:
  // The Squish area with echo tag `tag` was selected; its data file
  // `data_file` is about to be opened.
  virtual void area_selected(const char* tag, const char* data_file) = 0;
  // The repair of the area's base ended with `result`.
  virtual void base_repaired(const WalkResult& result) = 0;
};

// Reads the area records of `area_file` (MAREA.DAT) from the first record
// to the end of the file; repairs the base of each Squish area selected by
// `list` with repair_base by `mode` through `files`, telling `observer`. A record cut
// short ends the scan; so does a failed read, which the result tells.
ScanResult scan_areas(File* area_file, const EchoTagList& list, RepairMode mode, FileSystem* files,
                      ScanObserver* observer);

}  // namespace velorund

#endif  // VELORUND_RUN_AREAS_H_
