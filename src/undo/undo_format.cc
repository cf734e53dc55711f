#include "undo/undo_format.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace velorund {

namespace {

// The tables of the reflected CRC-32C polynomial for eight bytes at a
// time: table[0] is the CRC of each byte value, table[k] that of the byte
// followed by k zero bytes.
using Crc32cTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32cTables make_crc32c_tables() {
  Crc32cTables tables = {};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1) != 0 ? 0x82F63B78u : 0);
    tables[0][byte] = crc;
  }
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (size_t k = 1; k < 8; ++k) {
      uint32_t before = tables[k - 1][byte];
      tables[k][byte] = (before >> 8) ^ tables[0][before & 0xFF];
    }
  }
  return tables;
}

constexpr Crc32cTables CRC32C_TABLES = make_crc32c_tables();

// Each kind of line's keyword, the first word of its body: the one table
// the encoder writes them from and the decoder reads them by.
struct LineKeyword {
  UndoLineKind kind;
  const char* word;
};

constexpr LineKeyword LINE_KEYWORDS[] = {
    {UNDO_HEADER, UNDO_FORMAT_NAME}, {UNDO_BASE, "base"},
    {UNDO_REWRITE, "rewrite"},       {UNDO_COMMIT, "commit"},
    {UNDO_BASE_DONE, "base-done"},   {UNDO_RUN_COMPLETE, "run-complete"},
};

const char* keyword_of(UndoLineKind kind) {
  for (const LineKeyword& keyword : LINE_KEYWORDS) {
    if (keyword.kind == kind) return keyword.word;
  }
  return "";
}

const char* const HEX_DIGITS = "0123456789abcdef";

// Each byte value's two lowercase hex digits, for the long runs of them a
// rewrite line holds.
constexpr std::array<char, 512> make_hex_pairs() {
  std::array<char, 512> pairs = {};
  const char* digits = "0123456789abcdef";
  for (size_t byte = 0; byte < 256; ++byte) {
    pairs[2 * byte] = digits[byte >> 4];
    pairs[2 * byte + 1] = digits[byte & 15];
  }
  return pairs;
}

constexpr std::array<char, 512> HEX_PAIRS = make_hex_pairs();
const char* const PATH_HEX_DIGITS = "0123456789ABCDEF";

// A line being written into a buffer of fixed size; `fits` turns false
// once something did not fit, and stays so.
struct LineOut {
  char* at;
  size_t capacity;
  size_t length;
  bool fits;
};

void put_char(LineOut* out, char c) {
  if (out->length >= out->capacity) {
    out->fits = false;
    return;
  }
  out->at[out->length++] = c;
}

void put_text(LineOut* out, const char* text) {
  for (; *text != '\0'; ++text) put_char(out, *text);
}

void put_number(LineOut* out, uint64_t value) {
  char digits[20];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) put_char(out, digits[--count]);
}

void put_hex_bytes(LineOut* out, const uint8_t* bytes, size_t length) {
  if (out->capacity - out->length < 2 * length) {
    out->fits = false;
    return;
  }
  char* at = out->at + out->length;
  for (size_t i = 0; i < length; ++i) std::memcpy(at + 2 * i, &HEX_PAIRS[2 * bytes[i]], 2);
  out->length += 2 * length;
}

bool escaped_in_path(uint8_t byte) { return byte < 0x20 || byte == 0x7F || byte == '%'; }

void put_path(LineOut* out, const std::string& path) {
  for (char c : path) {
    auto byte = static_cast<uint8_t>(c);
    if (escaped_in_path(byte)) {
      put_char(out, '%');
      put_char(out, PATH_HEX_DIGITS[byte >> 4]);
      put_char(out, PATH_HEX_DIGITS[byte & 15]);
    } else {
      put_char(out, c);
    }
  }
}

// A line being read: the body, the part before the checksum.
struct LineIn {
  const char* at;
  size_t length;
  size_t next;
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Takes `word` and the space after it (none at the body's end).
bool take_word(LineIn* in, const char* word) {
  size_t length = std::strlen(word);
  if (in->length - in->next < length || std::memcmp(in->at + in->next, word, length) != 0) {
    return false;
  }
  size_t after = in->next + length;
  if (after < in->length && in->at[after] != ' ') return false;
  in->next = after < in->length ? after + 1 : after;
  return true;
}

bool at_end(const LineIn& in) { return in.next == in.length; }

// Takes a token up to the next space (or the body's end), and the space.
bool take_token(LineIn* in, std::string* token) {
  size_t start = in->next;
  while (in->next < in->length && in->at[in->next] != ' ') ++in->next;
  if (in->next == start) return false;
  token->assign(in->at + start, in->next - start);
  if (in->next < in->length) ++in->next;
  return true;
}

bool take_number(LineIn* in, uint64_t* value) {
  std::string token;
  if (!take_token(in, &token) || token.size() > 20) return false;
  if (token.size() > 1 && token[0] == '0') return false;
  uint64_t result = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return false;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    if (result > (UINT64_MAX - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}

bool take_hex_bytes(LineIn* in, uint8_t* bytes, size_t length) {
  std::string token;
  if (!take_token(in, &token) || token.size() != 2 * length) return false;
  for (size_t i = 0; i < length; ++i) {
    int high = hex_value(token[2 * i]);
    int low = hex_value(token[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return true;
}

int path_hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Takes the rest of the body as a path.
bool take_path(LineIn* in, std::string* path) {
  path->clear();
  if (at_end(*in)) return false;
  while (in->next < in->length) {
    char c = in->at[in->next++];
    auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == 0x7F) return false;
    if (c != '%') {
      path->push_back(c);
      continue;
    }
    if (in->length - in->next < 2) return false;
    int high = path_hex_value(in->at[in->next]);
    int low = path_hex_value(in->at[in->next + 1]);
    if (high < 0 || low < 0) return false;
    auto decoded = static_cast<uint8_t>(high << 4 | low);
    if (!escaped_in_path(decoded)) return false;  // one way to write each path
    path->push_back(static_cast<char>(decoded));
    in->next += 2;
  }
  return true;
}

// Reads what follows the keyword of a line of kind `line->kind`.
bool decode_fields(LineIn* in, UndoLine* line) {
  switch (line->kind) {
    case UNDO_HEADER: {
      std::string name;
      std::string version;
      return take_number(in, &line->number) && take_token(in, &name) && take_token(in, &version) &&
             take_token(in, &line->time) && take_path(in, &line->path) &&
             (line->program = name + " " + version, true);
    }
    case UNDO_BASE:
      return take_number(in, &line->identity.volume) && take_number(in, &line->identity.index) &&
             take_path(in, &line->path);
    case UNDO_REWRITE:
      return take_number(in, &line->rewrite.field_offset) &&
             take_hex_bytes(in, line->rewrite.old_text, TEXT_DATE_SIZE) &&
             take_hex_bytes(in, line->rewrite.new_text, TEXT_DATE_SIZE) && at_end(*in);
    case UNDO_COMMIT:
    case UNDO_BASE_DONE:
      return take_number(in, &line->number) && at_end(*in);
    case UNDO_RUN_COMPLETE:
      return at_end(*in);
  }
  return false;
}

bool decode_body(LineIn* in, UndoLine* line) {
  for (const LineKeyword& keyword : LINE_KEYWORDS) {
    if (take_word(in, keyword.word)) {
      line->kind = keyword.kind;
      return decode_fields(in, line);
    }
  }
  return false;
}

}  // namespace

uint32_t crc32c(uint32_t crc, const uint8_t* data, size_t length) {
  const Crc32cTables& t = CRC32C_TABLES;
  crc = ~crc;
  size_t i = 0;
  // Eight bytes a step, each byte cast before it is shifted, so that the
  // result is the same on any byte order.
  for (; i + 8 <= length; i += 8) {
    uint32_t low =
        crc ^ (static_cast<uint32_t>(data[i]) | static_cast<uint32_t>(data[i + 1]) << 8 |
               static_cast<uint32_t>(data[i + 2]) << 16 | static_cast<uint32_t>(data[i + 3]) << 24);
    crc = t[7][low & 0xFF] ^ t[6][(low >> 8) & 0xFF] ^ t[5][(low >> 16) & 0xFF] ^ t[4][low >> 24] ^
          t[3][data[i + 4]] ^ t[2][data[i + 5]] ^ t[1][data[i + 6]] ^ t[0][data[i + 7]];
  }
  for (; i < length; ++i) crc = t[0][(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

namespace {

// The longest rewrite line: its keyword, an offset of 20 digits, two texts
// of 40 hex digits, the spaces, the checksum and the "\n".
constexpr size_t REWRITE_LINE_LONGEST = 8 + 20 + 1 + 40 + 1 + 40 + 9 + 1;

// Writes the rewrite line of `rewrite` at `out`, which has room for
// REWRITE_LINE_LONGEST bytes, and returns its length: the line a run
// writes most by far, so written in one go.
size_t encode_rewrite_line(const TextDateRewrite& rewrite, char* out) {
  char* at = out;
  at = std::copy_n("rewrite ", 8, at);
  char digits[20];
  int count = 0;
  uint64_t value = rewrite.field_offset;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *at++ = digits[--count];
  *at++ = ' ';
  for (size_t i = 0; i < TEXT_DATE_SIZE; ++i, at += 2) {
    std::memcpy(at, &HEX_PAIRS[2 * rewrite.old_text[i]], 2);
  }
  *at++ = ' ';
  for (size_t i = 0; i < TEXT_DATE_SIZE; ++i, at += 2) {
    std::memcpy(at, &HEX_PAIRS[2 * rewrite.new_text[i]], 2);
  }
  uint32_t crc = crc32c(0, reinterpret_cast<const uint8_t*>(out), static_cast<size_t>(at - out));
  *at++ = ' ';
  for (int shift = 24; shift >= 0; shift -= 8, at += 2) {
    std::memcpy(at, &HEX_PAIRS[2 * ((crc >> shift) & 0xFF)], 2);
  }
  *at++ = '\n';
  return static_cast<size_t>(at - out);
}

}  // namespace

size_t encode_undo_line(const UndoLine& line, char* out, size_t capacity) {
  if (line.kind == UNDO_REWRITE && capacity >= REWRITE_LINE_LONGEST) {
    return encode_rewrite_line(line.rewrite, out);
  }
  LineOut body = {out, capacity < UNDO_LINE_MAX ? capacity : UNDO_LINE_MAX, 0, true};
  put_text(&body, keyword_of(line.kind));
  switch (line.kind) {
    case UNDO_HEADER:
      put_char(&body, ' ');
      put_number(&body, line.number);
      put_char(&body, ' ');
      put_text(&body, line.program.c_str());
      put_char(&body, ' ');
      put_text(&body, line.time.c_str());
      put_char(&body, ' ');
      put_path(&body, line.path);
      break;
    case UNDO_BASE:
      put_char(&body, ' ');
      put_number(&body, line.identity.volume);
      put_char(&body, ' ');
      put_number(&body, line.identity.index);
      put_char(&body, ' ');
      put_path(&body, line.path);
      break;
    case UNDO_REWRITE:
      put_char(&body, ' ');
      put_number(&body, line.rewrite.field_offset);
      put_char(&body, ' ');
      put_hex_bytes(&body, line.rewrite.old_text, TEXT_DATE_SIZE);
      put_char(&body, ' ');
      put_hex_bytes(&body, line.rewrite.new_text, TEXT_DATE_SIZE);
      break;
    case UNDO_COMMIT:
    case UNDO_BASE_DONE:
      put_char(&body, ' ');
      put_number(&body, line.number);
      break;
    case UNDO_RUN_COMPLETE:
      break;
  }
  uint32_t crc = crc32c(0, reinterpret_cast<const uint8_t*>(out), body.fits ? body.length : 0);
  put_char(&body, ' ');
  for (int shift = 28; shift >= 0; shift -= 4) put_char(&body, HEX_DIGITS[(crc >> shift) & 15]);
  put_char(&body, '\n');
  return body.fits ? body.length : 0;
}

bool decode_undo_line(const char* text, size_t length, UndoLine* line) {
  // " " and 8 hex digits end every line.
  constexpr size_t CHECKSUM_PART = 9;
  if (length <= CHECKSUM_PART || length >= UNDO_LINE_MAX) return false;
  size_t body_length = length - CHECKSUM_PART;
  if (text[body_length] != ' ') return false;
  uint32_t stored = 0;
  for (size_t i = body_length + 1; i < length; ++i) {
    int digit = hex_value(text[i]);
    if (digit < 0) return false;
    stored = stored << 4 | static_cast<uint32_t>(digit);
  }
  if (crc32c(0, reinterpret_cast<const uint8_t*>(text), body_length) != stored) return false;
  *line = UndoLine{};
  LineIn in = {text, body_length, 0};
  return decode_body(&in, line);
}

}  // namespace velorund
