// The status every layer returns: its code, its offset and the system's
// words, kept as a layer above recodes it.
#include "common/status.h"

#include <gtest/gtest.h>

#include <string>

namespace velorund {

TEST(Status, HoldsTheSystemsWordsOnOneLineAndKeepsThemWhenRecoded) {
  Status fresh;
  EXPECT_TRUE(fresh.ok());
  EXPECT_EQ(fresh.offset, 0u);
  EXPECT_STREQ(fresh.reason.text, "");

  Status read = status_of(StatusCode::READ_FAILED, "Input/output error.\r\n", 4096);
  EXPECT_FALSE(read.ok());
  EXPECT_EQ(read.code, StatusCode::READ_FAILED);
  EXPECT_EQ(read.offset, 4096u);
  EXPECT_STREQ(read.reason.text, "Input/output error");

  Status none = status_of(StatusCode::LOCK_HELD, nullptr);
  EXPECT_EQ(none.code, StatusCode::LOCK_HELD);
  EXPECT_EQ(none.offset, 0u);
  EXPECT_STREQ(none.reason.text, "");

  Status torn = recoded(status_of(StatusCode::WRITE_FAILED, "No space left on device", 12),
                        StatusCode::WRITE_TORN, 502);
  EXPECT_EQ(torn.code, StatusCode::WRITE_TORN);
  EXPECT_EQ(torn.offset, 502u);
  EXPECT_STREQ(torn.reason.text, "No space left on device");
}

}  // namespace velorund
