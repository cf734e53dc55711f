// The run from start to end: banner, argument check, echo tag log, the
// MAREA.DAT scan with the choice and repair of each area, and the run
// status.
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

// The name MAREA.DAT is opened by, in the current directory.
constexpr const char* AREA_FILE_NAME = "marea.dat";

// The run the command line `line` asks for (argv[0], the program's name,
// is `program`, or null), opening every file through `files` (MAREA.DAT in
// the current directory) and writing its report to `report`, or the
// --help or --version text. Returns the run status: 0 (also for --help and
// --version), -1 for a wrong command line or a log or MAREA.DAT that could
// not be opened, or -1 for each selected area that was not repaired whole
// (not opened or locked, damaged, failed) and one more for a MAREA.DAT not
// read to its end, down to LOWEST_RUN_STATUS.
int run_velorund(const CommandLine& line, const char* program, FileSystem* files, Report* report);

// The whole program: run_velorund on the argument vector with its report to
// `out` and, if the report could not be written, one more failure, said on
// `errors`. Returns the run status.
int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors);

}  // namespace velorund

#endif  // VELORUND_RUN_RUN_H_
