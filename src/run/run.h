// The run from start to end: banner, argument check, echo tag log, the
// MAREA.DAT scan with the choice and repair of each area (or, with
// --bases, the repair of each base named), and the run status.
#ifndef VELORUND_RUN_RUN_H_
#define VELORUND_RUN_RUN_H_

#include <cstdio>

#include "common/file_system.h"
#include "run/options.h"
#include "run/report.h"
#include "squish/repair.h"

namespace velorund {

// Lowest run status: the exit status keeps only the low 8 bits, and -255
// arrives as 1, so a run with many unopenable bases never exits with 0.
constexpr int LOWEST_RUN_STATUS = -255;

// The run status of `totals`: 0 when nothing failed, else -1 for each base
// failed, each base damaged and each failure of the run itself, down to
// LOWEST_RUN_STATUS.
int run_status(const RunTotals& totals);

// The name MAREA.DAT is opened by, in the current directory.
constexpr const char* AREA_FILE_NAME = "marea.dat";

// The whole program: the run the argument vector asks for (argv[0], the
// program's name, or none), every file opened through `files` (MAREA.DAT in
// the current directory; with --bases only the bases), with its report, or
// the --help or --version text, to `out`, and why a wrong command line is
// wrong to `errors`.
// Returns the run status of its totals (run_status): 0 (also for --help
// and --version), -1 for a wrong command line or a log or MAREA.DAT that
// could not be opened, or -1 for each selected base failed (not opened, not
// locked, its walk failed) or damaged, one more for a MAREA.DAT not read to
// its end and one more, said on `errors`, for a report that could not be
// written.
int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors);

}  // namespace velorund

#endif  // VELORUND_RUN_RUN_H_
