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
// MAREA.DAT in the current directory, or prints the --help or --version
// text. Returns the exit status: 0, minus the number of bases that could
// not be opened, or -1 on a usage or input failure.
int run_velorund(int argc, char** argv, std::FILE* out);

// Flushes and closes `report`, the stream a run that ended with run status
// `status` wrote its report to. If a write to it, its flush or its close
// failed, prints "velorund: cannot write the report: REASON" (the system's
// text for the error) as one line on `errors` and returns `status` with one
// more failure added (add_to_run_status); otherwise returns `status`.
int close_report(std::FILE* report, std::FILE* errors, int status);

// The whole program: run_velorund with its report to `report`, then
// close_report. Returns the exit status.
int run_with_report(int argc, char** argv, std::FILE* report, std::FILE* errors);

}  // namespace velorund

#endif  // VELORUND_RUN_RUN_H_
