// A read-only standard-library stream over given bytes that fails when told
// to, for tests of the MAREA.DAT scan and the log reader: its reads return
// the bytes before `read_fails_at` and then an error, and its seeks fail
// once reading has gone past `seeks_fail_after`. Built on glibc's
// fopencookie; elsewhere open_failing_stream returns null and the tests
// that need it skip.
#ifndef VELORUND_TESTING_FAILING_STREAM_H_
#define VELORUND_TESTING_FAILING_STREAM_H_

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#if defined(__GLIBC__)
#include <sys/types.h>
#endif

namespace velorund {

struct FailingStream {
  std::string bytes;
  size_t read_fails_at = std::string::npos;
  size_t seeks_fail_after = std::string::npos;
  size_t position = 0;  // where the next read starts
};

#if defined(__GLIBC__)

namespace failing_stream_detail {

inline ssize_t read(void* cookie, char* buffer, size_t size) {
  auto* stream = static_cast<FailingStream*>(cookie);
  if (stream->position >= stream->read_fails_at) {
    errno = EIO;
    return -1;
  }
  size_t end =
      stream->bytes.size() < stream->read_fails_at ? stream->bytes.size() : stream->read_fails_at;
  size_t count = stream->position < end ? end - stream->position : 0;
  if (count > size) count = size;
  if (count > 0) std::memcpy(buffer, stream->bytes.data() + stream->position, count);
  stream->position += count;
  return static_cast<ssize_t>(count);
}

inline int seek(void* cookie, off64_t* offset, int whence) {
  auto* stream = static_cast<FailingStream*>(cookie);
  if (stream->seeks_fail_after != std::string::npos &&
      stream->position > stream->seeks_fail_after) {
    errno = EIO;
    return -1;
  }
  off64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off64_t>(stream->position);
  if (whence == SEEK_END) base = static_cast<off64_t>(stream->bytes.size());
  if (base + *offset < 0) {
    errno = EINVAL;
    return -1;
  }
  stream->position = static_cast<size_t>(base + *offset);
  *offset = base + *offset;
  return 0;
}

}  // namespace failing_stream_detail

// Opens `stream` (which must outlive the FILE) for reading from its start;
// null where the platform has no way to make such a stream.
inline std::FILE* open_failing_stream(FailingStream* stream) {
  cookie_io_functions_t functions = {failing_stream_detail::read, nullptr,
                                     failing_stream_detail::seek, nullptr};
  return fopencookie(stream, "rb", functions);
}

#else

inline std::FILE* open_failing_stream(FailingStream* /*stream*/) { return nullptr; }

#endif

}  // namespace velorund

#endif  // VELORUND_TESTING_FAILING_STREAM_H_
