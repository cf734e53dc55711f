#include "run/echo_tags.h"

#include <cstring>

namespace velorund {

namespace {

constexpr uint8_t CTRL_Z = 0x1A;

}  // namespace

LogReader::LogReader(File* file)
    : reader_(file, 0, LOG_CHUNK_SIZE), end_(READ_MORE), after_ctrl_z_(false) {}

// Points *bytes to the next bytes of text and returns how many there are,
// reading the next chunk when none are held; 0 at the end of the text. The
// bytes that arrived before a failed read are text; after them the text
// ends.
size_t LogReader::fill(const uint8_t** bytes) {
  if (after_ctrl_z_) return 0;
  size_t count = 0;
  ReadResult read = reader_.peek(bytes, &count);
  if (read.end != READ_MORE) end_ = read.end;
  return count;
}

bool LogReader::next_line(char* buffer, size_t capacity) {
  size_t kept = 0;
  bool text = false;
  bool ended = false;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  while (!ended && (count = fill(&bytes)) > 0) {
    text = true;
    size_t i = 0;
    for (; i < count; ++i) {
      uint8_t byte = bytes[i];
      if (byte == '\n') {
        ended = true;
        ++i;
        break;
      }
      if (byte == CTRL_Z) {
        if (end_ == READ_MORE) end_ = READ_END_OF_FILE;
        after_ctrl_z_ = true;  // nothing after Ctrl-Z is text
        ended = true;
        break;
      }
      if (byte == '\r') continue;
      if (kept + 1 < capacity) buffer[kept++] = static_cast<char>(byte);
    }
    // The bytes passed over were handed out by peek: they are there, and
    // fill has told how the text ends.
    bool there = false;
    reader_.skip(i, &there);
  }
  buffer[kept] = '\0';
  return text;
}

Status load_echo_tags(LogReader* reader, EchoTagList* list) {
  char line[LINE_BUFFER_SIZE];
  while (reader->next_line(line, sizeof line)) {
    if (line[0] != '\0') add_echo_tag(list, line);
  }
  return reader->end() == READ_FAILED ? reader->failure() : Status{};
}

namespace {

// FNV-1a over the `length` bytes of `tag`.
uint32_t hash_tag(const char* tag, size_t length) {
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < length; ++i) hash = (hash ^ static_cast<uint8_t>(tag[i])) * 16777619u;
  return hash;
}

// Finds the slot of the `length`-byte tag `tag` in the index (which must
// not be empty): the slot that holds it (returns true) or the free slot
// where it belongs (returns false).
bool find_slot(const EchoTagList& list, const char* tag, size_t length, size_t* slot) {
  size_t mask = list.slots.size() - 1;
  for (size_t i = hash_tag(tag, length) & mask;; i = (i + 1) & mask) {
    uint32_t entry = list.slots[i];
    if (entry == 0) {
      *slot = i;
      return false;
    }
    const char* other = list.tags[entry - 1].text;
    if (std::memcmp(other, tag, length) == 0 && other[length] == '\0') {
      *slot = i;
      return true;
    }
  }
}

// Doubles the index and puts every indexed tag back in.
void grow_index(EchoTagList* list) {
  std::vector<uint32_t> old;
  old.swap(list->slots);
  list->slots.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (uint32_t entry : old) {
    if (entry == 0) continue;
    const char* text = list->tags[entry - 1].text;
    size_t slot = 0;
    find_slot(*list, text, std::strlen(text), &slot);
    list->slots[slot] = entry;
  }
}

}  // namespace

void add_echo_tag(EchoTagList* list, const char* tag) {
  EchoTag entry{};
  size_t length = strnlen(tag, TAG_LENGTH);
  std::memcpy(entry.text, tag, length);
  list->tags.push_back(entry);
  if (list->tags.size() * 2 > list->slots.size()) grow_index(list);
  size_t slot = 0;
  if (!find_slot(*list, entry.text, length, &slot)) {
    list->slots[slot] = static_cast<uint32_t>(list->tags.size());
  }
}

bool list_selects(const EchoTagList& list, const char* area_tag) {
  return find_echo_tag(list, area_tag) >= 0;
}

long find_echo_tag(const EchoTagList& list, const char* area_tag) {
  // A list tag holds at most TAG_LENGTH characters, so it matches exactly
  // when it equals the area tag's first TAG_LENGTH characters.
  if (list.slots.empty()) return -1;
  size_t slot = 0;
  if (!find_slot(list, area_tag, strnlen(area_tag, TAG_LENGTH), &slot)) return -1;
  // The index holds the first of equal tags.
  return static_cast<long>(list.slots[slot]) - 1;
}

}  // namespace velorund
