#include "run/left_alone.h"

#include <cstring>

#include "common/ascii.h"

namespace velorund {

namespace {

// `tag`'s first TAG_LENGTH characters with ASCII letters in lower case.
EchoTag folded_tag(const char* tag) {
  EchoTag folded{};
  for (size_t i = 0; i < TAG_LENGTH && tag[i] != '\0'; ++i) {
    folded.text[i] = fold_ascii(tag[i]);
  }
  return folded;
}

// Keeps the more telling of the two.
void raise_to(TagVerdict* verdict, TagOutcome outcome, uint32_t base_type, const char* other) {
  if (verdict->outcome >= outcome) return;
  verdict->outcome = outcome;
  verdict->base_type = base_type;
  if (other != nullptr) std::strncpy(verdict->other_tag, other, TAG_LENGTH);
}

}  // namespace

void start_left_alone(LeftAlone* notes, const EchoTagList& list) {
  const TagVerdict none = {TAG_NO_AREA, 0, {}};
  notes->verdicts.assign(list.tags.size(), none);
  notes->folded_verdicts.assign(list.tags.size(), none);
  notes->folded = EchoTagList{};
  for (const EchoTag& tag : list.tags) add_echo_tag(&notes->folded, folded_tag(tag.text).text);
}

void note_area(LeftAlone* notes, const EchoTagList& list, const Area& area, bool selected,
               bool msg_areas) {
  if (area.tag == nullptr) return;
  // An area of a kind the run repairs.
  bool squish =
      area.base_type == BASE_TYPE_SQUISH || (msg_areas && area.base_type == BASE_TYPE_MSG);
  long exact = find_echo_tag(list, area.tag);
  if (exact >= 0) {
    TagVerdict* verdict = &notes->verdicts[static_cast<size_t>(exact)];
    if (selected) {
      raise_to(verdict, TAG_SELECTED, 0, nullptr);
    } else if (!squish) {
      raise_to(verdict, TAG_NOT_SQUISH, area.base_type, nullptr);
    } else {
      raise_to(verdict, TAG_NO_BASE_PATH, area.base_type == BASE_TYPE_MSG ? BASE_TYPE_MSG : 0,
               nullptr);
    }
  }
  // Only an area the run would repair is worth naming for its case.
  if (!squish || area.path == nullptr) return;
  long folded = find_echo_tag(notes->folded, folded_tag(area.tag).text);
  if (folded >= 0) {
    raise_to(&notes->folded_verdicts[static_cast<size_t>(folded)], TAG_CASE_DIFFERS, 0, area.tag);
  }
}

TagVerdict tag_verdict(const LeftAlone& notes, const EchoTagList& list, size_t index) {
  const char* tag = list.tags[index].text;
  if (find_echo_tag(list, tag) != static_cast<long>(index)) return TagVerdict{TAG_REPEATED, 0, {}};
  TagVerdict verdict = notes.verdicts[index];
  if (verdict.outcome != TAG_NO_AREA) return verdict;
  long folded = find_echo_tag(notes.folded, folded_tag(tag).text);
  // An area found by case that has this very tag would have selected it.
  const TagVerdict& by_case = notes.folded_verdicts[static_cast<size_t>(folded)];
  return by_case.outcome == TAG_CASE_DIFFERS ? by_case : verdict;
}

}  // namespace velorund
