// velorund-syscall-floor: the least a run over many small bases has to ask
// of the system, as a yardstick for the benchmark (bench/bench.sh). For
// each base it makes the calls a run makes on a base it takes for itself,
// and nothing else: open it for reading and updating, lock its first byte
// for writing, read it in one call, unlock it, close it. Built on POSIX
// systems only.
//
//   velorund-syscall-floor LIST
//       LIST names the bases, one a line, relative to the current
//       directory (velorund-gen areas --messages writes it as bases.list);
//       prints the number of bases read. Fails, naming the base, on any
//       call that fails: a base that cannot be opened, locked (another
//       program holds it), read or closed, or that fills the buffer (so
//       that one read did not take all of it).
//
// The lock is an exclusive byte-range lock on byte 0, length 1, taken with
// fcntl: F_OFD_SETLK (a lock owned by the open file, not the process)
// where the system has it, else F_SETLK; released with F_UNLCK before the
// close. The list is mapped with its pages in place and its line ends
// turned into NULs, so that the names cost no call of their own.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

#ifdef F_OFD_SETLK
constexpr int SET_LOCK = F_OFD_SETLK;
#else
constexpr int SET_LOCK = F_SETLK;
#endif
#ifdef MAP_POPULATE
constexpr int LIST_MAP_FLAGS = MAP_POPULATE;
#else
constexpr int LIST_MAP_FLAGS = 0;
#endif

// As large as velorund's read window, so that a base it reads in one call
// is read here in one call too.
constexpr size_t BUFFER_SIZE = 256 * 1024;
alignas(4096) uint8_t buffer[BUFFER_SIZE];

// Reports the call `call` that failed on `name`, with the system's reason.
int fail(const char* call, const char* name) {
  std::fprintf(stderr, "velorund-syscall-floor: %s: cannot %s: %s\n", name, call,
               std::strerror(errno));
  return 1;
}

// Sets the lock of type `type` (F_WRLCK or F_UNLCK) on byte 0 of `fd`.
bool set_lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int result;
  do {
    result = ::fcntl(fd, SET_LOCK, &lock);
  } while (result != 0 && errno == EINTR);
  return result == 0;
}

int run(const char* list_name) {
  int list_fd = ::open(list_name, O_RDONLY | O_CLOEXEC);
  if (list_fd < 0) return fail("open", list_name);
  struct stat info {};
  if (::fstat(list_fd, &info) != 0) return fail("stat", list_name);
  size_t size = static_cast<size_t>(info.st_size);
  if (size == 0) {
    std::fprintf(stderr, "velorund-syscall-floor: %s: names no base\n", list_name);
    return 1;
  }
  // A private copy, as the line ends become the names' NULs.
  void* mapped =
      ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | LIST_MAP_FLAGS, list_fd, 0);
  if (mapped == MAP_FAILED) return fail("map", list_name);
  ::close(list_fd);
  char* list = static_cast<char*>(mapped);
  if (list[size - 1] != '\n') {
    std::fprintf(stderr, "velorund-syscall-floor: %s: its last line has no end\n", list_name);
    return 1;
  }

  unsigned long bases = 0;
  for (char* name = list; name < list + size; ++bases) {
    char* end =
        static_cast<char*>(std::memchr(name, '\n', static_cast<size_t>(list + size - name)));
    *end = '\0';
    // As velorund opens a base: an existing file, for reading and updating.
    int fd = ::open(name, O_RDWR | O_CLOEXEC);
    if (fd < 0) return fail("open", name);
    if (!set_lock(fd, F_WRLCK)) return fail("lock", name);
    ssize_t got;
    do {
      got = ::pread(fd, buffer, BUFFER_SIZE, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return fail("read", name);
    if (static_cast<size_t>(got) == BUFFER_SIZE) {
      std::fprintf(stderr, "velorund-syscall-floor: %s: fills the %zu-byte buffer\n", name,
                   BUFFER_SIZE);
      return 1;
    }
    if (!set_lock(fd, F_UNLCK)) return fail("unlock", name);
    if (::close(fd) != 0) return fail("close", name);
    name = end + 1;
  }
  std::printf("%lu\n", bases);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velorund-syscall-floor LIST\n");
    return 2;
  }
  return run(argv[1]);
}
