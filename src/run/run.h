// The run from start to end: banner, argument check, echo tag log,
// MAREA.DAT scan and exit status.
#ifndef VELORUND_RUN_RUN_H_
#define VELORUND_RUN_RUN_H_

#include <cstdio>

namespace velorund {

// Lowest run status: the exit status keeps only the low 8 bits, and -255
// arrives as 1, so a run with many unopenable bases never exits with 0.
constexpr int LOWEST_RUN_STATUS = -255;

// Adds a repair result to the run status, stopping at LOWEST_RUN_STATUS.
int add_to_run_status(int status, int result);

// Runs the tool with its argument vector, reporting to `out`, with
// MAREA.DAT in the current directory. Returns the exit status: 0, minus the
// number of bases that could not be opened, or -1 on a usage or input
// failure.
int run_velorund(int argc, char** argv, std::FILE* out);

}  // namespace velorund

#endif  // VELORUND_RUN_RUN_H_
