#include "squish/text_date.h"

#include <cstring>

namespace velorund {

unsigned days_in_month(unsigned year, unsigned month) {
  static const unsigned DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return DAYS_IN_MONTH[month - 1] + (month == 2 && leap ? 1 : 0);
}

namespace {

// The first six fields of a conventional broken-down calendar time.
struct BrokenDownTime {
  int16_t seconds;
  int16_t minutes;
  int16_t hours;
  int16_t day_of_month;
  int16_t month_index;  // 0 = January
  int16_t years_since_1900;
};

// The fields of `packed`; none is checked or corrected.
BrokenDownTime unpack_date_time(uint32_t packed) {
  BrokenDownTime result;
  result.day_of_month = static_cast<int16_t>(packed & 0x1F);
  result.month_index = static_cast<int16_t>(static_cast<int>((packed >> 5) & 0x0F) - 1);
  result.years_since_1900 = static_cast<int16_t>(((packed >> 9) & 0x7F) + 80);
  result.seconds = static_cast<int16_t>(((packed >> 16) & 0x1F) * 2);
  result.minutes = static_cast<int16_t>((packed >> 21) & 0x3F);
  result.hours = static_cast<int16_t>((packed >> 27) & 0x1F);
  return result;
}

// Three-letter month names, indexed by month index.
const char MONTH_NAMES[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// "00" to "99", so that a two-digit field costs one lookup.
constexpr char TWO_DIGITS[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes a value of 0 to 99 as two decimal digits.
inline void put_two_digits(char* at, unsigned value) { std::memcpy(at, TWO_DIGITS + 2 * value, 2); }

const char WEEKDAY_NAMES[7][4] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The weekday (0 = Sunday) of day `day` of month `month` (1 = January) of
// `year`, or -1 when that is no day of the calendar.
int weekday(unsigned year, unsigned month, unsigned day) {
  if (day < 1 || day > days_in_month(year, month)) return -1;
  // Sakamoto's method: months before March count in the year before.
  static const unsigned OFFSETS[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  unsigned y = month < 3 ? year - 1 : year;
  return static_cast<int>((y + y / 4 - y / 100 + y / 400 + OFFSETS[month - 1] + day) % 7);
}

// True when `stored` holds "Www DD Mon YY HH:MM" and a NUL for the moment
// whose own text date is `fresh` ("DD Mon YY  HH:MM:SS").
bool weekday_form_agrees(const uint8_t* stored, uint32_t packed, const TextDate& fresh) {
  // The form's blanks, colon and NUL first: most texts that are not in it
  // fail there, before any weekday is worked out.
  if (stored[3] != ' ' || stored[6] != ' ' || stored[10] != ' ' || stored[13] != ' ' ||
      stored[16] != ':' || stored[19] != '\0') {
    return false;
  }
  unsigned day = packed & 0x1F;
  int day_of_week = weekday(1980 + ((packed >> 9) & 0x7F), (packed >> 5) & 0x0F, day);
  if (day_of_week < 0) return false;
  char text[TEXT_DATE_SIZE];
  std::memcpy(text, WEEKDAY_NAMES[day_of_week], 3);
  text[3] = ' ';
  text[4] = day < 10 ? ' ' : fresh.bytes[0];
  text[5] = fresh.bytes[1];
  std::memcpy(text + 6, fresh.bytes + 2, 8);    // " Mon YY "
  std::memcpy(text + 14, fresh.bytes + 11, 5);  // "HH:MM"
  text[19] = '\0';
  return std::memcmp(stored, text, TEXT_DATE_SIZE) == 0;
}

}  // namespace

bool format_text_date(uint32_t packed, TextDate* out) {
  const BrokenDownTime time = unpack_date_time(packed);
  if (time.month_index < 0 || time.month_index > 11) return false;
  // Every field fits two digits: day <= 31, hours <= 31, minutes <= 63,
  // seconds <= 62, and the year is taken modulo 100 (it is 80 to 207).
  unsigned year = static_cast<unsigned>(time.years_since_1900);
  year -= year >= 200 ? 200 : year >= 100 ? 100 : 0;
  char* text = out->bytes;
  put_two_digits(text, static_cast<unsigned>(time.day_of_month));
  text[2] = ' ';
  std::memcpy(text + 3, MONTH_NAMES[time.month_index], 3);
  text[6] = ' ';
  put_two_digits(text + 7, year);
  text[9] = ' ';
  text[10] = ' ';
  put_two_digits(text + 11, static_cast<unsigned>(time.hours));
  text[13] = ':';
  put_two_digits(text + 14, static_cast<unsigned>(time.minutes));
  text[16] = ':';
  put_two_digits(text + 17, static_cast<unsigned>(time.seconds));
  text[19] = '\0';
  return true;
}

bool text_date_agrees(const uint8_t* stored, uint32_t packed, const TextDate& fresh) {
  const auto* text = reinterpret_cast<const uint8_t*>(fresh.bytes);
  // Velorund's own form, to the minute, then the seconds, then the NUL.
  if (std::memcmp(stored, text, 17) == 0 && stored[19] == '\0') {
    unsigned seconds = ((packed >> 16) & 0x1F) * 2;
    if (stored[17] < '0' || stored[17] > '9' || stored[18] < '0' || stored[18] > '9') return false;
    unsigned stored_seconds = (stored[17] - '0') * 10u + (stored[18] - '0');
    return stored_seconds == seconds || stored_seconds == seconds + 1;
  }
  return weekday_form_agrees(stored, packed, fresh);
}

}  // namespace velorund
