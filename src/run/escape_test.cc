// Names and fields as they are shown: each byte class on its own, quotes
// both ways, where the text ends, and what a short buffer keeps.
#include "run/escape.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace velorund {

TEST(EscapeText, EachByteAsItIsShown) {
  struct Case {
    std::string text;  // the bytes, NULs and all
    size_t size;       // how many of them are read at most
    QuoteEscape quotes;
    size_t out_size;
    const char* shown;
  } cases[] = {
      // Printable bytes as they are, from the first to the last.
      {"", 0, QUOTES_ESCAPED, 16, ""},
      {" A~", 3, QUOTES_ESCAPED, 16, " A~"},
      // Every other byte as \xNN, both digits in capitals.
      {"\x1F", 1, QUOTES_ESCAPED, 16, "\\x1F"},
      {"\x7F", 1, QUOTES_ESCAPED, 16, "\\x7F"},
      {"\xA5", 1, QUOTES_AS_THEY_ARE, 16, "\\xA5"},
      {"\x01\xFF", 2, QUOTES_AS_THEY_ARE, 16, "\\x01\\xFF"},
      // Quotes and backslashes: escaped for the report, as they are for
      // the status line.
      {"\"", 1, QUOTES_ESCAPED, 16, "\\\""},
      {"\\", 1, QUOTES_ESCAPED, 16, "\\\\"},
      {"\"\\", 2, QUOTES_AS_THEY_ARE, 16, "\"\\"},
      // The text ends at its first NUL, or after `size` bytes.
      {std::string("A\0B", 3), 3, QUOTES_ESCAPED, 16, "A"},
      {"ABC", 2, QUOTES_ESCAPED, 16, "AB"},
      // Four bytes out for each byte in always fit with the NUL.
      {"\x1B\x1B", 2, QUOTES_ESCAPED, 9, "\\x1B\\x1B"},
      // A buffer too short keeps what fits whole, with its NUL.
      {"ABCDE", 5, QUOTES_ESCAPED, 4, "ABC"},
      {"A\x1B", 2, QUOTES_ESCAPED, 5, "A"},
      {"A\x1B", 2, QUOTES_ESCAPED, 6, "A\\x1B"},
      {"A\"", 2, QUOTES_ESCAPED, 3, "A"},
      {"A\"", 2, QUOTES_ESCAPED, 4, "A\\\""},
      {"A", 1, QUOTES_ESCAPED, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    char out[16];
    std::memset(out, '#', sizeof out);
    size_t length = escape_text(reinterpret_cast<const uint8_t*>(c.text.data()), c.size, c.quotes,
                                out, c.out_size);
    EXPECT_EQ(std::string(out), c.shown);
    EXPECT_EQ(length, std::string(c.shown).size());
    // Nothing past the buffer it was given.
    for (size_t i = c.out_size; i < sizeof out; ++i) EXPECT_EQ(out[i], '#') << i;
  }
}

}  // namespace velorund
