// The run from start to end: banner, argument check, echo tag log,
// MAREA.DAT scan and exit status.
#ifndef VELORUND_RUN_RUN_H_
#define VELORUND_RUN_RUN_H_

#include <cstdio>

#include "common/file_system.h"
#include "run/report.h"

namespace velorund {

// Lowest run status: the exit status keeps only the low 8 bits, and -255
// arrives as 1, so a run with many unopenable bases never exits with 0.
constexpr int LOWEST_RUN_STATUS = -255;

// The name MAREA.DAT is opened by, in the current directory.
constexpr const char* AREA_FILE_NAME = "marea.dat";

// Adds a repair result to the run status, stopping at LOWEST_RUN_STATUS.
int add_to_run_status(int status, int result);

// Runs the tool with its argument vector (options.h), opening every file
// through `files` (MAREA.DAT in the current directory) and writing its
// report to `report` (whose dry_run and list it sets from the options), or
// writes the --help or --version text. Returns the run status:
// 0 (also for --help and --version), -1 for a wrong command line or a log or
// MAREA.DAT that could not be opened, or minus the number of bases that
// could not be opened or failed, with one more for a MAREA.DAT that failed
// to read, down to LOWEST_RUN_STATUS.
int run_velorund(int argc, char** argv, FileSystem* files, Report* report);

// The whole program: run_velorund with its report to `out`, then
// close_report with `errors` for the line that says the report was lost.
// Returns the run status.
int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors);

}  // namespace velorund

#endif  // VELORUND_RUN_RUN_H_
