// Whole runs in process, as the program prints them, for tests that state
// the report's exact text.
#ifndef VELORUND_TESTING_REPORT_CAPTURE_H_
#define VELORUND_TESTING_REPORT_CAPTURE_H_

#include <string>
#include <vector>

#include "common/file_system.h"
#include "run/options.h"
#include "run/report.h"
#include "run/run.h"
#include "testing/temp_stream.h"

namespace velorund {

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
  CommandLine line = parse_command_line(static_cast<int>(args.size()), argv.data());
  TempStream out;
  Report report = {out.get(), nullptr, line.mode, line.list, line.verbose};
  int status = run_velorund(line, args.empty() ? nullptr : argv[0], files, &report);
  return InProcessRun{out.text(), status};
}

}  // namespace velorund

#endif  // VELORUND_TESTING_REPORT_CAPTURE_H_
