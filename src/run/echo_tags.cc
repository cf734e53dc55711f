#include "run/echo_tags.h"

#include <cstring>

namespace {

constexpr uint8_t CTRL_Z = 0x1A;

// Makes the next byte available; false at the end of the text.
bool fill(LogStream* stream) {
  if (stream->position < stream->length) return true;
  if (stream->at_end) return false;
  stream->position = 0;
  stream->length = std::fread(stream->chunk, 1, LOG_CHUNK_SIZE, stream->file);
  if (stream->length == 0) {
    stream->failed = std::ferror(stream->file) != 0;
    stream->at_end = true;
    return false;
  }
  return true;
}

}  // namespace

void open_log_stream(LogStream* stream, std::FILE* file) {
  stream->file = file;
  stream->position = 0;
  stream->length = 0;
  stream->at_end = false;
  stream->failed = false;
}

void read_line(char* buffer, size_t capacity, LogStream* stream) {
  size_t kept = 0;
  bool ended = false;
  while (!ended && fill(stream)) {
    const uint8_t* bytes = stream->chunk;
    size_t i = stream->position;
    for (; i < stream->length; ++i) {
      uint8_t byte = bytes[i];
      if (byte == '\n') {
        ended = true;
        ++i;
        break;
      }
      if (byte == CTRL_Z) {
        stream->at_end = true;
        stream->length = i;  // nothing after Ctrl-Z is text
        ended = true;
        break;
      }
      if (byte == '\r') continue;
      if (kept + 1 < capacity) buffer[kept++] = static_cast<char>(byte);
    }
    stream->position = i;
  }
  buffer[kept] = '\0';
}

int load_echo_tags(LogStream* stream, EchoTagList* list) {
  char line[LINE_BUFFER_SIZE];
  while (!stream->at_end) {
    read_line(line, sizeof line, stream);
    if (line[0] != '\0') add_echo_tag(list, line);
  }
  return stream->failed ? -1 : 0;
}

void add_echo_tag(EchoTagList* list, const char* tag) {
  std::string entry(tag, strnlen(tag, TAG_LENGTH));
  list->index.insert(entry);
  list->tags.push_back(std::move(entry));
}

bool tags_match(const char* list_tag, const char* area_tag) {
  return std::strncmp(list_tag, area_tag, TAG_LENGTH) == 0;
}

bool list_selects(const EchoTagList& list, const char* area_tag) {
  // A list tag holds at most TAG_LENGTH characters, so it matches exactly
  // when it equals the area tag's first TAG_LENGTH characters.
  return list.index.count(std::string(area_tag, strnlen(area_tag, TAG_LENGTH))) != 0;
}
