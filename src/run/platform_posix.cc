#include "run/platform.h"

namespace velorund {

// Standard output is a byte stream; "\n" ends a line.
void prepare_report_stream(std::FILE* /*report*/) {}

// The system keeps the low 8 bits of the status: -1 arrives as 255, -2 as
// 254, and so on.
int process_exit_code(int status) { return status; }

}  // namespace velorund
