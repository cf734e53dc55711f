// velorund-syscall-floor: the least a run over many small bases has to ask
// of the system, as a yardstick for the benchmark (bench/bench.sh). For
// each base it makes the calls a run makes on a base it takes for itself,
// and nothing else: open it for reading and updating, lock its first byte
// for writing, read it in one call, unlock it, close it. Built on POSIX
// systems only.
//
//   velorund-syscall-floor [--threads N] LIST
//       LIST names the bases, one a line, relative to the current
//       directory (velorund-gen areas --messages writes it as bases.list);
//       prints the number of bases read. Fails, naming the base, on any
//       call that fails: a base that cannot be opened, locked (another
//       program holds it), read or closed, or that fills the buffer (so
//       that one read did not take all of it).
//
//       --threads N (1 to 256, default 1) spreads the bases over N
//       threads: each takes the next base of the list not yet taken and
//       makes the same calls on it, with a buffer of its own, until the
//       list is done or a base fails; a failure is reported as with one
//       thread. So N requests to the system can wait at once, as they
//       may when the bases are not in the page cache. With one thread the
//       bases are taken in the list's order by the program's only thread,
//       and no call is made beyond those on the bases and the list.
//
// The lock is an exclusive byte-range lock on byte 0, length 1, taken with
// fcntl: F_OFD_SETLK (a lock owned by the open file, not the process)
// where the system has it, else F_SETLK; released with F_UNLCK before the
// close. With F_SETLK the threads' locks belong to the one process and do
// not exclude each other, which does not matter here: each base is taken
// by one thread only. The list is mapped with its pages in place and its
// line ends turned into NULs, so that the names cost no call of their own.
#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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
constexpr unsigned long MAX_THREADS = 256;

// One thread's buffer, page-aligned as velorund's window is.
struct alignas(4096) Buffer {
  uint8_t bytes[BUFFER_SIZE];
};

// What failed on a base: the call that failed and the system's reason, or
// (with no call) that the base filled the buffer.
struct Failure {
  const char* name = nullptr;  // nullptr: nothing failed
  const char* call = nullptr;
  int error = 0;
};

// Reports `failure` on standard error.
int report(const Failure& failure) {
  if (failure.call == nullptr) {
    std::fprintf(stderr, "velorund-syscall-floor: %s: fills the %zu-byte buffer\n", failure.name,
                 BUFFER_SIZE);
  } else {
    std::fprintf(stderr, "velorund-syscall-floor: %s: cannot %s: %s\n", failure.name, failure.call,
                 std::strerror(failure.error));
  }
  return 1;
}

// Reports the call `call` that failed on `name`, with the system's reason.
int fail(const char* call, const char* name) { return report({name, call, errno}); }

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

// Makes the floor's calls on the base `name`, reading it into `buffer`.
// Returns what failed; its name is nullptr when nothing did.
Failure visit(const char* name, Buffer& buffer) {
  // As velorund opens a base: an existing file, for reading and updating.
  int fd = ::open(name, O_RDWR | O_CLOEXEC);
  if (fd < 0) return {name, "open", errno};
  if (!set_lock(fd, F_WRLCK)) return {name, "lock", errno};
  ssize_t got;
  do {
    got = ::pread(fd, buffer.bytes, BUFFER_SIZE, 0);
  } while (got < 0 && errno == EINTR);
  if (got < 0) return {name, "read", errno};
  if (static_cast<size_t>(got) == BUFFER_SIZE) return {name, nullptr, 0};
  if (!set_lock(fd, F_UNLCK)) return {name, "unlock", errno};
  if (::close(fd) != 0) return {name, "close", errno};
  return {};
}

// The bases shared by the threads: each takes the next index of `next`
// until the list is done or `stop` is set by a thread whose base failed.
struct Shared {
  const char* const* names = nullptr;
  size_t count = 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> stop{false};
};

// One thread: its buffer, the bases it read and what failed, if anything.
struct Worker {
  Shared* shared;
  Buffer* buffer;
  unsigned long bases;
  Failure failure;
};

void* work(void* argument) {
  Worker& worker = *static_cast<Worker*>(argument);
  Shared& shared = *worker.shared;
  while (!shared.stop.load(std::memory_order_relaxed)) {
    size_t index = shared.next.fetch_add(1, std::memory_order_relaxed);
    if (index >= shared.count) break;
    worker.failure = visit(shared.names[index], *worker.buffer);
    if (worker.failure.name != nullptr) {
      shared.stop.store(true, std::memory_order_relaxed);
      break;
    }
    ++worker.bases;
  }
  return nullptr;
}

// The bases of `list`, `count` names each ended by a NUL, over `threads`
// threads. Allocates with the C library only, as the program with one
// thread needs nothing of the C++ runtime's and should not load it.
int run_threads(char* list, size_t count, unsigned long threads) {
  const char** names = static_cast<const char**>(std::malloc(count * sizeof(char*)));
  Worker* workers = static_cast<Worker*>(std::calloc(threads, sizeof(Worker)));
  pthread_t* ids = static_cast<pthread_t*>(std::calloc(threads, sizeof(pthread_t)));
  if (names == nullptr || workers == nullptr || ids == nullptr) return fail("allocate", "names");
  for (size_t i = 0; i < count; ++i, list += std::strlen(list) + 1) names[i] = list;
  Shared shared;
  shared.names = names;
  shared.count = count;
  unsigned long started = 0;
  int start_error = 0;
  for (; started < threads; ++started) {
    Worker& worker = workers[started];
    worker.shared = &shared;
    worker.buffer = static_cast<Buffer*>(std::aligned_alloc(alignof(Buffer), sizeof(Buffer)));
    start_error =
        worker.buffer == nullptr ? ENOMEM : ::pthread_create(&ids[started], nullptr, work, &worker);
    if (start_error != 0) {
      shared.stop.store(true);
      break;
    }
  }
  for (unsigned long i = 0; i < started; ++i) ::pthread_join(ids[i], nullptr);
  if (start_error != 0) {
    std::fprintf(stderr, "velorund-syscall-floor: cannot start thread %lu of %lu: %s\n",
                 started + 1, threads, std::strerror(start_error));
    return 1;
  }
  unsigned long bases = 0;
  for (unsigned long i = 0; i < threads; ++i) {
    if (workers[i].failure.name != nullptr) return report(workers[i].failure);
    bases += workers[i].bases;
  }
  std::printf("%lu\n", bases);
  return 0;
}

int run(const char* list_name, unsigned long threads) {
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

  if (threads > 1) {
    size_t count = 0;
    for (char* end = list; (end = static_cast<char*>(std::memchr(
                                end, '\n', static_cast<size_t>(list + size - end)))) != nullptr;
         ++count) {
      *end++ = '\0';
    }
    return run_threads(list, count, threads);
  }
  // One thread: each name is cut from the list as it is reached, and the
  // one buffer is static, so that nothing is allocated.
  static Buffer buffer;
  unsigned long bases = 0;
  for (char* name = list; name < list + size; ++bases) {
    char* end =
        static_cast<char*>(std::memchr(name, '\n', static_cast<size_t>(list + size - name)));
    *end = '\0';
    Failure failure = visit(name, buffer);
    if (failure.name != nullptr) return report(failure);
    name = end + 1;
  }
  std::printf("%lu\n", bases);
  return 0;
}

// The value of --threads: a whole number from 1 to MAX_THREADS, else 0.
unsigned long parse_threads(const char* text) {
  if (*text < '1' || *text > '9') return 0;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > MAX_THREADS) return 0;
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned long threads = 1;
  int list_at = 1;
  if (argc == 4 && std::strcmp(argv[1], "--threads") == 0) {
    threads = parse_threads(argv[2]);
    list_at = 3;
  }
  if (threads == 0 || argc != list_at + 1) {
    std::fprintf(stderr, "usage: velorund-syscall-floor [--threads N] LIST (N from 1 to %lu)\n",
                 MAX_THREADS);
    return 2;
  }
  return run(argv[list_at], threads);
}
