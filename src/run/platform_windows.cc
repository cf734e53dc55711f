#include <fcntl.h>
#include <io.h>

#include "run/platform.h"

namespace velorund {

// Standard output in text mode: every "\n" of the report goes out as CR LF.
void prepare_report_stream(std::FILE* report) { _setmode(_fileno(report), _O_TEXT); }

// Windows passes the whole 32-bit code on, so -1 would arrive as 0xFFFFFFFF,
// which `IF ERRORLEVEL 1` takes for success. Keep the low 8 bits, as a DOS
// program's errorlevel: 0, 255 for one failure, 256 - N for N, and 1 for 255
// or more (the run status stops at -255).
int process_exit_code(int status) { return status & 0xFF; }

}  // namespace velorund
