// ASCII letter case, as DOS-era names and echo tags ignore it: only A-Z
// and a-z, whatever the locale; every other byte stays as it is.
#ifndef VELORUND_COMMON_ASCII_H_
#define VELORUND_COMMON_ASCII_H_

namespace velorund {

// `c` with an ASCII capital letter made small.
inline char fold_ascii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace velorund

#endif  // VELORUND_COMMON_ASCII_H_
