// velorund-write-floor: the least a first run of velorund has to write, as
// a yardstick for the benchmark (bench/bench.sh). It makes the same
// writes as the run, one 20-byte pwrite per changed text date at the same
// offset with the same bytes, and nothing else. Built on POSIX systems only.
//
//   velorund-write-floor plan PRISTINE RESULT LIST
//       walks the message chain of the Squish base PRISTINE and writes to
//       LIST every text date field that differs in RESULT (the same base as
//       it must be after the run), in chain order, with RESULT's bytes;
//       prints the number of fields. Not timed: it reads both bases.
//   velorund-write-floor apply LIST BASE
//       maps LIST into memory and writes each of its fields into BASE, one
//       positioned write each, in LIST's order; then closes BASE.
//
// LIST, 24 bytes per field, nothing before or after:
//   offset 0   u32 LE  file offset of the text date field
//   offset 4   20 B    the bytes to store there
//
// The walk reads, from a Squish base:
//   base header   offset 104  u32 LE  offset of the first frame (0: none)
//   frame         offset 0    u32 LE  frame signature 0xAFAE4453
//                 offset 4    u32 LE  offset of the next frame (0: last)
//                 offset 246  20 B    the message's text date field
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint64_t FIRST_FRAME_AT = 104;
constexpr uint32_t FRAME_SIGNATURE = 0xAFAE4453;
constexpr uint64_t NEXT_FRAME_AT = 4;
constexpr uint64_t TEXT_DATE_AT = 246;
constexpr size_t TEXT_DATE_SIZE = 20;
constexpr size_t RECORD_SIZE = 4 + TEXT_DATE_SIZE;
#ifdef MAP_POPULATE
constexpr int LIST_MAP_FLAGS = MAP_POPULATE;
#else
constexpr int LIST_MAP_FLAGS = 0;
#endif

int usage() {
  std::fprintf(stderr,
               "usage: velorund-write-floor plan PRISTINE RESULT LIST\n"
               "       velorund-write-floor apply LIST BASE\n");
  return 2;
}

int fail(const char* what) {
  std::fprintf(stderr, "velorund-write-floor: %s: %s\n", what, std::strerror(errno));
  return 1;
}

uint32_t get_le32(const uint8_t* at) {
  return static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
         static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
}

// Reads exactly `length` bytes at `offset`; false on an error or end of file.
bool read_exactly(int fd, uint64_t offset, uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pread(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Writes exactly `length` bytes at `offset`, in one call unless the system
// stores fewer bytes (as velorund's own positioned write does).
bool write_exactly(int fd, uint64_t offset, const uint8_t* buffer, size_t length) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(fd, buffer + done, length - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

int plan(const char* pristine_name, const char* result_name, const char* list_name) {
  int pristine = ::open(pristine_name, O_RDONLY);
  if (pristine < 0) return fail(pristine_name);
  int result = ::open(result_name, O_RDONLY);
  if (result < 0) return fail(result_name);
  struct stat info {};
  if (::fstat(pristine, &info) != 0) return fail(pristine_name);
  uint64_t file_size = static_cast<uint64_t>(info.st_size);

  uint8_t word[4];
  if (!read_exactly(pristine, FIRST_FRAME_AT, word, sizeof word)) return fail(pristine_name);
  uint64_t frame = get_le32(word);
  // A frame takes at least its headers, so a longer chain has a loop.
  uint64_t frames_left = file_size / (TEXT_DATE_AT + TEXT_DATE_SIZE);
  std::vector<uint8_t> list;
  while (frame != 0) {
    uint8_t head[TEXT_DATE_AT + TEXT_DATE_SIZE];
    uint8_t wanted[TEXT_DATE_SIZE];
    if (frames_left-- == 0 || !read_exactly(pristine, frame, head, sizeof head) ||
        get_le32(head) != FRAME_SIGNATURE) {
      std::fprintf(stderr, "velorund-write-floor: %s: broken chain at frame %llu\n", pristine_name,
                   static_cast<unsigned long long>(frame));
      return 1;
    }
    if (!read_exactly(result, frame + TEXT_DATE_AT, wanted, sizeof wanted)) {
      return fail(result_name);
    }
    if (std::memcmp(head + TEXT_DATE_AT, wanted, TEXT_DATE_SIZE) != 0) {
      uint32_t at = static_cast<uint32_t>(frame + TEXT_DATE_AT);
      uint8_t record[RECORD_SIZE] = {static_cast<uint8_t>(at), static_cast<uint8_t>(at >> 8),
                                     static_cast<uint8_t>(at >> 16),
                                     static_cast<uint8_t>(at >> 24)};
      std::memcpy(record + 4, wanted, TEXT_DATE_SIZE);
      list.insert(list.end(), record, record + RECORD_SIZE);
    }
    frame = get_le32(head + NEXT_FRAME_AT);
  }
  ::close(pristine);
  ::close(result);

  std::FILE* out = std::fopen(list_name, "wb");
  if (out == nullptr) return fail(list_name);
  bool ok = std::fwrite(list.data(), 1, list.size(), out) == list.size();
  if (std::fclose(out) != 0 || !ok) return fail(list_name);
  std::printf("%zu\n", list.size() / RECORD_SIZE);
  return 0;
}

int apply(const char* list_name, const char* base_name) {
  int list_fd = ::open(list_name, O_RDONLY);
  if (list_fd < 0) return fail(list_name);
  struct stat info {};
  if (::fstat(list_fd, &info) != 0) return fail(list_name);
  size_t size = static_cast<size_t>(info.st_size);
  if (size % RECORD_SIZE != 0) {
    std::fprintf(stderr, "velorund-write-floor: %s: not a list of fields\n", list_name);
    return 1;
  }
  // Mapped with its pages in place (the list was just written, so they are
  // cached): about a tenth of a millisecond for 30,000 fields, where a read
  // into a fresh buffer takes most of a millisecond.
  const uint8_t* list = nullptr;
  if (size > 0) {
    void* mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | LIST_MAP_FLAGS, list_fd, 0);
    if (mapped == MAP_FAILED) return fail(list_name);
    list = static_cast<const uint8_t*>(mapped);
  }
  ::close(list_fd);

  // As velorund opens a base: an existing file, for reading and updating.
  int base = ::open(base_name, O_RDWR);
  if (base < 0) return fail(base_name);
  for (size_t at = 0; at < size; at += RECORD_SIZE) {
    if (!write_exactly(base, get_le32(&list[at]), &list[at + 4], TEXT_DATE_SIZE)) {
      return fail(base_name);
    }
  }
  if (::close(base) != 0) return fail(base_name);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "plan") == 0) return plan(argv[2], argv[3], argv[4]);
  if (argc == 4 && std::strcmp(argv[1], "apply") == 0) return apply(argv[2], argv[3]);
  return usage();
}
