// Damaged inputs, one table each, shared by the unit tests, the end-to-end
// tests and the fuzz seeds: Squish data files whose frame chain is damaged
// (testing/damaged_bases.h, included here) and MAREA.DAT files with
// damaged records. Each case carries its expected outcome as literal
// values.
#ifndef VELORUND_TESTING_DAMAGED_INPUTS_H_
#define VELORUND_TESTING_DAMAGED_INPUTS_H_

#include <cstdint>
#include <string>
#include <vector>

#include "common/reader.h"
#include "testing/builders.h"
#include "testing/damaged_bases.h"

namespace velorund {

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
