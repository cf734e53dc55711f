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

}  // namespace velorund
