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

namespace velorund {

constexpr size_t LINE_BUFFER_SIZE = 30;
constexpr size_t TAG_LENGTH = 20;
constexpr size_t LOG_CHUNK_SIZE = 16 * 1024;

// How far a log has been read.
enum LogEnd {
  LOG_MORE,         // more text may follow the chunk
  LOG_ENDED,        // the text ends with the chunk (end of file or Ctrl-Z)
  LOG_READ_FAILED,  // a read failed: the text ends with the bytes before it
};

// A log opened as text: the file, where the next chunk starts and the
// chunk read so far.
struct LogStream {
  File* file;
  uint64_t next_offset;
  uint8_t chunk[LOG_CHUNK_SIZE];
  size_t position;
  size_t length;
  LogEnd end;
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

// Starts reading `file` as a log from its first byte.
void open_log_stream(LogStream* stream, File* file);

// Fills `buffer` (`capacity` bytes, at least 1) with the next line of
// `stream` as a NUL-terminated string without its line end; an empty string
// when nothing usable was found (end of text, a failed read, an empty line).
void read_line(char* buffer, size_t capacity, LogStream* stream);

// Reads the whole log into *list. IO_ERROR if a read failed.
IoStatus load_echo_tags(LogStream* stream, EchoTagList* list);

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
