#include "msg/msg_format.h"

namespace velorund {

bool packed_date_names_moment(uint32_t packed) {
  if (packed == PACKED_1980_START) return false;
  unsigned day = packed & 0x1F;
  unsigned month = (packed >> 5) & 0x0F;
  unsigned year = ((packed >> 9) & 0x7F) + 1980;
  unsigned two_seconds = (packed >> 16) & 0x1F;
  unsigned minutes = (packed >> 21) & 0x3F;
  unsigned hours = (packed >> 27) & 0x1F;
  if (month < 1 || month > 12 || year < FIRST_PACKED_YEAR) return false;
  if (hours >= 24 || minutes >= 60 || two_seconds >= 30) return false;
  static const unsigned DAYS_IN_MONTH[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  unsigned days = DAYS_IN_MONTH[month - 1] + (month == 2 && leap ? 1 : 0);
  return day >= 1 && day <= days;
}

bool message_file_number(const char* name, uint64_t* number) {
  uint64_t value = 0;
  size_t digits = 0;
  while (name[digits] >= '0' && name[digits] <= '9') {
    if (digits == 10) return false;
    value = value * 10 + static_cast<uint64_t>(name[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  const char* extension = name + digits;
  auto is = [](char c, char upper) { return c == upper || c == upper + ('a' - 'A'); };
  if (extension[0] != '.' || !is(extension[1], 'M') || !is(extension[2], 'S') ||
      !is(extension[3], 'G') || extension[4] != '\0') {
    return false;
  }
  *number = value;
  return true;
}

}  // namespace velorund
