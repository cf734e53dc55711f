#include "run/run.h"

#include <memory>
#include <string>

#include "run/areas.h"
#include "run/echo_tags.h"
#include "run/left_alone.h"

namespace velorund {

namespace {

// Reads the log named `path` into *list. IO_ERROR, with the reason, if it
// could not be opened or read.
IoStatus read_log(FileSystem* files, const char* path, EchoTagList* list, FailureReason* reason) {
  std::unique_ptr<File> file = files->open(path, OPEN_READ, NAME_AS_GIVEN, reason);
  if (file == nullptr) return IO_ERROR;
  auto stream = std::make_unique<LogStream>();
  open_log_stream(stream.get(), file.get());
  IoStatus status = load_echo_tags(stream.get(), list);
  if (status != IO_OK) file->last_failure(reason);
  file->close();
  return status;
}

// True when `area` can be repaired: a Squish base with a usable tag and
// path.
bool repairable(const Area& area) {
  return area.base_type == BASE_TYPE_SQUISH && area.tag != nullptr && area.path != nullptr;
}

// Reads MAREA.DAT record by record and repairs each area selected by
// `list` (every repairable one when `list` is null) before the next record
// is read, as `line` asks; with --verbose, then says why each log tag that
// selected no area was left alone. Returns the run status of the repairs
// and of the file's reading: a read failure or a last record cut short is
// one failure more, and then the tags are not told of, as the scan did not
// see every area.
int scan_areas(File* area_file, const EchoTagList* list, const CommandLine& line, FileSystem* files,
               Report* report) {
  int status = 0;
  AreaReader reader;
  open_area_reader(&reader, area_file);
  ReportRewrites rewrites(report);
  LeftAlone left_alone;
  bool explain = report->verbose && list != nullptr;
  if (explain) start_left_alone(&left_alone, *list);
  Area area;
  ScanResult scan;
  while ((scan = next_area(&reader, &area)).end == SCAN_AREA) {
    bool selected = repairable(area) && (list == nullptr || list_selects(*list, area.tag));
    if (explain) note_area(&left_alone, *list, area, selected);
    if (!selected) continue;
    std::string data_file = data_file_name(area.path);
    report_area(report, area.tag, data_file.c_str());
    WalkResult result =
        repair_base(data_file.c_str(), line.mode, files, &rewrites, line.lock_wait_seconds);
    report_base_result(report, result);
    status = add_to_run_status(status, repair_status(result));
  }
  if (scan.end == SCAN_READ_FAILED) {
    report_area_file_not_read(report);
    return add_to_run_status(status, -1);
  }
  if (scan.end == SCAN_CUT_SHORT) {
    report_area_file_cut_short(report, scan.offset);
    return add_to_run_status(status, -1);
  }
  // Only a scan that went to the end of the file knows every area.
  for (size_t i = 0; explain && i < list->tags.size(); ++i) {
    TagVerdict verdict = tag_verdict(left_alone, *list, i);
    if (verdict.outcome != TAG_SELECTED) {
      report_tag_left_alone(report, list->tags[i].text, verdict);
    }
  }
  return status;
}

}  // namespace

int add_to_run_status(int status, int result) {
  int sum = status + result;
  return sum < LOWEST_RUN_STATUS ? LOWEST_RUN_STATUS : sum;
}

int repair_status(const WalkResult& result) { return result.end == WALK_COMPLETE ? 0 : -1; }

int run_velorund(const CommandLine& line, const char* program, FileSystem* files, Report* report) {
  // --help and --version alone, before anything is printed or opened.
  if (line.command == COMMAND_HELP) {
    report_help(report);
    return 0;
  }
  if (line.command == COMMAND_VERSION) {
    report_version(report);
    return 0;
  }
  report_banner(report);
  if (line.command == COMMAND_UNKNOWN_OPTION) {
    report_unknown_option(report, line.unknown_option, program);
    return -1;
  }
  if (line.command == COMMAND_BAD_WAIT) {
    report_bad_wait(report, line.unknown_option, program);
    return -1;
  }
  if (line.command == COMMAND_WRONG_COUNT) {
    report_syntax(report, program);
    return -1;
  }
  if (line.mode == REPAIR_DRY_RUN) report_dry_run(report);
  // With --all there is no log, and every Squish area is selected.
  EchoTagList list;
  FailureReason reason = {};
  if (!line.all && read_log(files, line.log, &list, &reason) != IO_OK) {
    report_log_failed(report, line.log, reason);
    return -1;
  }
  std::unique_ptr<File> area_file =
      files->open(AREA_FILE_NAME, OPEN_READ, NAME_IGNORING_CASE, &reason);
  if (area_file == nullptr) {
    report_area_file_not_opened(report, files->current_directory().c_str(), reason);
    return -1;
  }
  int status = scan_areas(area_file.get(), line.all ? nullptr : &list, line, files, report);
  area_file->close();
  return status;
}

int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors) {
  CommandLine line = parse_command_line(argc, argv);
  Report report = {out, errors, line.mode, line.list, line.verbose};
  int status = run_velorund(line, argc > 0 ? argv[0] : nullptr, files, &report);
  if (close_report(&report) != IO_OK) status = add_to_run_status(status, -1);
  return status;
}

}  // namespace velorund
