#include "run/report.h"

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "msg/msg_format.h"
#include "run/escape.h"
#include "run/help.h"
#include "run/progress.h"

namespace velorund {

namespace {

const char* damage_text(WalkDamage damage) {
  switch (damage) {
    case DAMAGE_BASE_HEADER_SHORT:
      return "base header cut short";
    case DAMAGE_FRAME_SHORT:
      return "frame cut short";
    case DAMAGE_FRAME_IN_HEADER:
      return "frame inside the base header";
    case DAMAGE_LOOP:
      return "chain loops back to a frame already visited";
    case DAMAGE_OVERLAP:
      return "frame overlaps a frame already visited";
    case DAMAGE_NO_SIGNATURE:
      return "no frame signature";
    case DAMAGE_NOT_MESSAGE:
      return "not a message frame";
    case DAMAGE_FRAME_TOO_SHORT:
      return "frame too short for a message header";
    case DAMAGE_BACK_LINK:
      return "back link does not match";
    case DAMAGE_PAST_END:
      return "frame runs past the end of the file";
    case DAMAGE_MESSAGE_COUNT:
    case DAMAGE_LAST_FRAME:
    case DAMAGE_MESSAGE_FILE_SHORT:
    case DAMAGE_NONE:
      break;
  }
  return "damaged";
}

// Wipes the status line off the screen before report text goes to it.
void make_way(Report* report) {
  if (report->shared_screen != nullptr) report->shared_screen->make_way();
}

// After text that ends with `last`: where the status line shares the
// screen, the report's stream holds text until a line is whole (it is made
// fully buffered for that), and a whole line is shown at once.
void show_whole_lines(Report* report, char last) {
  if (last == '\n' && report->shared_screen != nullptr) {
    std::fflush(report->out);
  }
}

// Writes `text` to the report, keeping the error of the first write that
// fails.
void put(Report* report, const char* text) {
  make_way(report);
  if (std::fputs(text, report->out) < 0 && report->write_error == 0) {
    report->write_error = errno != 0 ? errno : EIO;
  }
  if (text[0] != '\0') show_whole_lines(report, text[std::strlen(text) - 1]);
}

// Writes `format` filled in to the report, as put does.
#if defined(__MINGW32__)
__attribute__((format(__MINGW_PRINTF_FORMAT, 2, 3)))
#elif defined(__GNUC__)
__attribute__((format(printf, 2, 3)))
#endif
void print(Report* report, const char* format, ...) {
  make_way(report);
  va_list arguments;
  va_start(arguments, format);
  int written = std::vfprintf(report->out, format, arguments);
  va_end(arguments);
  if (written < 0 && report->write_error == 0) report->write_error = errno != 0 ? errno : EIO;
  if (format[0] != '\0') show_whole_lines(report, format[std::strlen(format) - 1]);
}

// The noun for `count` things: `one` for 1, else `many` ("1 base", "0
// bases", "2 bases").
const char* noun(long long count, const char* one, const char* many) {
  return count == 1 ? one : many;
}

// "message" or "messages", for `count` of them.
const char* messages(long long count) { return noun(count, "message", "messages"); }

// How long the lines of areas that changed nothing may wait in the
// report's stream, in milliseconds.
constexpr uint64_t QUIET_AREAS_HELD_MILLISECONDS = 1000;

// Hands the lines of an area that is done to the system, so that a report
// in a file holds every area finished before a kill or a crash: at once
// for an area with `news` (a rewrite, a restore or a failure), and for one
// that changed nothing once a second has passed since the last time, so
// that a board of many quiet areas costs no call each. A stream with
// nothing buffered makes no call.
void area_lines_done(Report* report, bool news) {
  uint64_t now = monotonic_milliseconds();
  if (!news && now - report->flushed_milliseconds < QUIET_AREAS_HELD_MILLISECONDS) return;
  report->flushed_milliseconds = now;
  if (std::fflush(report->out) != 0 && report->write_error == 0) {
    report->write_error = errno != 0 ? errno : EIO;
  }
}

// "updated", or in a dry run "to update".
const char* updated_word(const Report* report) {
  return report->mode == REPAIR_DRY_RUN ? "to update" : "updated";
}

// The end of a base's count line, "N messages updated", for `updated`:
// a run keeps the plural whatever the count, as batch files read it; a
// dry run's "N message(s) to update" follows its count.
const char* count_line_word(const Report* report, long updated) {
  return report->mode == REPAIR_DRY_RUN ? messages(updated) : "messages";
}

// "area(s)", or with --bases "base(s)", for `count` of them.
const char* selected_word(const Report* report, long long count) {
  return report->named_bases ? noun(count, "base", "bases") : noun(count, "area", "areas");
}

// Forgets the area kept back, if there is one.
void drop_kept_back_area(Report* report) {
  report->kept_back_tag = nullptr;
  report->kept_back_data_file = nullptr;
}

// Prints the lines of the area kept back (by a quiet run, or for the
// moment report_area takes), if there is one.
void show_kept_back_area(Report* report) {
  if (report->kept_back_data_file == nullptr) return;
  if (report->kept_back_tag != nullptr) print(report, "Echotag: %s\n", report->kept_back_tag);
  print(report, report->list_rewrites ? "Processing %s...\n" : "Processing %s... ",
        report->kept_back_data_file);
  report->line_open = !report->list_rewrites;
  drop_kept_back_area(report);
}

}  // namespace

Report make_report(const CommandLine& line, std::FILE* out, std::FILE* errors) {
  bool quiet = line.quiet && (line.command == COMMAND_RUN || line.command == COMMAND_UNDO);
  bool verbose = line.verbose;
  // An undo with -v lists each text date it leaves alone as a run with -l
  // lists its rewrites: after a whole "Processing" line.
  bool listing = line.command == COMMAND_UNDO ? verbose : line.list_rewrites;
  return Report{out,
                errors,
                line.mode,
                listing,
                quiet,
                verbose,
                verbose && !quiet,
                line.bases,
                line.lock_wait_seconds};
}

void report_banner(Report* report) {
  if (!report->quiet) put(report, BANNER);
}

void report_dry_run(Report* report) {
  if (!report->quiet) put(report, "Dry run: no base is written\n\n");
}

namespace {

// What fills a hole of a fault's words.
enum FaultSubject {
  SUBJECT_NONE,
  SUBJECT_TEXT,        // a name of OPTION_NAMES, `text`
  SUBJECT_ARGUMENT,    // what the fault names, as given
  SUBJECT_VALUE,       // the wait as given
  SUBJECT_MAX_WAIT,    // MAX_LOCK_WAIT_SECONDS
  SUBJECT_REFUSED,     // the first option the line's form does not take
  SUBJECT_UNDO_TAKES,  // the options --undo takes, as a list
};

struct FaultPart {
  FaultSubject subject;
  const char* text;  // SUBJECT_TEXT
};

constexpr FaultPart long_name_of(Option option) {
  return {SUBJECT_TEXT, option_name(option).long_name};
}
constexpr FaultPart short_name_of(Option option) {
  return {SUBJECT_TEXT, short_name(option_name(option))};
}
constexpr FaultPart ARGUMENT = {SUBJECT_ARGUMENT, nullptr};
constexpr FaultPart VALUE = {SUBJECT_VALUE, nullptr};
constexpr FaultPart MAX_WAIT = {SUBJECT_MAX_WAIT, nullptr};
constexpr FaultPart REFUSED = {SUBJECT_REFUSED, nullptr};
constexpr FaultPart UNDO_TAKES = {SUBJECT_UNDO_TAKES, nullptr};

// Why a command line is wrong, in the one wording both streams say it in:
// standard error after "velorund: ", and standard output, where
// `on_report`, on the line before the usage line (batch files and logs
// read those lines).
struct FaultWords {
  LineFault fault;
  bool on_report;
  const char* words;  // each "%s" filled by the next of `parts`
  FaultPart parts[3];
};

constexpr FaultWords FAULT_WORDS[] = {
    {LINE_NO_LOG, false, "missing echo tag log", {}},
    {LINE_LOG_WITH_ALL, false, "%s takes no log", {long_name_of(OPTION_ALL)}},
    {LINE_EXTRA_LOG, false, "extra operand '%s'", {ARGUMENT}},
    {LINE_UNKNOWN_OPTION, true, "Unknown option: %s", {ARGUMENT}},
    {LINE_NO_WAIT, true, "Option %s needs a number of seconds", {long_name_of(OPTION_WAIT)}},
    {LINE_BAD_WAIT,
     true,
     "Not a number of seconds from 0 to %s for %s: %s",
     {MAX_WAIT, long_name_of(OPTION_WAIT), VALUE}},
    {LINE_NOT_ALONE, false, "%s stands alone", {ARGUMENT}},
    {LINE_BASES_WITH_ALL, false, "%s takes no %s", {long_name_of(OPTION_BASES), REFUSED}},
    {LINE_NO_BASE, false, "%s needs at least one base", {long_name_of(OPTION_BASES)}},
    {LINE_NOT_DATA_FILE, false, "%s is not a Squish data file (.sqd)", {ARGUMENT}},
    {LINE_NO_FILE_NAME, false, "%s needs a file name", {ARGUMENT}},
    {LINE_UNDO_FILE_IN_DRY_RUN,
     false,
     "a dry run writes no undo file: %s takes no %s",
     {short_name_of(OPTION_UNDO_FILE), short_name_of(OPTION_DRY_RUN)}},
    {LINE_UNDO_WITH_RUN,
     false,
     "%s takes no '%s': only %s",
     {long_name_of(OPTION_UNDO), ARGUMENT, UNDO_TAKES}},
};

// Each fault but LINE_RIGHT has its words, in the order of LineFault, and
// each has as many holes as parts.
constexpr bool fault_words_whole() {
  for (size_t i = 0; i < std::size(FAULT_WORDS); ++i) {
    const FaultWords& entry = FAULT_WORDS[i];
    if (entry.fault != static_cast<LineFault>(LINE_RIGHT + 1 + i)) return false;
    size_t holes = 0;
    for (const char* c = entry.words; *c != '\0'; ++c) {
      if (c[0] == '%' && c[1] == 's') ++holes;
    }
    size_t parts = 0;
    while (parts < std::size(entry.parts) && entry.parts[parts].subject != SUBJECT_NONE) ++parts;
    if (holes != parts) return false;
  }
  return FAULT_WORDS[std::size(FAULT_WORDS) - 1].fault == LINE_UNDO_WITH_RUN;
}
static_assert(fault_words_whole(), "FAULT_WORDS: one entry for each LineFault, a part for each %s");

// The text of `part` for the wrong command line `line`.
std::string part_text(const FaultPart& part, const CommandLine& line) {
  switch (part.subject) {
    case SUBJECT_NONE:
      break;
    case SUBJECT_TEXT:
      return part.text;
    case SUBJECT_ARGUMENT:
      return line.argument != nullptr ? line.argument : "";
    case SUBJECT_VALUE:
      return line.value != nullptr ? line.value : "";
    case SUBJECT_MAX_WAIT:
      return std::to_string(MAX_LOCK_WAIT_SECONDS);
    case SUBJECT_REFUSED: {
      // A line the parser made wrong for it always gives one.
      const OptionName* refused = first_option_not_taken(line, line.form);
      return refused != nullptr ? refused->long_name : "";
    }
    case SUBJECT_UNDO_TAKES: {
      // As --help names them: the options with a letter; those without
      // one change nothing in an undo.
      char taken[OPTION_LIST_SIZE];
      options_taken_with(OPTION_UNDO, LETTERS_ONLY, taken, sizeof taken);
      return taken;
    }
  }
  return "";
}

// Why the wrong command line `line` is wrong (FAULT_WORDS), and whether
// standard output says it too.
std::string fault_words(const CommandLine& line, bool* on_report) {
  *on_report = false;
  if (line.fault == LINE_RIGHT) return "";
  const FaultWords& entry = FAULT_WORDS[line.fault - LINE_RIGHT - 1];
  *on_report = entry.on_report;
  std::string words;
  size_t part = 0;
  for (const char* c = entry.words; *c != '\0'; ++c) {
    if (c[0] == '%' && c[1] == 's') {
      words += part_text(entry.parts[part++], line);
      ++c;
    } else {
      words += *c;
    }
  }
  return words;
}

// On the report, the words of the wrong command line `line` where batch
// files read them, then the usage line of its form.
void report_fault(Report* report, const CommandLine& line, const char* program) {
  bool on_report = false;
  std::string words = fault_words(line, &on_report);
  if (on_report) print(report, "%s\n", words.c_str());
  report_syntax(report, program, line.form);
}

}  // namespace

void report_syntax(Report* report, const char* program, CommandForm form) {
  const char* shown = program != nullptr ? program : "velorund";
  if (form == FORM_BASES) {
    print(report, "Syntax: %s %s BASE...\n", shown, option_name(OPTION_BASES).long_name);
  } else if (form == FORM_UNDO) {
    print(report, "Syntax: %s %s FILE\n", shown, option_name(OPTION_UNDO).long_name);
  } else {
    print(report, "Syntax: %s echotoss.log\n", shown);
  }
}

void report_unknown_option(Report* report, const char* option, const char* program,
                           CommandForm form) {
  CommandLine line = {};
  line.fault = LINE_UNKNOWN_OPTION;
  line.argument = option;
  line.form = form;
  report_fault(report, line, program);
}

void report_bad_wait(Report* report, const char* value, const char* program, CommandForm form) {
  CommandLine line = {};
  line.fault = value == nullptr ? LINE_NO_WAIT : LINE_BAD_WAIT;
  line.value = value;
  line.form = form;
  report_fault(report, line, program);
}

void report_wrong_command_line(Report* report, const CommandLine& line, const char* program) {
  report_fault(report, line, program);
  bool on_report = false;
  std::fprintf(report->errors, "velorund: %s\n", fault_words(line, &on_report).c_str());
  std::fputs("Try 'velorund --help' for more information.\n", report->errors);
}

void report_help(Report* report) {
  char text[HELP_TEXT_SIZE];
  help_text(text, sizeof text);
  put(report, text);
}

void report_version(Report* report) { put(report, version_text()); }

void report_log_failed(Report* report, const char* log, const Status& status) {
  if (report->reasons) {
    print(report, "Could not open %s: %s\n", log, status.reason.text);
  } else {
    print(report, "Could not open %s\n", log);
  }
}

void report_area_file_not_opened(Report* report, const char* directory, const Status& status) {
  if (report->reasons && directory[0] == '\0') {
    print(report, "Could not open MAREA.DAT: %s\n", status.reason.text);
  } else if (report->reasons) {
    print(report, "Could not open MAREA.DAT in %s: %s\n", directory, status.reason.text);
  } else {
    put(report, "Could not open MAREA.DAT\n");
  }
}

void report_area_file_not_read(Report* report, const Status& status) {
  if (report->reasons && status.reason.text[0] != '\0') {
    print(report, "Could not read MAREA.DAT: %s\n", status.reason.text);
  } else {
    put(report, "Could not read MAREA.DAT\n");
  }
}

void report_area_file_cut_short(Report* report, uint64_t offset) {
  // uint64_t is a different basic type from platform to platform, so the cast makes the argument
  // match %llu on each of them.
  print(report, "MAREA.DAT is cut short at offset %llu\n", static_cast<unsigned long long>(offset));
}

void report_log_not_closed(Report* report, const char* log, const Status& status) {
  if (report->notes) {
    print(report, "Could not close %s: %s\n", log, status.reason.text);
  }
}

void report_area_file_not_closed(Report* report, const Status& status) {
  if (report->notes) {
    print(report, "Could not close MAREA.DAT: %s\n", status.reason.text);
  }
}

void report_area(Report* report, const char* tag, const char* data_file) {
  report->kept_back_tag = tag;
  report->kept_back_data_file = data_file;
  if (!report->quiet) show_kept_back_area(report);
}

void report_base_walked_once(Report* report, const char* data_file, const char* walked) {
  if (report->notes) {
    print(report, "Base %s is the same file as %s: walked once\n\n", data_file, walked);
    area_lines_done(report, false);
  }
}

namespace {

// The old and the new text of a rewrite, made safe to print.
struct ShownTexts {
  char old_text[4 * TEXT_DATE_SIZE + 1];
  char new_text[4 * TEXT_DATE_SIZE + 1];
};

ShownTexts shown_texts(const TextDateRewrite& rewrite) {
  ShownTexts shown;
  escape_text(rewrite.old_text, TEXT_DATE_SIZE, QUOTES_ESCAPED, shown.old_text,
              sizeof shown.old_text);
  escape_text(rewrite.new_text, TEXT_DATE_SIZE, QUOTES_ESCAPED, shown.new_text,
              sizeof shown.new_text);
  return shown;
}

}  // namespace

void report_rewrite(Report* report, const TextDateRewrite& rewrite) {
  if (!report->list_rewrites) return;
  show_kept_back_area(report);
  ShownTexts shown = shown_texts(rewrite);
  print(report, "  message %ld (frame at %llu): \"%s\" -> \"%s\"\n", rewrite.place,
        static_cast<unsigned long long>(frame_of_text_date(rewrite.field_offset)), shown.old_text,
        shown.new_text);
}

namespace {

// Shows the area kept back and ends its "Processing" line, if it waits
// for its count: a line of a message file follows.
void start_message_line(Report* report) {
  show_kept_back_area(report);
  if (report->line_open) put(report, "\n");
  report->line_open = false;
}

}  // namespace

void report_message_rewrite(Report* report, const char* name, const TextDateRewrite& rewrite) {
  if (!report->list_rewrites) return;
  start_message_line(report);
  ShownTexts shown = shown_texts(rewrite);
  print(report, "  message %s: \"%s\" -> \"%s\"\n", name, shown.old_text, shown.new_text);
}

void report_message_file_failed(Report* report, const char* name, const Status& status) {
  if (!report->reasons) return;
  start_message_line(report);
  const char* what = "could not open";
  switch (status.code) {
    case StatusCode::READ_FAILED:
      what = "read error";
      break;
    case StatusCode::WRITE_FAILED:
      what = "write error";
      break;
    case StatusCode::WRITE_TORN:
      what = "write error, text date may be torn";
      break;
    case StatusCode::CLOSE_FAILED:
      what = "close error";
      break;
    default:
      break;
  }
  if (status.reason.text[0] != '\0') {
    print(report, "  %s: %s: %s\n", name, what, status.reason.text);
  } else {
    print(report, "  %s: %s\n", name, what);
  }
}

void report_message_file_short(Report* report, const char* name, uint64_t length) {
  start_message_line(report);
  print(report, "  %s: damaged: %llu bytes, shorter than its %u-byte header\n", name,
        static_cast<unsigned long long>(length), static_cast<unsigned>(MSG_HEADER_SIZE));
}

namespace {

// The end of a "Processing" line for a base that could not be opened
// (`status` NOT_OPENED), or whose lock was not taken (LOCK_HELD the whole
// wait, or LOCK_REFUSED), for a run and an undo alike.
void report_not_opened(Report* report, const Status& status) {
  if (report->reasons) {
    print(report, "could not open: %s\n\n", status.reason.text);
  } else {
    put(report, "could not open\n\n");
  }
}

void report_not_locked(Report* report, const Status& status) {
  if (report->reasons && status.code == StatusCode::LOCK_HELD) {
    print(report, "could not lock: held by another program for %ld s\n\n",
          report->lock_wait_seconds);
  } else if (report->reasons && status.reason.text[0] != '\0') {
    print(report, "could not lock: %s\n\n", status.reason.text);
  } else {
    put(report, "could not lock\n\n");
  }
}

// True when `status` says the base's lock was not taken.
bool not_locked(const Status& status) {
  return status.code == StatusCode::LOCK_HELD || status.code == StatusCode::LOCK_REFUSED;
}

// The count line of a walk that ended in `damage`, and the damage line.
void damage_lines(Report* report, const WalkResult& result) {
  const ChainDamage& damage = result.damage;
  print(report, "%ld %s %s\n", result.updated, count_line_word(report, result.updated),
        updated_word(report));
  if (damage.kind == DAMAGE_MESSAGE_COUNT) {
    print(report, "Damaged frame chain: it holds %ld of the header's %lu %s", result.visited,
          static_cast<unsigned long>(damage.header_value),
          messages(static_cast<long long>(damage.header_value)));
  } else if (damage.kind == DAMAGE_LAST_FRAME) {
    print(report, "Damaged frame chain: it ends at offset %llu, the header's last frame is at %lu",
          static_cast<unsigned long long>(damage.offset),
          static_cast<unsigned long>(damage.header_value));
  } else {
    print(report, "Damaged frame chain at offset %llu: %s",
          static_cast<unsigned long long>(damage.offset), damage_text(damage.kind));
  }
  if (damage.kind == DAMAGE_NOT_MESSAGE) {
    print(report, " (type %lu)", static_cast<unsigned long>(damage.frame_type));
  }
  put(report, "\n\n");
}

// The failure line of a walk that `status` stopped after its lock was
// taken.
void walk_failure_lines(Report* report, const WalkResult& result) {
  const Status& status = result.status;
  if (status.code == StatusCode::UNDO_NOT_WRITTEN) {
    // What a sysop needs to mend, whatever -v says: the run stops here.
    print(report, "failed: could not write the undo file: %s, %ld %s %s before it\n\n",
          status.reason.text, result.updated, messages(result.updated), updated_word(report));
    return;
  }
  if (status.code == StatusCode::CLOSE_FAILED || status.code == StatusCode::LENGTH_FAILED) {
    print(report, "failed: %s error, %ld %s %s before it",
          status.code == StatusCode::CLOSE_FAILED ? "close" : "length", result.updated,
          messages(result.updated), updated_word(report));
  } else {
    print(report, "failed: %s error at offset %llu, %s%ld %s %s before it",
          status.code == StatusCode::READ_FAILED ? "read" : "write",
          static_cast<unsigned long long>(status.offset),
          status.code == StatusCode::WRITE_TORN ? "text date may be torn, " : "", result.updated,
          messages(result.updated), updated_word(report));
  }
  // The system's words for what failed, for the sysop who has to mend
  // the disk or the share.
  if (report->reasons && status.reason.text[0] != '\0') print(report, ": %s", status.reason.text);
  put(report, "\n\n");
}

// True when the walk of `result` went to its end and found nothing amiss.
bool walked_whole(const WalkResult& result) {
  return result.status.ok() && result.damage.kind == DAMAGE_NONE && result.files_failed == 0;
}

// The end of a *.MSG area's "Processing" line whose walk was not stopped:
// the count line, or the failure line for its message files, then a
// damage line for those too short.
void message_area_lines(Report* report, const WalkResult& result) {
  if (result.files_failed != 0) {
    print(report, "failed: %ld message %s not read or written, %ld %s %s\n", result.files_failed,
          noun(result.files_failed, "file", "files"), result.updated, messages(result.updated),
          updated_word(report));
  } else {
    print(report, "%ld %s %s\n", result.updated, count_line_word(report, result.updated),
          updated_word(report));
  }
  if (result.damage.kind == DAMAGE_MESSAGE_FILE_SHORT) {
    print(report, "Damaged message %s: %lu shorter than the %u-byte header\n",
          noun(result.damage.header_value, "file", "files"),
          static_cast<unsigned long>(result.damage.header_value),
          static_cast<unsigned>(MSG_HEADER_SIZE));
  }
  put(report, "\n");
}

void base_result_lines(Report* report, const WalkResult& result) {
  const Status& status = result.status;
  // An area a quiet run still keeps back had no rewrite listed: only
  // trouble shows it.
  bool whole = walked_whole(result);
  if (report->kept_back_data_file != nullptr && whole) {
    drop_kept_back_area(report);
    return;
  }
  show_kept_back_area(report);
  if (result.message_area && status.ok()) {
    message_area_lines(report, result);
  } else if (result.message_area && status.code == StatusCode::READ_FAILED) {
    print(report, "failed: the directory could not be listed, %ld %s %s before it", result.updated,
          messages(result.updated), updated_word(report));
    if (report->reasons && status.reason.text[0] != '\0') {
      print(report, ": %s", status.reason.text);
    }
    put(report, "\n\n");
  } else if (whole) {
    print(report, "%ld %s %s\n\n", result.updated, count_line_word(report, result.updated),
          updated_word(report));
  } else if (status.ok()) {
    damage_lines(report, result);
  } else if (status.code == StatusCode::NOT_OPENED) {
    report_not_opened(report, status);
  } else if (not_locked(status)) {
    report_not_locked(report, status);
  } else {
    walk_failure_lines(report, result);
  }
}

}  // namespace

void report_base_result(Report* report, const WalkResult& result) {
  base_result_lines(report, result);
  report->line_open = false;
  area_lines_done(report, !walked_whole(result) || result.updated != 0);
}

void report_waiting(Report* report) {
  // Where the status line shares the screen, a line reaches it only whole
  // (show_whole_lines): the start of the "Processing" line stays kept back.
  if (report->shared_screen != nullptr) return;
  area_lines_done(report, true);
}

void report_tag_left_alone(Report* report, const char* tag, const TagVerdict& verdict) {
  if (!report->notes) return;
  if (verdict.outcome == TAG_SELECTED || verdict.outcome == TAG_REPEATED) return;
  char shown[4 * TAG_LENGTH + 1];
  escape_text(reinterpret_cast<const uint8_t*>(tag), TAG_LENGTH, QUOTES_ESCAPED, shown,
              sizeof shown);
  print(report, "Tag \"%s\" selects no area: ", shown);
  switch (verdict.outcome) {
    case TAG_NO_AREA:
      put(report, "no area has this tag\n");
      break;
    case TAG_SELECTED:
    case TAG_REPEATED:
      break;
    case TAG_NOT_SQUISH:
      print(report, "its area is not a Squish base (base type %lu)%s\n",
            static_cast<unsigned long>(verdict.base_type),
            verdict.base_type == BASE_TYPE_MSG ? "; -m would take it" : "");
      break;
    case TAG_NO_BASE_PATH:
      put(report, verdict.base_type == BASE_TYPE_MSG ? "its *.MSG area names no directory\n"
                                                     : "its Squish area names no base path\n");
      break;
    case TAG_CASE_DIFFERS:
      escape_text(reinterpret_cast<const uint8_t*>(verdict.other_tag), TAG_LENGTH, QUOTES_ESCAPED,
                  shown, sizeof shown);
      print(report, "area tag \"%s\" differs from it only in letter case\n", shown);
      break;
  }
}

void report_summary(Report* report, const RunTotals& totals) {
  if (!report->notes) return;
  print(report, "%lld %s selected, %lld %s %s, %lld %s failed, %lld damaged", totals.areas,
        selected_word(report, totals.areas), totals.updated, messages(totals.updated),
        updated_word(report), totals.failed, noun(totals.failed, "base", "bases"), totals.damaged);
  if (totals.kept != 0) print(report, ", %lld kept as agreeing", totals.kept);
  if (totals.undated != 0) {
    print(report, ", %lld left alone without a packed date", totals.undated);
  }
  if (totals.not_reached != 0) print(report, ", %lld not reached", totals.not_reached);
  put(report, "\n");
}

Status close_report(Report* report) {
  // The first write that failed gives the reason; else the flush or the
  // close, whichever failed first.
  int reason = report->write_error;
  bool failed = reason != 0 || std::ferror(report->out) != 0;
  errno = 0;
  if (std::fflush(report->out) != 0) {
    failed = true;
    if (reason == 0) reason = errno;
  }
  errno = 0;
  if (std::fclose(report->out) != 0) {
    failed = true;
    if (reason == 0) reason = errno;
  }
  if (!failed) return Status{};
  if (reason == 0) reason = EIO;
  std::fprintf(report->errors, "velorund: cannot write the report: %s\n", std::strerror(reason));
  return status_of(StatusCode::WRITE_FAILED, std::strerror(reason));
}

void report_undo_file_not_created(Report* report, const char* name, const Status& status) {
  print(report, "Could not create the undo file %s: %s\n", name, status.reason.text);
}

void report_undo_file_not_written(Report* report, const char* name, const Status& status) {
  print(report, "Could not write the undo file %s: %s\n", name, status.reason.text);
}

void report_run_stopped(Report* report, long long not_reached) {
  print(report, "Run stopped: %lld %s not reached\n", not_reached,
        selected_word(report, not_reached));
}

void report_undo_hint(Report* report, const char* name) {
  if (!report->quiet) print(report, "To undo this run: velorund --undo %s\n", name);
}

void report_undo_file_not_opened(Report* report, const char* name, const Status& status) {
  print(report, "Could not open the undo file %s: %s\n", name, status.reason.text);
}

void report_undo_file_not_read(Report* report, const char* name, const Status& status) {
  print(report, "Could not read the undo file %s: %s\n", name, status.reason.text);
}

void report_not_undo_file(Report* report, const char* name) {
  print(report, "Undo file %s is not an undo file\n", name);
}

void report_undo_file_damaged(Report* report, const char* name, long line) {
  print(report, "Undo file %s is damaged at line %ld\n", name, line);
}

void report_undo_tail_ignored(Report* report, const char* name, long lines) {
  if (report->notes) {
    print(report, "Undo file %s: %ld %s after its last commit ignored, never synced\n\n", name,
          lines, noun(lines, "line", "lines"));
  }
}

void report_message_field_changed(Report* report, const TextDateRewrite& field,
                                  const uint8_t* now) {
  if (!report->reasons) return;
  show_kept_back_area(report);
  ShownTexts shown = shown_texts(field);
  if (now == nullptr) {
    print(report, "  message: no longer holds a text date, recorded \"%s\" -> \"%s\"\n",
          shown.old_text, shown.new_text);
    return;
  }
  char now_text[4 * TEXT_DATE_SIZE + 1];
  escape_text(now, TEXT_DATE_SIZE, QUOTES_ESCAPED, now_text, sizeof now_text);
  print(report, "  message: holds \"%s\", recorded \"%s\" -> \"%s\"\n", now_text, shown.old_text,
        shown.new_text);
}

void report_field_changed(Report* report, const TextDateRewrite& field, const uint8_t* now) {
  if (!report->reasons) return;
  show_kept_back_area(report);
  ShownTexts shown = shown_texts(field);
  uint64_t frame = frame_of_text_date(field.field_offset);
  if (now == nullptr) {
    print(report,
          "  message (frame at %llu): no longer a message frame, recorded \"%s\" -> \"%s\"\n",
          static_cast<unsigned long long>(frame), shown.old_text, shown.new_text);
    return;
  }
  char now_text[4 * TEXT_DATE_SIZE + 1];
  escape_text(now, TEXT_DATE_SIZE, QUOTES_ESCAPED, now_text, sizeof now_text);
  print(report, "  message (frame at %llu): holds \"%s\", recorded \"%s\" -> \"%s\"\n",
        static_cast<unsigned long long>(frame), now_text, shown.old_text, shown.new_text);
}

namespace {

void restore_result_lines(Report* report, const RestoreResult& result) {
  const Status& status = result.status;
  // A base a quiet run still keeps back was put back whole: only trouble
  // shows it.
  bool whole = status.ok() && result.changed == 0;
  if (report->kept_back_data_file != nullptr && whole) {
    drop_kept_back_area(report);
    return;
  }
  show_kept_back_area(report);
  const char* restored = report->mode == REPAIR_DRY_RUN ? "to restore" : "restored";
  if (status.code == StatusCode::NOT_OPENED) {
    report_not_opened(report, status);
    return;
  }
  if (status.code == StatusCode::REPLACED) {
    put(report, "replaced since the run, left alone\n\n");
    return;
  }
  if (not_locked(status)) {
    report_not_locked(report, status);
    return;
  }
  if (status.ok()) {
    print(report, "%ld %s %s", result.restored, messages(result.restored), restored);
  } else if (status.code == StatusCode::IDENTIFY_FAILED) {
    print(report, "failed: could not identify the file, %ld %s %s before it", result.restored,
          messages(result.restored), restored);
  } else if (status.code == StatusCode::CLOSE_FAILED || status.code == StatusCode::LENGTH_FAILED) {
    print(report, "failed: %s error, %ld %s %s before it",
          status.code == StatusCode::CLOSE_FAILED ? "close" : "length", result.restored,
          messages(result.restored), restored);
  } else {
    print(report, "failed: %s error at offset %llu, %ld %s %s before it",
          status.code == StatusCode::READ_FAILED ? "read" : "write",
          static_cast<unsigned long long>(status.offset), result.restored,
          messages(result.restored), restored);
  }
  if (result.already != 0) print(report, ", %ld already restored", result.already);
  if (result.changed != 0) print(report, ", %ld changed since and left alone", result.changed);
  if (!status.ok() && report->reasons && status.reason.text[0] != '\0') {
    print(report, ": %s", status.reason.text);
  }
  put(report, "\n\n");
}

}  // namespace

void report_restore_result(Report* report, const RestoreResult& result) {
  restore_result_lines(report, result);
  area_lines_done(report, !result.status.ok() || result.restored != 0 || result.changed != 0);
}

void report_undo_summary(Report* report, const RunTotals& totals) {
  if (!report->notes) return;
  print(report, "%lld %s in the undo file, %lld %s %s, %lld already restored, ", totals.areas,
        noun(totals.areas, "base", "bases"), totals.restored, messages(totals.restored),
        report->mode == REPAIR_DRY_RUN ? "to restore" : "restored", totals.already);
  print(report, "%lld changed since, %lld %s failed\n", totals.changed, totals.failed,
        noun(totals.failed, "base", "bases"));
}

}  // namespace velorund
