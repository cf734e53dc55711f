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
// first) on `files`.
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

}  // namespace velorund

#endif  // VELORUND_TESTING_REPORT_CAPTURE_H_
