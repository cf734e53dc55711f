// velorund-msg-floor: the least a run over a *.MSG area with nothing to
// update has to ask of the system, as a yardstick for the benchmark
// (bench/bench.sh). For each message it makes the calls any run must make
// to read the message's text date and packed date, and nothing else: open
// the file, read its 190-byte header in one call, close it. Built on POSIX
// systems only.
//
//   velorund-msg-floor DIR COUNT
//       DIR is the area's directory (velorund-gen msg-area writes it as
//       msgarea), holding the messages 1.MSG to COUNT.MSG; prints the
//       number of messages read. Fails, naming the message, on any call
//       that fails, or on a file shorter than the header.
//
// Each message is opened by its path, DIR/N.MSG, as a run names the files
// it found in the area's directory, for reading only; the names are made
// in place, in one buffer, so that nothing is allocated. The directory is not listed: the names
// come from COUNT, so its listing, which a run has to make to find the
// messages, costs the floor nothing.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t HEADER_SIZE = 190;

// Reports the call `call` that failed on `name`, with the system's reason.
int fail(const char* call, const char* name) {
  std::fprintf(stderr, "velorund-msg-floor: %s: cannot %s: %s\n", name, call, std::strerror(errno));
  return 1;
}

// Writes "N.MSG" and its NUL into `name`, which has room for them.
void make_name(unsigned long number, char* name) {
  char digits[24];
  size_t length = 0;
  do {
    digits[length++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  while (length > 0) *name++ = digits[--length];
  std::memcpy(name, ".MSG", 5);
}

int run(const char* dir_name, unsigned long count) {
  size_t dir_length = std::strlen(dir_name);
  if (dir_length > 4000) {
    errno = ENAMETOOLONG;
    return fail("open", dir_name);
  }
  char name[4096];
  std::memcpy(name, dir_name, dir_length + 1);
  name[dir_length] = '/';
  uint8_t header[HEADER_SIZE];
  for (unsigned long number = 1; number <= count; ++number) {
    make_name(number, name + dir_length + 1);
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return fail("open", name);
    ssize_t got;
    do {
      got = ::pread(fd, header, HEADER_SIZE, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail("read", name);
    if (static_cast<size_t>(got) != HEADER_SIZE) {
      std::fprintf(stderr, "velorund-msg-floor: %s: shorter than its %zu-byte header\n", name,
                   HEADER_SIZE);
      return 1;
    }
    if (::close(fd) != 0) return fail("close", name);
  }
  std::printf("%lu\n", count);
  return 0;
}

// The value of COUNT: a whole number from 1 on, else 0.
unsigned long parse_count(const char* text) {
  if (*text < '1' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0') return 0;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long count = argc == 3 ? parse_count(argv[2]) : 0;
  if (count == 0) {
    std::fprintf(stderr, "usage: velorund-msg-floor DIR COUNT (COUNT from 1)\n");
    return 2;
  }
  return run(argv[1], count);
}
