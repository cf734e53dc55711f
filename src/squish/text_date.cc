#include "squish/text_date.h"

const char MONTH_NAMES[12][4] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

namespace {

// Writes a value of 0 to 99 as two decimal digits.
inline void put_two_digits(char* at, int value) {
  at[0] = static_cast<char>('0' + value / 10);
  at[1] = static_cast<char>('0' + value % 10);
}

}  // namespace

const BrokenDownTime& unpack_date_time(uint32_t packed) {
  static BrokenDownTime result;
  result.day_of_month = static_cast<int16_t>(packed & 0x1F);
  result.month_index = static_cast<int16_t>(static_cast<int>((packed >> 5) & 0x0F) - 1);
  result.years_since_1900 = static_cast<int16_t>(((packed >> 9) & 0x7F) + 80);
  result.seconds = static_cast<int16_t>(((packed >> 16) & 0x1F) * 2);
  result.minutes = static_cast<int16_t>((packed >> 21) & 0x3F);
  result.hours = static_cast<int16_t>((packed >> 27) & 0x1F);
  return result;
}

bool format_text_date(uint32_t packed, TextDate* out) {
  const BrokenDownTime& time = unpack_date_time(packed);
  if (time.month_index < 0 || time.month_index > 11) return false;
  // Every field fits two digits: day <= 31, hours <= 31, minutes <= 63,
  // seconds <= 62, and the year is taken modulo 100.
  char* text = out->bytes;
  put_two_digits(text, time.day_of_month);
  text[2] = ' ';
  text[3] = MONTH_NAMES[time.month_index][0];
  text[4] = MONTH_NAMES[time.month_index][1];
  text[5] = MONTH_NAMES[time.month_index][2];
  text[6] = ' ';
  put_two_digits(text + 7, time.years_since_1900 % 100);
  text[9] = ' ';
  text[10] = ' ';
  put_two_digits(text + 11, time.hours);
  text[13] = ':';
  put_two_digits(text + 14, time.minutes);
  text[16] = ':';
  put_two_digits(text + 17, time.seconds);
  text[19] = '\0';
  return true;
}
