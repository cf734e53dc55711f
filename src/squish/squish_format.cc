/*
 * Names a base's data file and judges one frame by its headers.
 */
#include "squish/squish_format.h"

namespace velorund {

std::string data_file_name(const char* path) { return std::string(path) + ".sqd"; }

bool frame_trusted(const uint8_t* headers, uint64_t offset, uint64_t file_length) {
  // A frame that ends exactly at file_length passes.
  return offset >= BASE_HEADER_SIZE && check_frame(headers) == FRAME_MESSAGE &&
         frame_end(offset, headers) <= file_length;
}

}  // namespace velorund
