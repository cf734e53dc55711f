#include "squish/text_date.h"

#include <gtest/gtest.h>

#include <string>

namespace velorund {

namespace {

// Nothing is masked, so each value must fit its field: 5 bits for the day, 4 for the month, 7 for
// the year, then 5, 6 and 5. A month of 16 would set the lowest year bit.
uint32_t pack(uint32_t day, uint32_t month, uint32_t year, uint32_t two_seconds, uint32_t minutes,
              uint32_t hours) {
  return day | (month << 5) | (year << 9) | (two_seconds << 16) | (minutes << 21) | (hours << 27);
}

std::string text_of(uint32_t packed) {
  TextDate date;
  if (!format_text_date(packed, &date)) return "<no month>";
  // Checked apart from the text, because the string below takes exactly 19 bytes and would not
  // show a missing terminator.
  EXPECT_EQ(date.bytes[19], '\0');
  return std::string(date.bytes, 19);
}

}  // namespace

TEST(TextDate, FormatsFields) {
  struct Case {
    uint32_t day, month, year, two_seconds, minutes, hours;
    const char* text;
  } cases[] = {
      // Every field a value of its own: day 1, month 1 (index 0), year
      // field 20 (2000), 28 two-second units, 34 minutes, 12 hours.
      {1, 1, 20, 28, 34, 12, "01 Jan 00  12:34:56"},
      {31, 12, 19, 0, 0, 0, "31 Dec 99  00:00:00"},     // year field 19: 1999
      {15, 6, 0, 1, 5, 9, "15 Jun 80  09:05:02"},       // year field 0: 1980
      {2, 2, 120, 0, 0, 0, "02 Feb 00  00:00:00"},      // year field 120: 2100
      {2, 2, 127, 0, 0, 0, "02 Feb 07  00:00:00"},      // largest year field
      {0, 3, 44, 0, 0, 0, "00 Mar 24  00:00:00"},       // day 0 is not rejected
      {31, 11, 46, 31, 63, 31, "31 Nov 26  31:63:62"},  // out-of-range values pass
      {30, 2, 46, 29, 60, 24, "30 Feb 26  24:60:58"},
      {0, 0, 0, 0, 0, 0, "<no month>"},  // every field 0: month 0 names none
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text_of(pack(c.day, c.month, c.year, c.two_seconds, c.minutes, c.hours)), c.text);
  }
}

TEST(TextDate, EveryMonthHasItsName) {
  const char* const texts[12] = {
      "01 Jan 26  00:00:00", "01 Feb 26  00:00:00", "01 Mar 26  00:00:00", "01 Apr 26  00:00:00",
      "01 May 26  00:00:00", "01 Jun 26  00:00:00", "01 Jul 26  00:00:00", "01 Aug 26  00:00:00",
      "01 Sep 26  00:00:00", "01 Oct 26  00:00:00", "01 Nov 26  00:00:00", "01 Dec 26  00:00:00",
  };
  for (uint32_t month = 1; month <= 12; ++month) {
    EXPECT_EQ(text_of(pack(1, month, 46, 0, 0, 0)), texts[month - 1]) << month;
  }
}

TEST(TextDate, MonthFieldNamingNoMonthGivesNoText) {
  // The month field has four bits, so these four values are all that name no month.
  for (uint32_t month : {0u, 13u, 14u, 15u}) {
    EXPECT_EQ(text_of(pack(1, month, 46, 0, 0, 0)), "<no month>") << month;
  }
}

TEST(TextDate, EveryValueOfEveryFieldHasItsDigits) {
  // Each field walks all its stored values while the others stay fixed; the
  // expected digits are counted here, apart from the program's own tables.
  auto two = [](uint32_t value) {
    // The first digit is made a string so that + appends the second character instead of adding
    // two numbers. Holds for values up to 99.
    return std::string(1, static_cast<char>('0' + value / 10)) +
           static_cast<char>('0' + value % 10);
  };
  for (uint32_t day = 0; day < 32; ++day) {
    EXPECT_EQ(text_of(pack(day, 3, 44, 0, 0, 0)), two(day) + " Mar 24  00:00:00");
  }
  for (uint32_t year = 0; year < 128; ++year) {
    // Year field 19 gives 99, 20 gives 00, and 120 gives 00 again.
    EXPECT_EQ(text_of(pack(9, 3, year, 0, 0, 0)), "09 Mar " + two((year + 80) % 100) + "  00:00:00")
        << year;
  }
  for (uint32_t hours = 0; hours < 32; ++hours) {
    EXPECT_EQ(text_of(pack(9, 3, 44, 0, 0, hours)), "09 Mar 24  " + two(hours) + ":00:00");
  }
  for (uint32_t minutes = 0; minutes < 64; ++minutes) {
    EXPECT_EQ(text_of(pack(9, 3, 44, 0, minutes, 0)), "09 Mar 24  00:" + two(minutes) + ":00");
  }
  for (uint32_t two_seconds = 0; two_seconds < 32; ++two_seconds) {
    EXPECT_EQ(text_of(pack(9, 3, 44, two_seconds, 0, 0)),
              "09 Mar 24  00:00:" + two(2 * two_seconds));
  }
}

}  // namespace velorund
