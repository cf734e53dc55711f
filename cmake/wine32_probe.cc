// Started under 32-bit wine when a 32-bit Windows build is configured: the
// line and the exit status 0 show that this machine runs 32-bit programs.
#include <cstdio>

int main() {
  std::puts("velorund 32-bit probe started");
  return 0;
}
