// Why a tag of the echo tag log selected no area (--verbose): noted as the
// scan meets each area of MAREA.DAT, told once the scan is over. Memory
// grows with the log, not with MAREA.DAT.
#ifndef VELORUND_RUN_LEFT_ALONE_H_
#define VELORUND_RUN_LEFT_ALONE_H_

#include <cstdint>
#include <vector>

#include "run/areas.h"
#include "run/echo_tags.h"

namespace velorund {

// What became of one log tag, from the least telling up.
enum TagOutcome {
  TAG_NO_AREA,       // no area has this tag
  TAG_CASE_DIFFERS,  // a Squish area's tag differs from it only in letter case
  TAG_NO_BASE_PATH,  // the Squish area with this tag names no usable base path
  TAG_NOT_SQUISH,    // the area with this tag is not a Squish base
  TAG_SELECTED,      // it selected an area
  TAG_REPEATED,      // an earlier line of the log has the same tag, and the
                     // verdict
};

// One tag's outcome, and what it names: the base type of an area that is
// not a Squish base (and of a *.MSG area that names no directory), the first TAG_LENGTH characters
// of the tag that differs only in case.
struct TagVerdict {
  TagOutcome outcome;
  uint32_t base_type;
  char other_tag[TAG_LENGTH + 1];
};

// The verdicts of the log's tags, by the number of each tag's first
// occurrence; and the log's tags with their ASCII letters folded to lower
// case, in the same order, for the lookup that ignores case.
struct LeftAlone {
  std::vector<TagVerdict> verdicts;
  std::vector<TagVerdict> folded_verdicts;
  EchoTagList folded;
};

// Starts the notes for the tags of `list`.
void start_left_alone(LeftAlone* notes, const EchoTagList& list);

// Notes what `area` means for the tags of `list`; `selected` when the run
// repairs it; `msg_areas` when the run repairs *.MSG areas as Squish ones.
void note_area(LeftAlone* notes, const EchoTagList& list, const Area& area, bool selected,
               bool msg_areas);

// The verdict on tag number `index` of `list`; TAG_REPEATED for a tag that
// repeats an earlier one, which has the verdict.
TagVerdict tag_verdict(const LeftAlone& notes, const EchoTagList& list, size_t index);

}  // namespace velorund

#endif  // VELORUND_RUN_LEFT_ALONE_H_
