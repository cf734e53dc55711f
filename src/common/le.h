// Little-endian coding for the binary files the tool reads: readers for
// the program, writers for the tests' builders of those files.
//
// MAREA.DAT stores its numbers as unsigned 16-bit values and Squish data
// files as unsigned 32-bit values, both least significant byte first. Both
// take the bytes one at a time, so they work on any host byte order and at
// any alignment. Callers check that the bytes are there first.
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

// Stores the low 16 bits of `value` at at[0..1], least significant first.
inline void put_le16(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

// Stores `value` at at[0..3], least significant first.
inline void put_le32(uint8_t* at, uint32_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
  at[2] = static_cast<uint8_t>(value >> 16);
  at[3] = static_cast<uint8_t>(value >> 24);
}

}  // namespace velorund

#endif  // VELORUND_COMMON_LE_H_
