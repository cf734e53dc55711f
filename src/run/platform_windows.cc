#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "run/platform.h"

namespace velorund {

// Standard output in text mode: every "\n" of the report goes out as CR LF.
void prepare_report_stream(std::FILE* report) { _setmode(_fileno(report), _O_TEXT); }

// Windows has no file size limit of the user's to meet.
void prepare_process() {}

// Windows passes the whole 32-bit code on, so -1 would arrive as 0xFFFFFFFF,
// which `IF ERRORLEVEL 1` takes for success. Keep the low 8 bits, as a DOS
// program's errorlevel: 0, 255 for one failure, 256 - N for N, and 1 for 255
// or more (the run status stops at -255).
int process_exit_code(int status) { return status & 0xFF; }

namespace {

// The console handle behind `stream`, or INVALID_HANDLE_VALUE.
HANDLE handle_of(std::FILE* stream) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

}  // namespace

// A console, not merely a character device (NUL is one too).
bool is_terminal(std::FILE* stream) {
  DWORD mode = 0;
  return GetConsoleMode(handle_of(stream), &mode) != 0;
}

bool is_pipe(std::FILE* stream) { return GetFileType(handle_of(stream)) == FILE_TYPE_PIPE; }

size_t terminal_width(std::FILE* stream) {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle_of(stream), &info)) return 80;
  int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? static_cast<size_t>(columns) : 80;
}

// Windows gives each process handles enough for every base a run holds.
size_t open_files_allowed() { return 0; }

}  // namespace velorund
