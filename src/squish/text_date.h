// Packed MS-DOS date and time, and the FTS-0001 text date made from it.
//
// Packed value (unsigned 32 bits; the date word is the low half):
//   bits  0-4   day of the month      bits 16-20  seconds / 2
//   bits  5-8   month, 1 = January    bits 21-26  minutes
//   bits  9-15  years since 1980      bits 27-31  hours
//
// Text date (20 bytes): "DD Mon YY  HH:MM:SS" and a NUL, for example
// "01 Jan 00  12:34:56". The year has two digits: (years since 1980 + 80)
// modulo 100.
#ifndef VELORUND_SQUISH_TEXT_DATE_H_
#define VELORUND_SQUISH_TEXT_DATE_H_

#include <cstddef>
#include <cstdint>

namespace velorund {

constexpr size_t TEXT_DATE_SIZE = 20;

// An FTS-0001 text date: 19 characters and a terminating NUL.
struct TextDate {
  char bytes[TEXT_DATE_SIZE];
};

// Formats `packed` as a text date into *out. Returns false, leaving *out
// unspecified, when the month field (0 or 13 to 15) names no month.
bool format_text_date(uint32_t packed, TextDate* out);

// The days of month `month` (1 = January, to 12) of `year`, leap years
// by the Gregorian rule.
unsigned days_in_month(unsigned year, unsigned month);

// True when the 20 bytes at `stored` name the moment `packed` names, in one
// of the two forms FTS-0001 allows, 19 characters and a NUL:
//   "DD Mon YY  HH:MM:SS"  as format_text_date makes it, but for seconds
//                          that may be one more than the packed ones (a
//                          packed time holds even seconds only);
//   "Www DD Mon YY HH:MM"  the day padded with a blank ("Sun  4 Sep 22
//                          08:00"), the weekday that the packed date falls
//                          on in its own century, and no seconds.
// `fresh` is format_text_date's text for `packed`. A date that is no day
// of the calendar has no weekday, so only the first form agrees with it.
bool text_date_agrees(const uint8_t* stored, uint32_t packed, const TextDate& fresh);

}  // namespace velorund

#endif  // VELORUND_SQUISH_TEXT_DATE_H_
