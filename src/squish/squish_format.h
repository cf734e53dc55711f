// The Squish data file (base path + ".sqd"): its byte layout, the checks
// of a frame by itself, and the reads that take frames from it. The walk
// (repair.h) and the restore (restore.h) read and write it by these.
//
// Byte layout (little-endian; offsets are absolute from file start):
//   Base header, 256 bytes at offset 0:
//       4  4  num_msg       messages in the base: frames in the chain
//     104  4  first_frame   offset of the first frame; 0 = no messages
//     108  4  last_frame    offset of the last frame; 0 = no messages
//   Frame header, 28 bytes at each frame offset F:
//       0  4  signature     0xAFAE4453, the frame signature
//       4  4  next_frame    offset of the next frame; 0 = last frame
//       8  4  prev_frame    offset of the frame before; 0 = first frame
//      12  4  frame_length  bytes of the frame after its header
//      16  4  msg_length    bytes of them the message uses, its header
//                           first
//      24  2  frame_type    0 = message; 1 free, 2 compressed, 3 being
//                           updated by another program
//   Message header, 238 bytes at F + 28:
//       0  4  attributes    0x0100 = Local
//     164  4  date_written  packed MS-DOS date (low half) and time
//     218 20  text_date     FTS-0001 text date, NUL-terminated
// So a frame's text_date field is the 20 bytes at F + 246.
//
// A frame by itself is trusted when its signature is there, its type is 0,
// msg_length is at least the message header's 238 bytes and frame_length
// at least msg_length, it starts past the base header, and the whole frame
// (F to F + 28 + frame_length) lies inside the file. What its place in the
// chain asks of it besides is the walk's (repair.h).
#ifndef VELORUND_SQUISH_SQUISH_FORMAT_H_
#define VELORUND_SQUISH_SQUISH_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/le.h"

namespace velorund {

constexpr size_t BASE_HEADER_SIZE = 256;
constexpr size_t FRAME_HEADER_SIZE = 28;
constexpr size_t MESSAGE_HEADER_SIZE = 238;
// The frame header and the message header together: what is read of each
// frame.
constexpr size_t BOTH_HEADERS_SIZE = FRAME_HEADER_SIZE + MESSAGE_HEADER_SIZE;
constexpr size_t MESSAGE_COUNT_FIELD = 4;
constexpr size_t FIRST_FRAME_FIELD = 104;
constexpr size_t LAST_FRAME_FIELD = 108;
constexpr size_t FRAME_SIGNATURE_FIELD = 0;
constexpr size_t NEXT_FRAME_FIELD = 4;
constexpr size_t PREV_FRAME_FIELD = 8;
constexpr size_t FRAME_LENGTH_FIELD = 12;
constexpr size_t MSG_LENGTH_FIELD = 16;
constexpr size_t FRAME_TYPE_FIELD = 24;
constexpr uint32_t FRAME_SIGNATURE = 0xAFAE4453;
constexpr uint32_t FRAME_TYPE_MESSAGE = 0;
// Fields of the message header, from the frame's start.
constexpr size_t ATTRIBUTES_FIELD = FRAME_HEADER_SIZE + 0;
constexpr size_t DATE_WRITTEN_FIELD = FRAME_HEADER_SIZE + 164;
constexpr size_t TEXT_DATE_FIELD = FRAME_HEADER_SIZE + 218;
constexpr uint32_t ATTRIBUTE_LOCAL = 0x0100;

// The offset in the data file of the text_date field of the frame at
// `frame_offset`, and the frame whose text_date field is at
// `field_offset`: the one place the two are told apart.
constexpr uint64_t text_date_offset(uint64_t frame_offset) {
  return frame_offset + TEXT_DATE_FIELD;
}
constexpr uint64_t frame_of_text_date(uint64_t field_offset) {
  return field_offset - TEXT_DATE_FIELD;
}

// Frames are read through a window of the data file (common/reader.h):
// bytes read ahead in one go, and bytes read when the next frame is
// behind the window or far ahead of it, enough for one frame's headers
// without dragging in a whole window for a shuffled chain.
constexpr size_t FRAME_WINDOW_SIZE = 256 * 1024;
constexpr size_t FRAME_JUMP_SIZE = 4096;

// The data file of the base at `path` (a base path without extension, as
// MAREA.DAT gives it): the path and ".sqd".
std::string data_file_name(const char* path);

// What the headers of a frame say of it by themselves, checked in this
// order.
enum FrameCheck {
  FRAME_MESSAGE,       // a message frame whose lengths hold the message
                       // header
  FRAME_NO_SIGNATURE,  // the frame signature is not there
  FRAME_NOT_MESSAGE,   // its frame_type is not 0
  FRAME_TOO_SHORT,     // msg_length is under the message header's size, or
                       // frame_length under msg_length
};

// Checks the headers of a frame at `headers` (BOTH_HEADERS_SIZE bytes).
// Inline, as the walk asks it of every frame.
inline FrameCheck check_frame(const uint8_t* headers) {
  if (get_le32(headers + FRAME_SIGNATURE_FIELD) != FRAME_SIGNATURE) return FRAME_NO_SIGNATURE;
  if (get_le16(headers + FRAME_TYPE_FIELD) != FRAME_TYPE_MESSAGE) return FRAME_NOT_MESSAGE;
  uint32_t msg_length = get_le32(headers + MSG_LENGTH_FIELD);
  if (msg_length < MESSAGE_HEADER_SIZE || get_le32(headers + FRAME_LENGTH_FIELD) < msg_length) {
    return FRAME_TOO_SHORT;
  }
  return FRAME_MESSAGE;
}

// The end of the frame whose headers are at `headers` and that starts at
// `offset`: its header and frame_length bytes after it.
inline uint64_t frame_end(uint64_t offset, const uint8_t* headers) {
  return offset + FRAME_HEADER_SIZE + get_le32(headers + FRAME_LENGTH_FIELD);
}

// True when the frame whose headers are at `headers`, at `offset` in a
// data file of `file_length` bytes, is trusted by itself: past the base
// header, FRAME_MESSAGE, and the whole frame inside the file.
bool frame_trusted(const uint8_t* headers, uint64_t offset, uint64_t file_length);

}  // namespace velorund

#endif  // VELORUND_SQUISH_SQUISH_FORMAT_H_
