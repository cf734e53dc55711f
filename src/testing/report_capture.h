// A base's repair with its part of the report, and whole runs in process,
// as the program prints them, for tests that state the report's exact
// text.
#ifndef VELORUND_TESTING_REPORT_CAPTURE_H_
#define VELORUND_TESTING_REPORT_CAPTURE_H_

#include <cstdio>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "run/areas.h"
#include "run/report.h"
#include "run/run.h"
#include "squish/repair.h"
#include "testing/temp_stream.h"

namespace velorund {

// Repairs the base at `path` through `files` with a window of `window`
// bytes and prints its "Processing" line, its list if `list`, and its
// result to `out`, as a run (or with `dry_run`, a dry run) does. Returns
// repair_base's status.
inline int repair_and_print(const std::string& path, FileSystem* files, std::FILE* out,
                            size_t window = WALK_WINDOW_SIZE, bool dry_run = false,
                            bool list = false) {
  Report report = {out, nullptr, dry_run, list};
  ReportObserver observer(&report);
  report_processing(&report, data_file_name(path.c_str()).c_str());
  WalkResult result;
  int status = repair_base(path.c_str(), dry_run ? REPAIR_DRY_RUN : REPAIR_WRITE, files, &observer,
                           &result, window);
  report_base_result(&report, result);
  return status;
}

// As repair_and_print; returns the text and sets *status.
inline std::string repair_and_report(const std::string& path, FileSystem* files, int* status,
                                     size_t window = WALK_WINDOW_SIZE, bool dry_run = false,
                                     bool list = false) {
  TempStream out;
  *status = repair_and_print(path, files, out.get(), window, dry_run, list);
  return out.text();
}

// Scans the MAREA.DAT `area_file` against `list`, repairing through
// `files`, with the report to `out` as the program writes it.
inline ScanResult scan_and_print(File* area_file, const EchoTagList& list, FileSystem* files,
                                 std::FILE* out) {
  Report report = {out, nullptr, false, false};
  ReportObserver observer(&report);
  return scan_areas(area_file, list, REPAIR_WRITE, files, &observer);
}

// What a run in process printed and returned.
struct InProcessRun {
  std::string out;
  int status;
};

// Runs velorund in process with the argument vector `args` (argv[0]
// first) on `files`.
inline InProcessRun run_in_process(FileSystem* files, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  TempStream out;
  Report report = {out.get(), nullptr, false, false};
  int status = run_velorund(static_cast<int>(args.size()), argv.data(), files, &report);
  return InProcessRun{out.text(), status};
}

}  // namespace velorund

#endif  // VELORUND_TESTING_REPORT_CAPTURE_H_
