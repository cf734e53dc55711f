#include "common/le.h"

#include <gtest/gtest.h>

namespace velorund {

TEST(LittleEndian, ReadsLeastSignificantByteFirst) {
  const uint8_t bytes[] = {0x01, 0x80, 0xFE, 0xFF, 0x00};
  EXPECT_EQ(get_le16(bytes), 0x8001u);
  EXPECT_EQ(get_le32(bytes), 0xFFFE8001u);
  // Unaligned reads give the same values as aligned ones.
  EXPECT_EQ(get_le16(bytes + 1), 0xFE80u);
  EXPECT_EQ(get_le32(bytes + 1), 0x00FFFE80u);
}

TEST(LittleEndian, WritesLeastSignificantByteFirst) {
  uint8_t bytes[7] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
  put_le32(bytes + 1, 0x12345678u);
  put_le16(bytes + 5, 0xABCDEF01u);  // only the low 16 bits
  const uint8_t expected[7] = {0xAA, 0x78, 0x56, 0x34, 0x12, 0x01, 0xEF};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(bytes[i], expected[i]) << i;
}

}  // namespace velorund
