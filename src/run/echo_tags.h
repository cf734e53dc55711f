// The echo tag log and the list of tags taken from it.
//
// The log is a DOS text file written by the tosser: one echo tag per line,
// lines ending in LF or CR LF, the last one possibly without either. A
// Ctrl-Z (0x1A) ends the text. Carriage returns are never part of a tag.
// At most 29 characters of a line are looked at and a tag keeps the first
// 20 of them; nothing is trimmed; a NUL byte ends the line's text; empty
// lines are ignored.
#ifndef VELORUND_RUN_ECHO_TAGS_H_
#define VELORUND_RUN_ECHO_TAGS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "common/file_system.h"
#include "common/reader.h"

namespace velorund {

constexpr size_t LINE_BUFFER_SIZE = 30;
constexpr size_t TAG_LENGTH = 20;
constexpr size_t LOG_CHUNK_SIZE = 16 * 1024;

// A log opened as text, read line by line, front to back in chunks of
// LOG_CHUNK_SIZE bytes.
class LogReader {
 public:
  // Starts reading `file` as a log from its first byte.
  explicit LogReader(File* file);

  // Fills `buffer` (`capacity` bytes, at least 1) with the next line as a
  // NUL-terminated string without its line end; an empty string when
  // nothing usable was found (an empty line, the end of the text or a
  // failed read). Returns false when the text had ended before it.
  bool next_line(char* buffer, size_t capacity);

  // How the text has ended: READ_MORE while it has not; READ_END_OF_FILE
  // when the file or a Ctrl-Z ended it; READ_FAILED when a read failed (it
  // ends with the bytes that arrived before the failure).
  ReadEnd end() const { return end_; }
  // What the read that ended the text as READ_FAILED returned.
  const Status& failure() const { return reader_.failure(); }

 private:
  size_t fill(const uint8_t** bytes);

  Reader reader_;
  ReadEnd end_;
  bool after_ctrl_z_;  // nothing from the next byte on is text
};

// One tag of the list: up to TAG_LENGTH characters and a NUL.
struct EchoTag {
  char text[TAG_LENGTH + 1];
};

// The tags of the log in line order, duplicates kept, and an index of them
// for lookups: an open-addressing hash table whose entries are tag numbers
// plus one (0 = free), its size 0 or a power of two, at most half full.
struct EchoTagList {
  std::vector<EchoTag> tags;
  std::vector<uint32_t> slots;
};

// Reads the whole log into *list: OK, or what the read that failed
// returned.
Status load_echo_tags(LogReader* reader, EchoTagList* list);

// Appends `tag` (cut to TAG_LENGTH characters) to the list.
void add_echo_tag(EchoTagList* list, const char* tag);

// True when some tag of `list` selects `area_tag`: the two agree in their
// first TAG_LENGTH characters, letter case significant, up to the first
// NUL. Takes the same time however long the list is.
bool list_selects(const EchoTagList& list, const char* area_tag);

// The number (0 for the first) of the first tag of `list` that selects
// `area_tag`, as list_selects says, or -1 if none does.
long find_echo_tag(const EchoTagList& list, const char* area_tag);

}  // namespace velorund

#endif  // VELORUND_RUN_ECHO_TAGS_H_
