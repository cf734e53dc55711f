// The Windows file system: CreateFileA, positioned ReadFile and WriteFile
// on a handle, FlushFileBuffers, the base lock as a byte-range lock, and
// directories listed through FindFirstFileExW and FindNextFileW.
#include <windows.h>
// After windows.h:
#include <aclapi.h>

#include <cstdio>
#include <cwchar>
#include <memory>
#include <string>

#include "common/file_system.h"

namespace velorund {

namespace {

// The system's message text for the error `code`, on one line.
void windows_reason(DWORD code, FailureReason* reason) {
  char text[REASON_SIZE * 2] = {};
  DWORD length =
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                     MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), text, sizeof text, nullptr);
  if (length == 0) {
    std::snprintf(text, sizeof text, "system error %lu", static_cast<unsigned long>(code));
  }
  set_reason(reason, text);
}

// A status of `code` at `offset` for the system's error `error`.
Status failed(StatusCode code, DWORD error, uint64_t offset = 0) {
  Status status = status_of(code, nullptr, offset);
  windows_reason(error, &status.reason);
  return status;
}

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

// A file through Win32 positioned reads and writes on a handle opened
// without buffering of its own: one call per operation, binary, no text
// translation (the readers keep their own buffers).
class WindowsFile : public File {
 public:
  explicit WindowsFile(HANDLE handle) : handle_(handle) {}
  ~WindowsFile() override {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  WindowsFile(const WindowsFile&) = delete;
  WindowsFile& operator=(const WindowsFile&) = delete;

  Status read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    *got = 0;
    while (*got < length) {
      size_t want = length - *got < MAX_CALL_SIZE ? length - *got : MAX_CALL_SIZE;
      OVERLAPPED position = at_offset(offset + *got);
      DWORD n = 0;
      if (!ReadFile(handle_, buffer + *got, static_cast<DWORD>(want), &n, &position)) {
        DWORD error = GetLastError();
        if (error == ERROR_HANDLE_EOF) break;  // at or past the end
        return failed(StatusCode::READ_FAILED, error, offset);
      }
      if (n == 0) break;  // end of file
      *got += n;
    }
    return Status{};
  }

  Status write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    size_t done = 0;
    while (done < length) {
      size_t want = length - done < MAX_CALL_SIZE ? length - done : MAX_CALL_SIZE;
      OVERLAPPED position = at_offset(offset + done);
      DWORD n = 0;
      SetLastError(ERROR_SUCCESS);
      if (!WriteFile(handle_, buffer + done, static_cast<DWORD>(want), &n, &position) || n == 0) {
        DWORD error =
            n == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
        return failed(StatusCode::WRITE_FAILED, error, offset);
      }
      done += n;
    }
    return Status{};
  }

  // The base lock is a byte-range lock, as other Squish programs take it.
  // Such a lock is mandatory: an exclusive one bars other handles from
  // reading the byte too, so a reader takes a shared one, which keeps
  // writers out and lets other readers in.
  Status try_lock(LockKind kind) override {
    OVERLAPPED position = at_offset(0);
    DWORD flags =
        LOCKFILE_FAIL_IMMEDIATELY | (kind == LOCK_FOR_UPDATE ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    if (LockFileEx(handle_, flags, 0, 1, 0, &position)) {
      locked_ = true;
      return Status{};
    }
    DWORD error = GetLastError();
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING) {
      return status_of(StatusCode::LOCK_HELD, nullptr);
    }
    return failed(StatusCode::LOCK_REFUSED, error);
  }

  Status unlock() override {
    if (!locked_) return Status{};
    OVERLAPPED position = at_offset(0);
    if (!UnlockFileEx(handle_, 0, 1, 0, &position)) {
      return failed(StatusCode::UNLOCK_FAILED, GetLastError());
    }
    locked_ = false;
    return Status{};
  }

  Status size(uint64_t* size) override {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handle_, &length)) return failed(StatusCode::LENGTH_FAILED, GetLastError());
    *size = static_cast<uint64_t>(length.QuadPart);
    return Status{};
  }

  Status identify(FileIdentity* identity) override {
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(handle_, &information)) {
      return failed(StatusCode::IDENTIFY_FAILED, GetLastError());
    }
    identity->volume = information.dwVolumeSerialNumber;
    identity->index =
        (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return Status{};
  }

  // Writes the file's data and its length (its metadata) to the disk.
  Status sync() override {
    if (FlushFileBuffers(handle_)) return Status{};
    return failed(StatusCode::SYNC_FAILED, GetLastError());
  }

  Status close() override {
    BOOL closed = CloseHandle(handle_);
    DWORD error = closed ? ERROR_SUCCESS : GetLastError();
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? Status{} : failed(StatusCode::CLOSE_FAILED, error);
  }

 private:
  HANDLE handle_;
  bool locked_ = false;
};

// ERROR_SUCCESS if this process may open the file on `handle` for writing
// as well, else the error such an open would give: the read-only
// attribute, a volume mounted read-only, then, for a file on a local
// volume, the file's access control list checked against the process's
// token. A file on another machine's share carries that machine's account
// ids, which the token may not hold: there the server decides, and the run
// finds out; so it does where the system cannot make the check. `handle`
// was opened for reading, which lets its security descriptor be read.
DWORD write_access_error(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION information;
  if (GetFileInformationByHandle(handle, &information) &&
      (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return ERROR_ACCESS_DENIED;
  }
  DWORD volume_flags = 0;
  if (GetVolumeInformationByHandleW(handle, nullptr, 0, nullptr, nullptr, &volume_flags, nullptr,
                                    0) &&
      (volume_flags & FILE_READ_ONLY_VOLUME) != 0) {
    return ERROR_WRITE_PROTECT;
  }
  FILE_REMOTE_PROTOCOL_INFO remote = {};
  if (GetFileInformationByHandleEx(handle, FileRemoteProtocolInfo, &remote, sizeof remote)) {
    return ERROR_SUCCESS;
  }
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(
          handle, SE_FILE_OBJECT,
          OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
          nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return ERROR_SUCCESS;
  }
  DWORD error = ERROR_SUCCESS;
  HANDLE token = nullptr;
  HANDLE impersonation = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &token) &&
      DuplicateToken(token, SecurityImpersonation, &impersonation)) {
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    DWORD wanted = GENERIC_READ | GENERIC_WRITE;
    MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges = {};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = TRUE;
    if (AccessCheck(descriptor, impersonation, wanted, &mapping, &privileges, &privileges_size,
                    &granted, &allowed) &&
        !allowed) {
      error = ERROR_ACCESS_DENIED;
    }
  }
  if (impersonation != nullptr) CloseHandle(impersonation);
  if (token != nullptr) CloseHandle(token);
  LocalFree(descriptor);
  return error;
}

// `text` in the ANSI code page as UTF-16, the way the system itself turns
// the names given to CreateFileA; empty when it cannot be turned.
std::wstring wide(const std::string& text) {
  if (text.empty()) return std::wstring();
  int size = static_cast<int>(text.size());
  int length = MultiByteToWideChar(CP_ACP, 0, text.data(), size, nullptr, 0);
  if (length <= 0) return std::wstring();
  std::wstring converted(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.data(), size, converted.data(), length);
  return converted;
}

// Sets *out to the UTF-16 `text` in the ANSI code page, the bytes that
// name the same file to CreateFileA, without a best-fit
// character or a default one in place of any it lacks: false when it
// needs either.
bool narrow_exactly(const wchar_t* text, std::string* out) {
  BOOL defaulted = FALSE;
  int length =
      WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, nullptr, 0, nullptr, &defaulted);
  if (length <= 1 || defaulted) return false;
  out->assign(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text, -1, out->data(), length, nullptr,
                      &defaulted);
  out->pop_back();  // the NUL
  return !defaulted;
}

// True when `c` separates the components of a name.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// `name` without the '/' or '\' at its end, any number of them; a name of
// separators alone keeps its first, the root, and a drive's root ("C:\")
// keeps its separator, without which it names the drive's current
// directory.
std::string without_trailing_separators(const char* name) {
  std::string path = name;
  while (path.size() > 1 && is_separator(path.back())) {
    if (path.size() == 3 && path[1] == ':') break;
    path.pop_back();
  }
  return path;
}

// A directory read through FindNextFileW, one entry at a time: the system
// keeps its own buffer of the directory, and this only the entry in hand.
class WindowsListing final : public DirectoryListing {
 public:
  // `first` is the entry FindFirstFileExW found on `find`.
  WindowsListing(HANDLE find, const WIN32_FIND_DATAW& first) : find_(find), entry_(first) {}
  ~WindowsListing() override {
    if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
  }
  WindowsListing(const WindowsListing&) = delete;
  WindowsListing& operator=(const WindowsListing&) = delete;

  Status next(std::string* name, bool* more) override {
    *more = false;
    while (find_ != INVALID_HANDLE_VALUE) {
      if (!in_hand_ && !FindNextFileW(find_, &entry_)) {
        DWORD error = GetLastError();
        if (error != ERROR_NO_MORE_FILES) end_ = failed(StatusCode::READ_FAILED, error);
        FindClose(find_);
        find_ = INVALID_HANDLE_VALUE;
        break;
      }
      in_hand_ = false;
      if (std::wcscmp(entry_.cFileName, L".") == 0 || std::wcscmp(entry_.cFileName, L"..") == 0) {
        continue;
      }
      // A name the ANSI code page cannot hold exactly would reach another
      // file, or none: it is passed over.
      if (!narrow_exactly(entry_.cFileName, name)) continue;
      *more = true;
      return Status{};
    }
    return end_;
  }

 private:
  HANDLE find_;
  WIN32_FIND_DATAW entry_;
  bool in_hand_ = true;  // entry_ was found and not yet handed out
  Status end_;           // what every call says once the directory is read or failed
};

}  // namespace

Status SystemFileSystem::open(const char* name, OpenMode mode, NameLookup /*lookup*/,
                              std::unique_ptr<File>* file) {
  file->reset();
  // An existing file only: never created, never truncated. Other programs
  // may open it meanwhile; the base lock (try_lock) keeps writers apart. Names are
  // the system's own: case-insensitive, with '\', '/' and drive letters, so
  // no lookup of ours is needed; their bytes go to the system as they are
  // (the ANSI code page). A directory does not open this way.
  DWORD access = mode == OPEN_UPDATE ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
  HANDLE handle = CreateFileA(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD error = handle == INVALID_HANDLE_VALUE ? GetLastError() : ERROR_SUCCESS;
  if (error == ERROR_SUCCESS && mode == OPEN_READ_IF_WRITABLE) {
    error = write_access_error(handle);
    if (error != ERROR_SUCCESS) CloseHandle(handle);
  }
  if (error != ERROR_SUCCESS) return failed(StatusCode::NOT_OPENED, error);
  *file = std::make_unique<WindowsFile>(handle);
  return Status{};
}

Status SystemFileSystem::create(const char* name, std::unique_ptr<File>* file) {
  file->reset();
  // CREATE_NEW fails on anything at the name; FILE_FLAG_OPEN_REPARSE_POINT
  // keeps a symbolic link there from being followed to make its target.
  HANDLE handle =
      CreateFileA(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed(StatusCode::NOT_OPENED, GetLastError());
  *file = std::make_unique<WindowsFile>(handle);
  return Status{};
}

// Names are the system's own, matched without regard to case already, so
// the lookup changes nothing. A name that reaches a file is no directory.
Status SystemFileSystem::list_directory(const char* name, NameLookup /*lookup*/,
                                        std::unique_ptr<DirectoryListing>* listing,
                                        std::string* found) {
  listing->reset();
  found->clear();
  std::string path = without_trailing_separators(name);
  std::wstring directory = wide(path);
  DWORD attributes = GetFileAttributesW(directory.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return failed(StatusCode::NOT_OPENED, GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return status_of(StatusCode::NOT_OPENED, "Not a directory");
  }
  std::wstring pattern = directory;
  if (pattern.empty() || (pattern.back() != L'\\' && pattern.back() != L'/')) pattern += L'\\';
  pattern += L'*';
  WIN32_FIND_DATAW first = {};
  HANDLE find =
      FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &first, FindExSearchNameMatch, nullptr, 0);
  if (find == INVALID_HANDLE_VALUE) {
    // A drive's root holds no "." or "..": empty, it has no entry at all.
    DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) return failed(StatusCode::NOT_OPENED, error);
    *listing = std::make_unique<WindowsListing>(INVALID_HANDLE_VALUE, first);
  } else {
    *listing = std::make_unique<WindowsListing>(find, first);
  }
  *found = path;
  return Status{};
}

// Nothing to do: NTFS journals its directory entries itself, and the
// system offers no way to flush a directory's entry apart from the file's
// own FlushFileBuffers, which writes the file's metadata with its data.
Status SystemFileSystem::sync_directory(const char* /*name*/) { return Status{}; }

// The volume's serial number and the file index of what the name reaches,
// through a handle that asks for no access (so another program's sharing
// does not refuse it) and opens a directory too.
Status SystemFileSystem::identify(const char* name, FileIdentity* identity) {
  HANDLE handle = CreateFileA(name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return failed(StatusCode::IDENTIFY_FAILED, GetLastError());
  BY_HANDLE_FILE_INFORMATION information = {};
  BOOL known = GetFileInformationByHandle(handle, &information);
  DWORD error = known ? ERROR_SUCCESS : GetLastError();
  CloseHandle(handle);
  if (!known) return failed(StatusCode::IDENTIFY_FAILED, error);
  identity->volume = information.dwVolumeSerialNumber;
  identity->index =
      (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
  return Status{};
}

// The file opened for reading as open opens it (shared, binary; a
// directory does not open), one positioned read and the close.
Status SystemFileSystem::read_head(const char* name, uint8_t* buffer, size_t length, size_t* got) {
  return FileSystem::read_head(name, buffer, length, got);
}

// Windows cannot tell a cached file from another without reading it:
// every file counts as cold.
CacheState SystemFileSystem::read_ahead(const char* name) {
  HANDLE handle =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return CACHE_COLD;
  static thread_local uint8_t buffer[READ_AHEAD_SIZE];
  DWORD got = 0;
  ReadFile(handle, buffer, sizeof buffer, &got, nullptr);
  CloseHandle(handle);
  return CACHE_COLD;
}

std::string SystemFileSystem::current_directory() {
  char directory[MAX_PATH + 1] = {};
  DWORD length = GetCurrentDirectoryA(sizeof directory, directory);
  if (length == 0 || length >= sizeof directory) return "";
  return directory;
}

}  // namespace velorund
