// Whole runs in process, as the program makes them (run_with_report), for
// tests that state the report's exact text.
#ifndef VELORUND_TESTING_REPORT_CAPTURE_H_
#define VELORUND_TESTING_REPORT_CAPTURE_H_

#include <string>
#include <vector>

#include "common/file_system.h"
#include "run/run.h"
#include "testing/temp_stream.h"

namespace velorund {

// What a run in process printed on its report and error streams, and
// returned.
struct InProcessRun {
  std::string out;
  int status;
  std::string errors;
};

// Runs velorund in process with the argument vector `args` (argv[0]
// first: "velorund", as a run from the toss script gives it, or nothing)
// on `files`.
inline InProcessRun run_in_process(FileSystem* files, std::vector<std::string> args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  TempStream out;
  TempStream errors;
  int status = run_with_report(static_cast<int>(args.size()), argv.data(), files, out.release(),
                               errors.get());
  return InProcessRun{out.text(), status, errors.text()};
}

// The argument vector `args` as a test's trace shows it: "[-n][echotoss.log]".
inline std::string shown_args(const std::vector<std::string>& args) {
  std::string shown;
  for (const std::string& arg : args) shown += "[" + arg + "]";
  return shown;
}

}  // namespace velorund

#endif  // VELORUND_TESTING_REPORT_CAPTURE_H_
