// Damaged inputs, one table each, shared by the unit tests, the end-to-end
// tests and the fuzz seeds: Squish data files whose frame chain is damaged
// and MAREA.DAT files with damaged records. Each case carries its expected
// outcome as literal values.
#ifndef VELORUND_TESTING_DAMAGED_INPUTS_H_
#define VELORUND_TESTING_DAMAGED_INPUTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "run/areas.h"
#include "squish/repair.h"
#include "testing/builders.h"

namespace velorund {

// Three stale Local messages at 256, 622 and 988, each with a 100-byte
// body; the file is 1354 bytes. Most damaged bases are made from it.
BuiltBase three_stale_frames();

// A data file and how its walk ends: `updated` stale Local messages are
// rewritten, then the walk stops at `offset` for `damage` (WALK_DAMAGED),
// or completes when damage is DAMAGE_NONE (WALK_COMPLETE, offset 0).
// `frame_type` is the type of a frame that is not a message frame.
struct DamagedBase {
  const char* name;  // also the file name of its fuzz seed
  BuiltBase base;
  long updated;
  uint64_t offset;
  WalkDamage damage;
  uint32_t frame_type = 0;
  uint32_t header_value = 0;  // the header's num_msg or last_frame the chain
                              // disagrees with
};

// Every damaged-chain case, and a few healthy chains the walk must follow
// around damage-like shapes. Most are three stale Local messages at 256,
// 622 and 988 in a file of 1354 bytes.
std::vector<DamagedBase> damaged_bases();

// The echo tag of every area in damaged_area_files().
inline const char* const DAMAGED_AREAS_TAG = "ECHO1";

// A MAREA.DAT (prefix included), the base paths of the areas a scan
// selects from it, in order, with the tag list {DAMAGED_AREAS_TAG}, and
// how and where the scan ends after them.
struct DamagedAreaFile {
  const char* name;  // also the file name of its fuzz seed
  Bytes bytes;
  std::vector<std::string> selected;
  ReadEnd end;
  uint64_t offset;
};

// Every damaged-record case, each next to good records where that shows
// that the damage does not spill over.
std::vector<DamagedAreaFile> damaged_area_files();

}  // namespace velorund

#endif  // VELORUND_TESTING_DAMAGED_INPUTS_H_
