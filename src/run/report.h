// The report: every word the tool prints, made from the results and events
// the run returns, but the program's own texts (the banner, --help and
// --version: help.h). Standard output gets the report; standard error only
// why a command line is wrong (as GNU tools say it, in the words the report
// gives it where it says it too) and the line that says the report itself
// could not be written.
//
// Layout of a run's report:
//   Velorund vMAJOR.MINOR
//   Text date repair for Squish message bases, by the Velorund developers
//   (empty line)
//   [Dry run: no base is written]      (a dry run: this line and an empty
//                                        one)
//   then either the input failure lines ("Unknown option: X", "Syntax:
//   ...", "Could not open ...") or, for each selected area:
//   Echotag: TAG                       (none for a base named by --bases)
//   Processing NAME... RESULT          (RESULT: count, failure, "could
//   [Damaged frame chain at offset N: REASON]   not open" or "could not
//                                                lock")
//   (empty line)
// and, after them, a line if MAREA.DAT could not be read to its end
// ("Could not read MAREA.DAT", with --verbose ": REASON" after it, or
// "MAREA.DAT is cut short at offset N"). With --verbose, a close of the
// log that failed is said where the log is closed, before the areas
// ("Could not close LOG: REASON"), and one of MAREA.DAT after the lines on
// the log's tags ("Could not close MAREA.DAT: REASON").
// With --verbose, a base that --bases names again, by the same path or
// another, is not walked again but said, in its place:
//   Base NAME is the same file as NAME2: walked once
//   (empty line)
// With --verbose, after the areas (and after the lines on the log's tags
// and on the close of MAREA.DAT) the summary:
//   N areas selected, M messages updated, F bases failed, D damaged
// (and ", K kept as agreeing" when -k kept any; with --bases "N bases
// selected" first): F the bases failed, not opened, not locked or whose
// walk failed ("failed: ..."), and D the damaged ones apart
// (RunTotals)
// A quiet run (--quiet) prints no banner, no dry run line, no lines on the
// log's tags or on failed closes and no summary, and an area's lines only
// if its base was not walked whole (or, with --list, once a text date of it
// is rewritten).
// With --list the "Processing" line ends after "NAME...", a line follows
// for each text date rewritten, then RESULT on a line of its own:
//     message PLACE (frame at OFFSET): "OLD" -> "NEW"
// A dry run says "to update" where a run says "updated".
// The report of an undo (--undo) has the same shape, a "Processing" line
// for each base of the undo file (its full path), without "Echotag" lines;
// with -v the "Processing" line ends after "NAME...", a line follows for
// each text date left alone as changed since, then RESULT on a line of
// its own:
//     message (frame at OFFSET): holds "NOW", recorded "OLD" -> "NEW"

#ifndef VELORUND_RUN_REPORT_H_
#define VELORUND_RUN_REPORT_H_

#include <cstdint>
#include <cstdio>

#include "common/file_system.h"
#include "run/left_alone.h"
#include "run/options.h"
#include "squish/repair.h"
#include "squish/restore.h"

namespace velorund {

// A line of another stream that shares the report's screen (the status
// line), as the report sees it: wiped off before report text goes to the
// screen.
class ScreenShare {
 public:
  virtual ~ScreenShare() = default;
  virtual void make_way() = 0;
};

// Where the report goes, and what kind of run it tells of, set once when
// it is made (make_report).
struct Report {
  std::FILE* const out;      // the report
  std::FILE* const errors;   // why a command line is wrong, and the line
                             // saying the report could not be written
  const RepairMode mode;     // a dry run's counts are of text dates to update
  const bool list_rewrites;  // a line for each text date rewritten
  const bool quiet;          // only the areas that need the sysop: no
                             // banner, no dry run line, no area walked
                             // whole (unless a rewrite of it is listed)
  const bool reasons;        // why a file did not open or lock, and the
                             // system's reason for a base that failed
  const bool notes;          // why a tag selected nothing, a close that
                             // failed, a base walked once, and the summary
  // --bases: the run tells of bases named on the command line, not areas.
  const bool named_bases;
  // How long a base that another program had locked was waited for.
  const long lock_wait_seconds;
  int write_error = 0;  // errno of the first write to `out` that failed
  // A quiet run's area whose lines are kept back until its base proves to
  // need them (kept_back_data_file not null; kept_back_tag null for a base without
  // an area); the names live until its result is reported.
  const char* kept_back_tag = nullptr;
  const char* kept_back_data_file = nullptr;
  // The status line, where it shares the screen with the report (else
  // null): it makes way before each write, and the report's stream, fully
  // buffered, is handed to the system a whole line at a time.
  ScreenShare* shared_screen = nullptr;
  // When the report's stream was last handed to the system
  // (monotonic_milliseconds).
  uint64_t flushed_milliseconds = 0;
  // A "Processing" line waits for its count on the same line: a line of a
  // message file that comes first ends it.
  bool line_open = false;
};

// The report of the run `line` asks for, to `out`, and to `errors` why the
// line is wrong. What the report says and what it leaves out is decided
// here: -v gives the reasons and the notes, -q leaves out what needs no
// sysop and the notes with it; a wrong command line is never quiet, it
// prints the banner and why.
Report make_report(const CommandLine& line, std::FILE* out, std::FILE* errors);

// What a run did to the areas it selected, added up for the summary, and
// the run's other failures: the run status is made of them (run_status).
struct RunTotals {
  long long areas = 0;    // selected (with --bases: bases selected)
  long long updated = 0;  // messages updated (in a dry run: to update), in
                          // every base, whole or not
  long long failed = 0;   // bases failed: not opened, not locked, or whose
                          // walk failed (a WalkResult whose status is not
                          // OK)
  long long damaged = 0;  // bases whose frame chain ends in damage
  long long kept = 0;     // text dates left alone as agreeing (-k)
  long long undated = 0;  // *.MSG: Local messages left alone, their packed
                          // date naming no moment
  // Of `areas`, those a run stopped for its undo file did not reach.
  long long not_reached = 0;
  // Failures of the run that are no base: a wrong command line, a log or
  // MAREA.DAT not opened, MAREA.DAT not read to its end, the report not
  // written; the undo file not created or not written to its end; with
  // --undo, the undo file not opened, not read or damaged.
  long long run_failures = 0;
  // --undo: `areas` counts the bases of the undo file, `failed` those not
  // opened, replaced, not locked or whose restore failed, and these the
  // text dates.
  long long restored = 0;  // put back (in a dry run: to put back)
  long long already = 0;   // that had the old text already
  long long changed = 0;   // left alone, changed since the run: failures
};

// The banner (help.h): the three lines every run starts with (none in a
// quiet run).
void report_banner(Report* report);

// The line that says a run is a dry run, and an empty line (none in a
// quiet run).
void report_dry_run(Report* report);

// The usage line of a wrong command line of the form `form`: "Syntax:
// PROGRAM echotoss.log", or "--bases BASE..." or "--undo FILE" in its
// place; `program` is argv[0], or null when the system gave none.
void report_syntax(Report* report, const char* program, CommandForm form);

// The wrong command line `line`. On the report, why it is wrong where
// batch files and logs read it (an unknown option, a wrong wait), then the
// usage line (report_syntax); on the error stream, why it is wrong in the
// same words, then where to learn more, as GNU tools say them:
//   velorund: WHY
//   Try 'velorund --help' for more information.
// Each fault's words are said once, in report.cc's table, for both
// streams. `program` is argv[0], or null.
void report_wrong_command_line(Report* report, const CommandLine& line, const char* program);

// On the report, as report_wrong_command_line: the unknown option `option`
// (as given), then the usage line.
void report_unknown_option(Report* report, const char* option, const char* program,
                           CommandForm form);

// The --help and --version texts (help.h).
void report_help(Report* report);
void report_version(Report* report);

// The echo tag log `log` could not be opened or read (`status`); with
// --verbose, for the reason of `status`.
void report_log_failed(Report* report, const char* log, const Status& status);

// MAREA.DAT could not be opened (with --verbose: in `directory`, unless
// that is empty, for the reason of `status`); could not be read to its end
// (with --verbose, for the reason of `status`, unless that is empty).
void report_area_file_not_opened(Report* report, const char* directory, const Status& status);
void report_area_file_not_read(Report* report, const Status& status);
// MAREA.DAT ends inside the record that starts at `offset`.
void report_area_file_cut_short(Report* report, uint64_t offset);

// With --verbose, a close that failed (`status`), once the log `log` (as
// given) or MAREA.DAT was read: nothing was lost, so nothing is said
// without it, nor in a quiet run.
void report_log_not_closed(Report* report, const char* log, const Status& status);
void report_area_file_not_closed(Report* report, const Status& status);

// On the report, as report_wrong_command_line: a wait for --wait that is
// no number of seconds in range (`value` as given, or null when none was),
// then the usage line.
void report_bad_wait(Report* report, const char* value, const char* program, CommandForm form);

// A selected area: its "Echotag" line (none when `tag` is null, for a base
// named by --bases) and the start of the "Processing" line of its data
// file `data_file` (with --list, the whole line). A quiet run keeps them
// back; `tag` and `data_file` must then live until the area's result is
// reported.
void report_area(Report* report, const char* tag, const char* data_file);

// With --verbose, the line that says the base `data_file` named by
// --bases is the file `walked` already was, and is not walked again;
// nothing in a quiet run.
void report_base_walked_once(Report* report, const char* data_file, const char* walked);

// With --list, the line of one text date rewritten (after its area's lines,
// if a quiet run kept them back); otherwise nothing.
void report_rewrite(Report* report, const TextDateRewrite& rewrite);

// A *.MSG area: with -l, the rewrite of the text date of the message file
// `name`, "  message 12.MSG: "old" -> "new"".
void report_message_rewrite(Report* report, const char* name, const TextDateRewrite& rewrite);

// A *.MSG area: with -v, the message file `name` not opened, read, written
// or closed, as `status` says: "  12.MSG: could not open: REASON".
void report_message_file_failed(Report* report, const char* name, const Status& status);

// A *.MSG area: the message file `name`, of `length` bytes, is shorter
// than its header: damaged, said whatever the options.
void report_message_file_short(Report* report, const char* name, uint64_t length);

// The rest of the "Processing" line for `result`: "could not open" (with
// --verbose and the reason), the count line or the failure line, any
// damage line, then the empty line. A quiet run prints the area's lines
// and this only for a base not walked whole, or one whose rewrites were
// listed. The area's lines are then handed to the system (the stream
// flushed), as report_restore_result's and report_base_walked_once's are:
// at once when the base was written or failed, else at least once a
// second, so that a report in a file keeps every area done before a kill.
void report_base_result(Report* report, const WalkResult& result);

// A walk waits for its base's lock: the lines held in the report's stream
// are handed to the system, as the wait may be long.
void report_waiting(Report* report);

// With --verbose, the line that says why log tag `tag` selected no area,
// by `verdict`; nothing for a tag that selected one or repeats another,
// nor in a quiet run.
void report_tag_left_alone(Report* report, const char* tag, const TagVerdict& verdict);

// With --verbose, the summary line of `totals`; nothing in a quiet run.
void report_summary(Report* report, const RunTotals& totals);

// Flushes and closes the report's stream. If a write to it, its flush or
// its close failed, prints "velorund: cannot write the report: REASON"
// (the system's text for the error of the first that failed) as one line
// on the error stream and returns WRITE_FAILED with that text.
Status close_report(Report* report);

// -u: the undo file `name` could not be created, or written to its end
// (the run-complete line, its sync or its close), for the reason of
// `status`; and, unless quiet, the line that says how to take the run back.
void report_undo_file_not_created(Report* report, const char* name, const Status& status);
void report_undo_file_not_written(Report* report, const char* name, const Status& status);
void report_undo_hint(Report* report, const char* name);
// -u: the run stopped, as its undo file could not record a batch, with
// `not_reached` of the areas (or bases) it selected not reached; said in
// a quiet run too.
void report_run_stopped(Report* report, long long not_reached);

// --undo: the undo file `name` could not be opened (`status` NOT_OPENED) or
// read (READ_FAILED), for the reason of `status`; it is damaged at `line`;
// with --verbose, `lines` lines at its end were ignored as never synced.
void report_undo_file_not_opened(Report* report, const char* name, const Status& status);
void report_undo_file_not_read(Report* report, const char* name, const Status& status);
void report_undo_file_damaged(Report* report, const char* name, long line);
// --undo: the file `name` holds no undo file's header: another file.
void report_not_undo_file(Report* report, const char* name);
void report_undo_tail_ignored(Report* report, const char* name, long lines);

// --undo, with --verbose: a text date left alone because it changed since
// the run; `now` is what it holds, or null when its frame is no message
// frame any more.
void report_field_changed(Report* report, const TextDateRewrite& field, const uint8_t* now);

// --undo: the same of the field of a message file (restore_message_file).
void report_message_field_changed(Report* report, const TextDateRewrite& field, const uint8_t* now);

// --undo: the end of a base's "Processing" line, as report_base_result
// for a run:
//   N messages restored[, K already restored][, C changed since and left alone]
// ("to restore" in a dry run), or "replaced since the run, left alone",
// or why it could not be opened, locked or restored.
void report_restore_result(Report* report, const RestoreResult& result);

// --undo, with --verbose, after the bases:
//   N bases in the undo file, M messages restored, K already restored,
//   C changed since, F bases failed
void report_undo_summary(Report* report, const RunTotals& totals);

}  // namespace velorund

#endif  // VELORUND_RUN_REPORT_H_
