#include "run/run.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "common/find_file.h"
#include "run/areas.h"
#include "run/echo_tags.h"
#include "run/options.h"
#include "squish/data_file.h"

namespace velorund {

namespace {

constexpr const char* AREA_FILE_NAME = "marea.dat";

// Opens MAREA.DAT by its name as given or, if no such file exists, by a
// name in the current directory equal to it without regard to case.
std::FILE* open_area_file() {
  std::string name = AREA_FILE_NAME;
  std::error_code error;
  if (!std::filesystem::exists(name, error)) {
    std::string found;
    if (!find_file_ignoring_case(name, &found)) return nullptr;
    name = found;
  }
  if (std::filesystem::is_directory(name, error)) return nullptr;
  return std::fopen(name.c_str(), "rb");
}

// Reads the log named `path` into *list. Returns false if it could not be
// opened or read.
bool read_log(const char* path, EchoTagList* list) {
  std::error_code error;
  if (std::filesystem::is_directory(path, error)) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return false;
  auto stream = std::make_unique<LogStream>();
  open_log_stream(stream.get(), file);
  int status = load_echo_tags(stream.get(), list);
  std::fclose(file);
  return status == 0;
}

}  // namespace

int add_to_run_status(int status, int result) {
  int sum = status + result;
  return sum < LOWEST_RUN_STATUS ? LOWEST_RUN_STATUS : sum;
}

int run_velorund(int argc, char** argv, std::FILE* out) {
  // --help and --version alone, before anything is printed or opened.
  InfoRequest request = find_info_request(argc, argv);
  if (request != NO_INFO_REQUEST) {
    print_info(request, out);
    return 0;
  }
  std::fprintf(out, "Velorund v0.3\n");
  std::fprintf(out, "Text date repair for Squish message bases, by the Velorund developers\n");
  std::fprintf(out, "\n");
  int status = 0;
  if (argc != 2) {
    std::fprintf(out, "Syntax: %s echotoss.log\n", argc > 0 ? argv[0] : "velorund");
    return -1;
  }
  EchoTagList list;
  if (!read_log(argv[1], &list)) {
    std::fprintf(out, "Could not open %s\n", argv[1]);
    return -1;
  }
  std::FILE* areas = open_area_file();
  if (areas == nullptr) {
    std::fprintf(out, "Could not open MAREA.DAT\n");
    return -1;
  }
  ScanResult scan = {SCAN_COMPLETE, 0};
  if (std::fseek(areas, AREA_FILE_PREFIX_SIZE, SEEK_SET) == 0) {
    SystemDataFiles files;
    scan = scan_areas(areas, list, &files, out);
  } else {
    scan.end = SCAN_READ_FAILED;
  }
  std::fclose(areas);
  status = add_to_run_status(status, scan.sum);
  if (scan.end == SCAN_READ_FAILED) {
    std::fprintf(out, "Could not read MAREA.DAT\n");
    status = add_to_run_status(status, -1);
  }
  return status;
}

int close_report(std::FILE* report, std::FILE* errors, int status) {
  // A write that failed before now left the error indicator set, and its
  // error in errno unless a later call failed too; a failed flush or close
  // gives its own error, which is then the one to report.
  int earlier_error = errno;
  bool failed = std::ferror(report) != 0;
  int reason = 0;
  if (std::fflush(report) != 0) {
    failed = true;
    reason = errno;
  }
  if (std::fclose(report) != 0) {
    failed = true;
    if (reason == 0) reason = errno;
  }
  if (!failed) return status;
  if (reason == 0) reason = earlier_error != 0 ? earlier_error : EIO;
  std::fprintf(errors, "velorund: cannot write the report: %s\n", std::strerror(reason));
  return add_to_run_status(status, -1);
}

int run_with_report(int argc, char** argv, std::FILE* report, std::FILE* errors) {
  return close_report(report, errors, run_velorund(argc, argv, report));
}

}  // namespace velorund
