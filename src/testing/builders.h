// Builders of the tool's input files, field by field: Squish data files,
// MAREA.DAT records and echo tag logs. Used by the tests, the fuzz seeds,
// the bundled sample and the benchmark data generator.
#ifndef VELORUND_TESTING_BUILDERS_H_
#define VELORUND_TESTING_BUILDERS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/le.h"

namespace velorund {

using Bytes = std::vector<uint8_t>;

// Packs a calendar date and time the MS-DOS way (year 1980 to 2107).
uint32_t pack_date(int year, int month, int day, int hours, int minutes, int seconds);

// A 20-byte text date field holding `text` (cut to 20 bytes, NUL-padded).
std::array<uint8_t, 20> text_field(const std::string& text);

// The FTS-0001 text date a packed MS-DOS date and time should carry, 19
// characters ("01 Jan 00  12:34:56"), or "" when its month field (0 or 13
// to 15) names no month: such a text date is left as it is. Worked out
// here with the C library's formatting, apart from the program's own
// tables, as the tests' and the fuzz targets' oracle.
std::string expected_text(uint32_t packed);

// The write dates the tests' messages carry: "16 Dec 26  08:30:04", and
// "16 Dec 26  23:59:58", two seconds before the day ends.
inline const uint32_t WRITTEN = pack_date(2026, 12, 16, 8, 30, 4);
inline const uint32_t WRITTEN_BEFORE_MIDNIGHT = pack_date(2026, 12, 16, 23, 59, 58);

constexpr uint32_t SQUISH_FRAME_SIGNATURE = 0xAFAE4453;
constexpr uint32_t LOCAL = 0x0100;

struct MessageSpec {
  uint32_t attributes;
  uint32_t date_written;
  std::array<uint8_t, 20> text_date;
  uint32_t body_length;  // bytes of message text after the headers
};

// The arrival date a built message carries: one hour after its write date
// (a different value and a different text date).
uint32_t arrival_date(uint32_t date_written);

// A 256-byte Squish base header. Every field holds a value of its own
// (reserved bytes 0xA5), so that reading the wrong one shows.
Bytes make_base_header(uint32_t first_frame, uint32_t last_frame, uint32_t message_count,
                       uint32_t end_frame);

// One frame: 28-byte frame header, 238-byte message header, then the body
// (a filler text of body_length bytes). Fields the message does not give
// hold values of their own; date_arrived is arrival_date(date_written).
Bytes make_frame(uint32_t next_frame, uint32_t prev_frame, const MessageSpec& message);

struct BuiltBase {
  Bytes bytes;
  std::vector<uint32_t> frames;  // file offset of each message's frame
};

// A whole data file holding `messages` in file order, chained in the order
// of `chain` (indices into messages; empty = file order); its header counts
// the frames on the chain and names the last of them.
BuiltBase build_squish_base(const std::vector<MessageSpec>& messages,
                            const std::vector<size_t>& chain = {});

// The 20 bytes of the text date field of the frame at `frame` in `base`,
// which must hold the frame's headers.
std::string text_date_at(const Bytes& base, uint32_t frame);

// True when `after` has the length of `before` and differs from it only
// inside the text date fields of `frames`.
bool only_text_fields_differ(const Bytes& before, const Bytes& after,
                             const std::vector<uint32_t>& frames);

struct AreaSpec {
  std::string tag;
  std::string path;
  uint16_t base_type = 2;
  uint16_t extra_entries = 0;
};

// One MAREA.DAT record with raw field values and string block; the bytes
// of the fixed part that are not interpreted hold 0x80 + their offset.
Bytes make_raw_area_record(uint16_t extra_entries, uint16_t block_length, uint16_t path_offset,
                           uint16_t tag_offset, uint16_t base_type, const Bytes& block);

// One well-formed MAREA.DAT record for `area`.
Bytes make_area_record(const AreaSpec& area);

// A MAREA.DAT: the 4-byte prefix followed by `records`.
Bytes make_area_file(const std::vector<Bytes>& records);

// One FTS-0001 stored message (N.MSG): a 190-byte header whose names,
// subject, node numbers and reply links hold values of their own, its
// text date `text_date` (20 bytes at 144), its date written and date
// arrived (4 bytes each at 176 and 180: packed, or FTS-0001's zone and
// point numbers as they fall), its attributes at 186, then `body_length`
// bytes of text.
struct StoredMessage {
  uint16_t attributes;
  uint32_t date_written;
  std::array<uint8_t, 20> text_date;
  uint32_t body_length = 24;
};
Bytes make_stored_message(const StoredMessage& message);

bool write_file(const std::string& path, const Bytes& bytes);
bool write_text(const std::string& path, const std::string& text);
Bytes read_file(const std::string& path);

}  // namespace velorund

#endif  // VELORUND_TESTING_BUILDERS_H_
