// Damaged Squish data files, one table shared by the unit tests, the
// end-to-end tests and the fuzz seeds: data files whose frame chain is
// damaged, and a few healthy chains of damage-like shapes. Each case
// carries its expected outcome as literal values.
#ifndef VELORUND_TESTING_DAMAGED_BASES_H_
#define VELORUND_TESTING_DAMAGED_BASES_H_

#include <cstdint>
#include <vector>

#include "squish/repair.h"
#include "testing/builders.h"

namespace velorund {

// Three stale Local messages at 256, 622 and 988, each with a 100-byte
// body; the file is 1354 bytes. Most damaged bases are made from it.
BuiltBase three_stale_frames();

// A data file and how its walk ends: `updated` stale Local messages are
// rewritten, then the walk stops at `offset` for `damage` (its status OK,
// its damage this), or completes when damage is DAMAGE_NONE (offset 0).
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

}  // namespace velorund

#endif  // VELORUND_TESTING_DAMAGED_BASES_H_
