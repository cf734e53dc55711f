#include <windows.h>

#include "squish/data_file.h"

namespace velorund {

namespace {

// The most bytes one ReadFile or WriteFile call is asked for.
constexpr size_t MAX_CALL_SIZE = 1u << 30;

// An OVERLAPPED that positions a synchronous ReadFile or WriteFile call at
// the 64-bit `offset`.
OVERLAPPED at_offset(uint64_t offset) {
  OVERLAPPED position = {};
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// A data file through Win32 positioned reads and writes on a handle opened
// without buffering of its own: one call per operation, binary, no text
// translation (the walk keeps its own window).
class WindowsDataFile : public DataFile {
 public:
  explicit WindowsDataFile(HANDLE handle) : handle_(handle) {}
  ~WindowsDataFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  WindowsDataFile(const WindowsDataFile&) = delete;
  WindowsDataFile& operator=(const WindowsDataFile&) = delete;

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    *got = 0;
    while (*got < length) {
      size_t want = length - *got < MAX_CALL_SIZE ? length - *got : MAX_CALL_SIZE;
      OVERLAPPED position = at_offset(offset + *got);
      DWORD n = 0;
      if (!ReadFile(handle_, buffer + *got, static_cast<DWORD>(want), &n, &position)) {
        if (GetLastError() == ERROR_HANDLE_EOF) break;  // at or past the end
        return IO_ERROR;
      }
      if (n == 0) break;  // end of file
      *got += n;
    }
    return IO_OK;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      size_t want = length - done < MAX_CALL_SIZE ? length - done : MAX_CALL_SIZE;
      OVERLAPPED position = at_offset(offset + done);
      DWORD n = 0;
      if (!WriteFile(handle_, buffer + done, static_cast<DWORD>(want), &n, &position) || n == 0) {
        return IO_ERROR;
      }
      done += n;
    }
    return IO_OK;
  }

  IoStatus close() override {
    BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? IO_OK : IO_ERROR;
  }

 private:
  HANDLE handle_;
};

}  // namespace

std::unique_ptr<DataFile> open_data_file(const char* name) {
  // Reading and updating an existing file: never created, never truncated.
  // Other programs may read and write it meanwhile, as the tool takes no
  // lock. Names are the system's own: case-insensitive, with '\', '/' and
  // drive letters; their bytes go to the system as they are (the ANSI
  // code page).
  HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<WindowsDataFile>(handle);
}

}  // namespace velorund
