#include "squish/squish_format.h"

#include "common/le.h"

namespace velorund {

std::string data_file_name(const char* path) { return std::string(path) + ".sqd"; }

FrameCheck check_frame(const uint8_t* headers) {
  if (get_le32(headers + FRAME_SIGNATURE_FIELD) != FRAME_SIGNATURE) return FRAME_NO_SIGNATURE;
  if (get_le16(headers + FRAME_TYPE_FIELD) != FRAME_TYPE_MESSAGE) return FRAME_NOT_MESSAGE;
  uint32_t msg_length = get_le32(headers + MSG_LENGTH_FIELD);
  if (msg_length < MESSAGE_HEADER_SIZE || get_le32(headers + FRAME_LENGTH_FIELD) < msg_length) {
    return FRAME_TOO_SHORT;
  }
  return FRAME_MESSAGE;
}

uint64_t frame_end(uint64_t offset, const uint8_t* headers) {
  return offset + FRAME_HEADER_SIZE + get_le32(headers + FRAME_LENGTH_FIELD);
}

bool frame_trusted(const uint8_t* headers, uint64_t offset, uint64_t file_length) {
  return offset >= BASE_HEADER_SIZE && check_frame(headers) == FRAME_MESSAGE &&
         frame_end(offset, headers) <= file_length;
}

}  // namespace velorund
