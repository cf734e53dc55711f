// The status line: its words for each state, cut to the terminal, and when
// it is drawn and wiped; each drawing as the bytes that reach standard
// error.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/temp_stream.h"

namespace velorund {

namespace {

ProgressState state_of(unsigned percent, const char* tag, long long updated) {
  ProgressState state;
  state.percent = percent;
  state.tag = tag;
  state.data_file = "Msgs/FidoGen.sqd";
  state.updated = updated;
  return state;
}

std::string formatted(const ProgressState& state, size_t width) {
  char out[PROGRESS_MAX_WIDTH];
  size_t length = format_progress(state, width, out);
  EXPECT_EQ(length, std::string(out).size());
  return out;
}

}  // namespace

TEST(Progress, EachStateHasItsLine) {
  ProgressState plain = state_of(42, "FIDO.GENERAL", 1234);
  ProgressState dry = plain;
  dry.dry_run = true;
  ProgressState walking = plain;
  walking.base_walked = 512u << 20;
  walking.base_size = 4096ull << 20;
  ProgressState waiting = plain;
  waiting.waiting = true;
  waiting.waited_seconds = 3;
  waiting.wait_limit_seconds = 10;
  ProgressState control = state_of(0, "BAD\x1b[2J", 0);
  ProgressState done = state_of(100, "LAST", 7);
  struct Case {
    ProgressState state;
    size_t width;
    const char* line;
  } cases[] = {
      {plain, 80, "42% FIDO.GENERAL: 1234 messages updated"},
      {dry, 80, "42% FIDO.GENERAL: 1234 messages to update"},
      {walking, 80, "42% FIDO.GENERAL: 512 of 4096 MiB, 1234 messages updated"},
      {waiting, 80, "42% FIDO.GENERAL: waiting for the lock on Msgs/FidoGen.sqd, 3 s of 10"},
      {control, 80, "0% BAD\\x1B[2J: 0 messages updated"},
      {done, 80, "100% LAST: 7 messages updated"},
      // One column is kept free, so that the cursor never wraps.
      {plain, 40, "42% FIDO.GENERAL: 1234 messages updated"},
      // A tag too long for the line is cut, with "...".
      {plain, 39, "42% FIDO.GEN...: 1234 messages updated"},
      {plain, 32, "42% F...: 1234 messages updated"},
      // Too narrow for even that: the line's start.
      {plain, 31, "42% FIDO.GENERAL: 1234 message"},
      {plain, 20, "42% FIDO.GENERAL: 1"},
      {plain, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " columns");
    EXPECT_EQ(formatted(c.state, c.width), c.line);
  }
}

TEST(Progress, DrawnHalfASecondInAtMostFourTimesASecondAndWiped) {
  TempStream errors;
  ProgressLine line;
  line.out = errors.get();
  line.width = 80;
  line.start_milliseconds = 1000;
  line.state = state_of(5, "ECHO1", 0);
  progress_tick(&line, 1000);
  progress_tick(&line, 1499);
  EXPECT_EQ(errors.text(), "");  // a run that ends within half a second draws nothing
  progress_tick(&line, 1500);
  EXPECT_EQ(errors.text(), "\r5% ECHO1: 0 messages updated");
  line.state.updated = 3;
  progress_tick(&line, 1749);
  EXPECT_EQ(errors.text(), "\r5% ECHO1: 0 messages updated");
  // A shorter line blanks what is left of the longer one.
  line.state.tag = "E";
  progress_tick(&line, 1750);
  EXPECT_EQ(errors.text(),
            "\r5% ECHO1: 0 messages updated"
            "\r5% E: 3 messages updated    \r5% E: 3 messages updated");
  progress_clear(&line);
  progress_clear(&line);  // once wiped, nothing more
  EXPECT_EQ(errors.text(),
            "\r5% ECHO1: 0 messages updated"
            "\r5% E: 3 messages updated    \r5% E: 3 messages updated"
            "\r" +
                std::string(24, ' ') + "\r");
  // Off: nothing at all.
  ProgressLine off;
  progress_tick(&off, 100000);
  progress_clear(&off);
}

}  // namespace velorund
