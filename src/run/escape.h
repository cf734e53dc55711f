// Names and fields as a person reads them, on a terminal or in the report:
// no byte of a damaged field or an odd name reaches either as it is.
#ifndef VELORUND_RUN_ESCAPE_H_
#define VELORUND_RUN_ESCAPE_H_

#include <cstddef>
#include <cstdint>

namespace velorund {

// Whether quotes are escaped too: the report puts its fields between
// double quotes, the status line its names between none.
enum QuoteEscape {
  QUOTES_AS_THEY_ARE,  // '"' and '\\' as they are
  QUOTES_ESCAPED,      // '"' and '\\' with a backslash before them
};

// Writes the bytes of `text` up to its first NUL, at most `size` of them,
// into `out` (`out_size` bytes, at least 1) as they are shown: bytes
// outside 0x20-0x7E as \xNN (capital hex digits), quotes as `quotes` says,
// the rest as they are; as many as fit whole with a NUL after them.
// Returns the length written. 4 * size + 1 bytes always hold all of it.
size_t escape_text(const uint8_t* text, size_t size, QuoteEscape quotes, char* out,
                   size_t out_size);

}  // namespace velorund

#endif  // VELORUND_RUN_ESCAPE_H_
