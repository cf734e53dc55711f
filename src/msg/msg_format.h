// The FTS-0001 stored message of a *.MSG area: one file per message,
// "N.MSG" (N decimal, 1 to 10 digits, the extension in any letter case),
// in the area's directory. Little-endian; the header is the file's first
// 190 bytes, the text follows.
//
//   offset size
//     0    36  from name, NUL-terminated
//    36    36  to name
//    72    72  subject
//   144    20  text date, "DD Mon YY  HH:MM:SS" and a NUL
//   164     2  times read
//   166    10  destination node, origin node, cost, origin net,
//              destination net
//   176     4  date written: packed MS-DOS date word, then time word (the
//              common form; in FTS-0001's own these bytes and the next
//              four are destination zone, origin zone, destination point
//              and origin point)
//   180     4  date arrived, in the same two forms
//   184     2  reply to
//   186     2  attributes; 0x0100 is Local
//   188     2  next reply
//
// Because bytes 176-179 are a date in one form only, and some writers
// leave them zero, a packed date is used only where it names a moment
// (packed_date_names_moment).
#ifndef VELORUND_MSG_MSG_FORMAT_H_
#define VELORUND_MSG_MSG_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace velorund {

constexpr size_t MSG_HEADER_SIZE = 190;
constexpr size_t MSG_TEXT_DATE_FIELD = 144;
constexpr size_t MSG_DATE_WRITTEN_FIELD = 176;
constexpr size_t MSG_ATTRIBUTES_FIELD = 186;
constexpr uint32_t MSG_ATTRIBUTE_LOCAL = 0x0100;

// The longest name of a message file: 10 digits and ".MSG".
constexpr size_t MSG_NAME_MOST = 14;

// The first year a packed date may name: an older one is read as none. So
// is 1 Jan 1980 00:00:00 (0x00000021), what a tosser stores as the date
// written when it could not read a text date.
constexpr unsigned FIRST_PACKED_YEAR = 1987;

// True when `packed` (the date word its low half) names a moment: a month
// of 1 to 12, a day that month has, hours below 24, minutes below 60, a
// two-second count below 30, and a year from FIRST_PACKED_YEAR on.
bool packed_date_names_moment(uint32_t packed);

// True when `name` is a message file's, "N.MSG" with N of 1 to 10 decimal
// digits and the extension in any letter case; sets *number to N.
bool message_file_number(const char* name, uint64_t* number);

// True when `path` names a message file ("....MSG", any case) rather than a
// Squish data file: how an undo file's base is told to be one.
bool is_message_file_path(const char* path);

}  // namespace velorund

#endif  // VELORUND_MSG_MSG_FORMAT_H_
