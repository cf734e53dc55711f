/*
 * Decides by bit fields and characters alone, without touching a file, whether a packed date is
 * usable and whether a name or path is a message file's.
 */
#include "msg/msg_format.h"

#include <cstring>

#include "common/ascii.h"
#include "squish/text_date.h"

namespace velorund {

namespace {

// True when the four bytes at `at` are ".MSG" in any letter case.
bool message_extension(const char* at) {
  return at[0] == '.' && fold_ascii(at[1]) == 'm' && fold_ascii(at[2]) == 's' &&
         fold_ascii(at[3]) == 'g';
}

}  // namespace

// For example 0x43C25D90 splits into day 16, month 12, year 46 + 1980 = 2026, 8 hours, 30 minutes
// and a count of 2, that is 4 seconds.
bool packed_date_names_moment(uint32_t packed) {
  unsigned day = packed & 0x1F;
  unsigned month = (packed >> 5) & 0x0F;
  unsigned year = ((packed >> 9) & 0x7F) + 1980;
  unsigned two_seconds = (packed >> 16) & 0x1F;
  unsigned minutes = (packed >> 21) & 0x3F;
  unsigned hours = (packed >> 27) & 0x1F;
  if (month < 1 || month > 12 || year < FIRST_PACKED_YEAR) return false;
  if (hours >= 24 || minutes >= 60 || two_seconds >= 30) return false;
  return day >= 1 && day <= days_in_month(year, month);
}

bool message_file_number(const char* name, uint64_t* number) {
  uint64_t value = 0;
  size_t digits = 0;
  while (name[digits] >= '0' && name[digits] <= '9') {
    // An eleventh digit is refused before it is added; ten digits reach 9999999999, which needs
    // more than 32 bits.
    if (digits == 10) return false;
    value = value * 10 + static_cast<uint64_t>(name[digits] - '0');
    ++digits;
  }
  if (digits == 0) return false;
  const char* extension = name + digits;
  // The length is tested first, so the four bytes compared all lie within the string.
  if (std::strlen(extension) != 4 || !message_extension(extension)) return false;
  *number = value;
  return true;
}

bool is_message_file_path(const char* path) {
  size_t length = std::strlen(path);
  return length >= 4 && message_extension(path + length - 4);
}

}  // namespace velorund
