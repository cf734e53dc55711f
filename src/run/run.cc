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
  // --help and --version alone, before anything is printed or opened.
  InfoRequest request = find_info_request(argc, argv);
  if (request == HELP_REQUEST) {
    report_help(report);
    return 0;
  }
  if (request == VERSION_REQUEST) {
    report_version(report);
    return 0;
  }
  report_banner(report);
  if (argc != 2) {
    report_syntax(report, argc > 0 ? argv[0] : nullptr);
    return -1;
  }
  EchoTagList list;
  if (!read_log(files, argv[1], &list)) {
    report_log_failed(report, argv[1]);
    return -1;
  }
  std::unique_ptr<File> areas = files->open(AREA_FILE_NAME, OPEN_READ, NAME_IGNORING_CASE);
  if (areas == nullptr) {
    report_area_file_not_opened(report);
    return -1;
  }
  ReportObserver observer(report);
  ScanResult scan = scan_areas(areas.get(), list, files, &observer);
  areas->close();
  int status = add_to_run_status(0, scan.sum);
  if (scan.end == SCAN_READ_FAILED) {
    report_area_file_not_read(report);
    status = add_to_run_status(status, -1);
  }
  return status;
}

int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors) {
  Report report = {out, errors};
  return close_report(&report, run_velorund(argc, argv, files, &report));
}

}  // namespace velorund
