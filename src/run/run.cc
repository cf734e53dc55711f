#include "run/run.h"

#include <memory>

#include "run/areas.h"
#include "run/echo_tags.h"
#include "run/options.h"

namespace velorund {

namespace {

// Reads the log named `path` into *list. Returns false if it could not be
// opened or read.
bool read_log(FileSystem* files, const char* path, EchoTagList* list) {
  std::unique_ptr<File> file = files->open(path, OPEN_READ, NAME_AS_GIVEN);
  if (file == nullptr) return false;
  auto stream = std::make_unique<LogStream>();
  open_log_stream(stream.get(), file.get());
  int status = load_echo_tags(stream.get(), list);
  file->close();
  return status == 0;
}

}  // namespace

int add_to_run_status(int status, int result) {
  int sum = status + result;
  return sum < LOWEST_RUN_STATUS ? LOWEST_RUN_STATUS : sum;
}

int run_velorund(int argc, char** argv, FileSystem* files, Report* report) {
  CommandLine line = parse_command_line(argc, argv);
  // --help and --version alone, before anything is printed or opened.
  if (line.command == COMMAND_HELP) {
    report_help(report);
    return 0;
  }
  if (line.command == COMMAND_VERSION) {
    report_version(report);
    return 0;
  }
  const char* program = argc > 0 ? argv[0] : nullptr;
  report_banner(report);
  if (line.command == COMMAND_UNKNOWN_OPTION) {
    report_unknown_option(report, line.unknown_option, program);
    return -1;
  }
  if (line.command == COMMAND_WRONG_COUNT) {
    report_syntax(report, program);
    return -1;
  }
  report->dry_run = line.dry_run;
  report->list = line.list;
  if (line.dry_run) report_dry_run(report);
  EchoTagList list;
  if (!read_log(files, line.log, &list)) {
    report_log_failed(report, line.log);
    return -1;
  }
  std::unique_ptr<File> areas = files->open(AREA_FILE_NAME, OPEN_READ, NAME_IGNORING_CASE);
  if (areas == nullptr) {
    report_area_file_not_opened(report);
    return -1;
  }
  ReportObserver observer(report);
  RepairMode mode = line.dry_run ? REPAIR_DRY_RUN : REPAIR_WRITE;
  ScanResult scan = scan_areas(areas.get(), list, mode, files, &observer);
  areas->close();
  int status = add_to_run_status(0, scan.sum);
  if (scan.end == SCAN_READ_FAILED) {
    report_area_file_not_read(report);
    status = add_to_run_status(status, -1);
  }
  return status;
}

int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors) {
  Report report = {out, errors, false, false};
  return close_report(&report, run_velorund(argc, argv, files, &report));
}

}  // namespace velorund
