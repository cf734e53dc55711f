// The system's reasons as the report shows them: one line, no full stop.
#include "common/file_system.h"

#include <gtest/gtest.h>

#include <string>

namespace velorund {

// The trailing space has to go between the line end and the full stop: in "Access is denied. \r\n"
// the stop is last only once the other three characters are gone.
TEST(FailureReason, OneLineWithoutItsFullStop) {
  // Longer than a reason can hold: the last case expects 127 of these 300 characters back.
  const std::string long_text(300, 'x');
  struct Case {
    std::string text;
    std::string reason;
  } cases[] = {
      {"No such file or directory", "No such file or directory"},
      {"The system cannot find the file specified.\r\n",
       "The system cannot find the file specified"},
      {"Access is denied. \r\n", "Access is denied"},
      {"First line\nsecond line", "First line"},
      {"", ""},
      {long_text, std::string(127, 'x')},
  };
  for (const Case& c : cases) {
    FailureReason reason;
    set_reason(&reason, c.text.c_str());
    EXPECT_EQ(std::string(reason.text), c.reason) << c.text;
  }
}

}  // namespace velorund
