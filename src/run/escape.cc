/*
 * Turns raw bytes into printable ASCII in one pass, settling each byte's shown width before
 * writing any of it, so that no escape is cut in half.
 */
#include "run/escape.h"

namespace velorund {

size_t escape_text(const uint8_t* text, size_t size, QuoteEscape quotes, char* out,
                   size_t out_size) {
  static const char HEX[] = "0123456789ABCDEF";
  size_t length = 0;
  for (size_t i = 0; i < size && text[i] != 0; ++i) {
    uint8_t byte = text[i];
    bool quote = quotes == QUOTES_ESCAPED && (byte == '"' || byte == '\\');
    bool plain = byte >= 0x20 && byte <= 0x7E;
    size_t shown = quote ? 2 : plain ? 1 : 4;
    // Equality stops too, as the NUL needs a byte: with out_size 5, "A" then 0x1B gives 1 + 4 >=
    // 5.
    if (length + shown >= out_size) break;
    if (quote) {
      out[length++] = '\\';
      out[length++] = static_cast<char>(byte);
    } else if (plain) {
      out[length++] = static_cast<char>(byte);
    } else {
      out[length++] = '\\';
      out[length++] = 'x';
      out[length++] = HEX[byte >> 4];
      out[length++] = HEX[byte & 0x0F];
    }
  }
  out[length] = '\0';
  return length;
}

}  // namespace velorund
