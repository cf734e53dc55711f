/*
 * Composes test input files as byte vectors and reads or writes them whole. For a Squish base,
 * build_squish_base works out all frame offsets first, then lets make_base_header and make_frame
 * lay out the bytes with those offsets as links. Area records go from make_area_record through
 * make_raw_area_record to make_area_file. The same offsets recur as literals in builders and
 * checkers, so a layout change must reach both: the text date written by make_frame is what
 * text_date_at and only_text_fields_differ look for.
 */
#include "testing/builders.h"

#include <cstdio>
#include <cstring>

namespace velorund {

// The date fills the low 16 bits and the time the high 16. 2026-12-16 08:30:04 gives date 16 | 12
// << 5 | 46 << 9 = 0x5D90 and time 2 | 30 << 5 | 8 << 11 = 0x43C2, so 0x43C25D90. Seconds are
// halved, so an odd second is lost. Arguments are not range-checked: each must fit its field or it
// spills into the next.
uint32_t pack_date(int year, int month, int day, int hours, int minutes, int seconds) {
  uint32_t date = static_cast<uint32_t>(day) | (static_cast<uint32_t>(month) << 5) |
                  (static_cast<uint32_t>(year - 1980) << 9);
  uint32_t time = static_cast<uint32_t>(seconds / 2) | (static_cast<uint32_t>(minutes) << 5) |
                  (static_cast<uint32_t>(hours) << 11);
  return date | (time << 16);
}

std::array<uint8_t, 20> text_field(const std::string& text) {
  std::array<uint8_t, 20> field{};
  // Text of 20 bytes or more fills the field and leaves no terminating NUL; shorter text keeps the
  // zeros of the initializer behind it.
  std::memcpy(field.data(), text.data(), text.size() < 20 ? text.size() : 20);
  return field;
}

std::string expected_text(uint32_t packed) {
  static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  unsigned month = (packed >> 5) & 0x0F;
  // Four bits can hold 0 to 15, so this check also keeps months[month - 1] inside the table.
  if (month < 1 || month > 12) return "";
  char text[64];
  // The year field counts from 1980, so 46 gives (46 + 80) % 100 = 26, and 20 gives 00 for 2000.
  // Even out-of-range fields such as minute 63 print as two digits, so the result is always 19
  // characters.
  std::snprintf(text, sizeof text, "%02u %s %02u  %02u:%02u:%02u", packed & 0x1F, months[month - 1],
                (((packed >> 9) & 0x7F) + 80) % 100, (packed >> 27) & 0x1F, (packed >> 21) & 0x3F,
                ((packed >> 16) & 0x1F) * 2);
  return text;
}

Bytes make_stored_message(const StoredMessage& message) {
  Bytes bytes(190 + message.body_length, 0);
  std::memcpy(bytes.data() + 0, "Sysop", 5);
  std::memcpy(bytes.data() + 36, "All", 3);
  std::memcpy(bytes.data() + 72, "Dates again", 11);
  std::memcpy(bytes.data() + 144, message.text_date.data(), 20);
  // Bytes 164 to 175 become 0x40 to 0x4B, each different from its neighbours.
  for (size_t i = 164; i < 176; ++i) bytes[i] = static_cast<uint8_t>(0x40 + i - 164);
  put_le32(bytes.data() + 176, message.date_written);
  put_le32(bytes.data() + 180, message.date_written + 0x08000000u);
  put_le16(bytes.data() + 184, 0x1234);
  put_le16(bytes.data() + 186, message.attributes);
  put_le16(bytes.data() + 188, 0x5678);
  for (size_t i = 190; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>('a' + i % 26);
  return bytes;
}

// The hours field starts at bit 27, so adding 0x08000000 adds one hour without a carry into the
// date: 23:59:58 becomes hour 24 of the same day, not 00 of the next.
uint32_t arrival_date(uint32_t date_written) { return date_written + 0x08000000u; }

Bytes make_base_header(uint32_t first_frame, uint32_t last_frame, uint32_t message_count,
                       uint32_t end_frame) {
  // Every field holds a value of its own, so that a read at the wrong
  // offset shows; the reserved bytes are 0xA5, never 0.
  Bytes header(256, 0xA5);
  put_le16(&header[0], 256);                  // len
  put_le32(&header[4], message_count);        // num_msg
  put_le32(&header[8], message_count + 7);    // high_msg
  put_le32(&header[12], 0x0000C0DE);          // skip_msg
  put_le32(&header[16], 0x00C0FFEE);          // high_water
  put_le32(&header[20], message_count + 11);  // uid
  // Clears the 0xA5 filler first, so that the name is followed by NULs.
  std::memset(&header[24], 0, 80);
  std::memcpy(&header[24], "velorund", 8);  // base name
  put_le32(&header[104], first_frame);
  put_le32(&header[108], last_frame);
  put_le32(&header[112], 0x7FFFFF01);  // free_frame (no free frames: an offset no file reaches)
  put_le32(&header[116], 0x7FFFFF02);  // last_free_frame
  put_le32(&header[120], end_frame);
  put_le32(&header[124], 0x00000BAD);  // max_msg
  put_le16(&header[128], 0x0123);      // keep_days
  put_le16(&header[130], 238);         // sz_sqhdr
  return header;
}

Bytes make_frame(uint32_t next_frame, uint32_t prev_frame, const MessageSpec& message) {
  Bytes frame(28 + 238 + message.body_length, 0);
  uint8_t* f = frame.data();
  // Frame header: every field differs from next_frame and from the others.
  put_le32(f + 0, SQUISH_FRAME_SIGNATURE);
  put_le32(f + 4, next_frame);
  put_le32(f + 8, prev_frame);
  // The length leaves out the 28-byte frame header. A 100-byte body gives frame_length 338,
  // msg_length 338 - 12 = 326 and clen 25; with a body under 8 bytes the two lengths are equal.
  put_le32(f + 12, 238 + message.body_length);                            // frame_length
  put_le32(f + 16, 238 + message.body_length - message.body_length / 8);  // msg_length
  put_le32(f + 20, message.body_length / 4);                              // clen
  put_le16(f + 24, 0);                                                    // frame_type: normal
  put_le16(f + 26, 0x5A5A);                                               // reserved
  // Message header: the arrival date is one hour after the write date and
  // every other field is set, so that a read at the wrong offset shows.
  uint8_t* m = f + 28;
  put_le32(m + 0, message.attributes);
  std::memcpy(m + 4, "Sysop", 5);
  std::memcpy(m + 40, "All", 3);
  std::memcpy(m + 76, "Test", 4);
  const uint16_t addresses[8] = {2, 5020, 1042, 3, 1, 100, 200, 4};  // orig, dest
  for (int i = 0; i < 8; ++i) put_le16(m + 148 + 2 * i, addresses[i]);
  put_le32(m + 164, message.date_written);
  put_le32(m + 168, arrival_date(message.date_written));
  put_le16(m + 172, 0xFF88);      // utc_ofs
  put_le32(m + 174, 0x0000FEED);  // replyto
  for (int i = 0; i < 9; ++i) put_le32(m + 178 + 4 * i, 0x00BEEF00u + static_cast<uint32_t>(i));
  put_le32(m + 214, 0x0D15EA5E);  // umsgid
  // 28 + 218 puts the field at bytes 246 to 265 of the frame, right before the body at 266.
  std::memcpy(m + 218, message.text_date.data(), 20);
  for (uint32_t i = 0; i < message.body_length; ++i) {
    // The literal has 45 characters before its terminator, so the index never picks up the NUL.
    f[266 + i] = static_cast<uint8_t>("The quick brown fox jumps over the lazy dog.\r"[i % 45]);
  }
  return frame;
}

// Indices in `chain` must be below messages.size(). Messages it leaves out are still written to
// the file, with both links 0, but are not counted in the header.
BuiltBase build_squish_base(const std::vector<MessageSpec>& messages,
                            const std::vector<size_t>& chain) {
  BuiltBase base;
  uint32_t offset = 256;
  for (const MessageSpec& message : messages) {
    base.frames.push_back(offset);
    // Must advance by exactly the size make_frame returns, or the recorded offsets would miss the
    // frames appended below.
    offset += 266 + message.body_length;
  }
  std::vector<size_t> order = chain;
  if (order.empty()) {
    for (size_t i = 0; i < messages.size(); ++i) order.push_back(i);
  }
  // A link of 0 marks either end of the chain. With three 100-byte messages at 256, 622 and 988
  // and chain {0, 2, 1}, the next links are 988, 0 and 622 in file order, and the previous ones 0,
  // 988 and 256.
  std::vector<uint32_t> next(messages.size(), 0), prev(messages.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    if (i + 1 < order.size()) next[order[i]] = base.frames[order[i + 1]];
    if (i > 0) prev[order[i]] = base.frames[order[i - 1]];
  }
  uint32_t first = order.empty() ? 0 : base.frames[order.front()];
  uint32_t last = order.empty() ? 0 : base.frames[order.back()];
  // By now `offset` is just past the last frame, which makes it the file's size and the header's
  // end_frame.
  base.bytes = make_base_header(first, last, static_cast<uint32_t>(order.size()), offset);
  for (size_t i = 0; i < messages.size(); ++i) {
    Bytes frame = make_frame(next[i], prev[i], messages[i]);
    base.bytes.insert(base.bytes.end(), frame.begin(), frame.end());
  }
  return base;
}

std::string text_date_at(const Bytes& base, uint32_t frame) {
  return std::string(base.begin() + frame + 246, base.begin() + frame + 266);
}

bool only_text_fields_differ(const Bytes& before, const Bytes& after,
                             const std::vector<uint32_t>& frames) {
  // Equal sizes are also what lets the loop index `after` with positions from `before`.
  if (before.size() != after.size()) return false;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    bool inside = false;
    for (uint32_t frame : frames) inside |= i >= frame + 246u && i < frame + 266u;
    if (!inside) return false;
  }
  return true;
}

// Lengths and offsets are stored as given, without a check against `block`, so a caller can build
// a record whose fields disagree with its contents. The block starts at 66 + 8 * extra_entries,
// for example at 82 with two entries.
Bytes make_raw_area_record(uint16_t extra_entries, uint16_t block_length, uint16_t path_offset,
                           uint16_t tag_offset, uint16_t base_type, const Bytes& block) {
  // The bytes the tool does not interpret hold 0x80 + their offset, so that
  // a field read at the wrong offset shows.
  Bytes record(66);
  for (size_t i = 0; i < record.size(); ++i) record[i] = static_cast<uint8_t>(0x80 + i);
  put_le16(&record[0], 1);  // record version, not read
  put_le16(&record[2], extra_entries);
  put_le16(&record[4], block_length);
  put_le16(&record[12], path_offset);
  put_le16(&record[14], tag_offset);
  put_le16(&record[44], base_type);
  for (uint32_t i = 0; i < extra_entries; ++i) {
    uint8_t entry[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    record.insert(record.end(), entry, entry + 8);
  }
  record.insert(record.end(), block.begin(), block.end());
  return record;
}

Bytes make_area_record(const AreaSpec& area) {
  // The block holds a description first, so neither string starts at 0.
  Bytes block;
  const std::string description = "Area description";
  block.insert(block.end(), description.begin(), description.end());
  block.push_back(0);
  // Offsets count from the start of the block: the 16-character description and its NUL put the
  // path at 17, and a 5-character path puts the tag at 23. The whole block must stay below 65536
  // bytes to fit the 16-bit fields.
  uint16_t path_offset = static_cast<uint16_t>(block.size());
  block.insert(block.end(), area.path.begin(), area.path.end());
  block.push_back(0);
  uint16_t tag_offset = static_cast<uint16_t>(block.size());
  block.insert(block.end(), area.tag.begin(), area.tag.end());
  block.push_back(0);
  return make_raw_area_record(area.extra_entries, static_cast<uint16_t>(block.size()), path_offset,
                              tag_offset, area.base_type, block);
}

Bytes make_area_file(const std::vector<Bytes>& records) {
  Bytes file = {0x01, 0x00, 0x42, 0x00};
  for (const Bytes& record : records) file.insert(file.end(), record.begin(), record.end());
  return file;
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write; its
  // result counts because buffered bytes may only fail to reach the disk at that point.
  return std::fclose(file) == 0 && ok;
}

bool write_text(const std::string& path, const std::string& text) {
  return write_file(path, Bytes(text.begin(), text.end()));
}

// An empty result means either an empty file or one that could not be opened. A read error ends
// the loop as the end of the file does, returning the bytes read so far.
Bytes read_file(const std::string& path) {
  Bytes bytes;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return bytes;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.insert(bytes.end(), chunk, chunk + got);
  }
  std::fclose(file);
  return bytes;
}

}  // namespace velorund
