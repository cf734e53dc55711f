// Little-endian readers for the binary files the tool reads.
//
// MAREA.DAT stores its numbers as unsigned 16-bit values and Squish data
// files as unsigned 32-bit values, both least significant byte first. The
// readers take the bytes one at a time, so they work on any host byte order
// and at any alignment. Callers check that the bytes are there first.
#ifndef VELORUND_COMMON_LE_H_
#define VELORUND_COMMON_LE_H_

#include <cstdint>

namespace velorund {

// Returns the unsigned 16-bit value of bytes[0..1], least significant first.
inline uint32_t get_le16(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8);
}

// Returns the unsigned 32-bit value of bytes[0..3], least significant first.
inline uint32_t get_le32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace velorund

#endif  // VELORUND_COMMON_LE_H_
