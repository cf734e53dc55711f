/*
 * Checks the packed-date rule and the file-name parser against tables of cases, each row run
 * through the function and compared with its expected answer. Rows mostly sit on either side of a
 * limit, so a bound moved by one fails a row that names itself in the output.
 */
#include "msg/msg_format.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "testing/builders.h"

namespace velorund {
namespace {

// The date word (low half) and the time word of a packed date, raw.
constexpr uint32_t packed(uint32_t date, uint32_t time) { return date | (time << 16); }

struct MomentCase {
  // Printed when the row fails, since the packed value alone is hard to read.
  const char* what;
  uint32_t value;
  bool moment;
};

// Rows built with packed() use 46 in the year bits, 1980 + 46 = 2026, and keep the other fields
// valid, so only the field named can cause a refusal. The zone rows fail on their month bits:
// 0x00020002 reads as day 2 of month 0. 1 Jan 1980 is well formed and fails on its year alone.
TEST(PackedDateNamesMoment, EachBoundOfTheRule) {
  const MomentCase cases[] = {
      {"a plain moment", pack_date(2026, 12, 16, 8, 30, 4), true},
      {"the first moment of 1987", pack_date(1987, 1, 1, 0, 0, 0), true},
      {"the last moment of 1986", pack_date(1986, 12, 31, 23, 59, 58), false},
      {"the last year a date word holds, 2107", pack_date(2107, 12, 31, 23, 59, 58), true},
      {"month 0", packed((46u << 9) | (0u << 5) | 1u, 0), false},
      {"month 13", packed((46u << 9) | (13u << 5) | 1u, 0), false},
      {"month 12", packed((46u << 9) | (12u << 5) | 1u, 0), true},
      {"day 0", packed((46u << 9) | (1u << 5) | 0u, 0), false},
      {"31 January", pack_date(2026, 1, 31, 0, 0, 0), true},
      {"31 April", pack_date(2026, 4, 31, 0, 0, 0), false},
      {"30 April", pack_date(2026, 4, 30, 0, 0, 0), true},
      {"29 February of a leap year", pack_date(2024, 2, 29, 0, 0, 0), true},
      {"29 February of another year", pack_date(2026, 2, 29, 0, 0, 0), false},
      {"29 February 2000", pack_date(2000, 2, 29, 0, 0, 0), true},
      {"hour 24", packed((46u << 9) | (1u << 5) | 1u, 24u << 11), false},
      {"hour 23", packed((46u << 9) | (1u << 5) | 1u, 23u << 11), true},
      {"minute 60", packed((46u << 9) | (1u << 5) | 1u, 60u << 5), false},
      {"minute 59", packed((46u << 9) | (1u << 5) | 1u, 59u << 5), true},
      {"two seconds 30", packed((46u << 9) | (1u << 5) | 1u, 30u), false},
      {"two seconds 29", packed((46u << 9) | (1u << 5) | 1u, 29u), true},
      {"zero", 0, false},
      {"1 Jan 1980 00:00:00, what a tosser stores for no date", 0x00000021, false},
      {"1 Jan 1980 00:00:02", 0x00010021, false},
      // FTS-0001's own form: destination zone 2, origin zone 2 (the
      // "month" of a zone below 32 is 0).
      {"zones 2 and 2", 0x00020002, false},
      {"zone 31", 0x0000001F, false},
      {"zone 1 to zone 1, points 0", 0x00010001, false},
  };
  for (const MomentCase& c : cases) {
    EXPECT_EQ(packed_date_names_moment(c.value), c.moment) << c.what;
  }
}

struct NameCase {
  const char* name;
  bool message;
  // Compared only in rows where `message` is true; the 0 in the others is not checked.
  uint64_t number;
};

// Leading zeros count towards the ten digits but not the value, so "007.MSG" gives 7. In "1a.MSG"
// and "1 .MSG" the digits stop early and leave five characters where exactly four are needed;
// "1.SQD" has the right length and fails on its letters.
TEST(MessageFileNumber, NamesOfMessageFilesAndOthers) {
  const NameCase cases[] = {
      {"1.MSG", true, 1},
      {"1.msg", true, 1},
      {"12.Msg", true, 12},
      {"0.MSG", true, 0},
      {"007.MSG", true, 7},
      {"9999999999.MSG", true, 9999999999ull},
      {"12345678901.MSG", false, 0},
      {".MSG", false, 0},
      {"MSG", false, 0},
      {"1.MS", false, 0},
      {"1.MSGX", false, 0},
      {"1.MSG.bak", false, 0},
      {"1a.MSG", false, 0},
      {"-1.MSG", false, 0},
      {" 1.MSG", false, 0},
      {"1 .MSG", false, 0},
      {"LASTREAD", false, 0},
      {"1.SQD", false, 0},
  };
  for (const NameCase& c : cases) {
    // A value no row expects, so a name accepted without setting the number fails, even where the
    // right answer is 0.
    uint64_t number = 12345;
    EXPECT_EQ(message_file_number(c.name, &number), c.message) << c.name;
    if (c.message) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
}

}  // namespace
}  // namespace velorund
