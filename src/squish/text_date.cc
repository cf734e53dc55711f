#include "squish/text_date.h"

#include <cstring>

namespace velorund {

namespace {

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

}  // namespace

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

}  // namespace velorund
