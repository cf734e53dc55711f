// The status line a long run draws on standard error while a person
// watches it, and only then: one line, redrawn in place with a carriage
// return, at most PROGRESS_REDRAW_MILLISECONDS apart and not before
// PROGRESS_FIRST_DRAW_MILLISECONDS into the run, so that a short run draws
// none. The report on standard output never carries a byte of it.
//
// Layout (cut to the terminal's width less one column):
//   PP% TAG: RESULT
// where RESULT is one of
//   N messages updated                    (a dry run: "to update")
//   W of S MiB, N messages updated        (a base walked for a while)
//   waiting for the lock on NAME, T s of L
// PP is how far through MAREA.DAT the run is, by bytes (or through the
// bases of the command line); TAG is the area's tag, control bytes shown as
// \xNN, cut with "..." when the line is too wide.
#ifndef VELORUND_RUN_PROGRESS_H_
#define VELORUND_RUN_PROGRESS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "run/options.h"
#include "run/report.h"
#include "squish/repair.h"

namespace velorund {

constexpr uint64_t PROGRESS_FIRST_DRAW_MILLISECONDS = 500;
constexpr uint64_t PROGRESS_REDRAW_MILLISECONDS = 250;
// Room for the tag and the data file's name as the line shows them.
constexpr size_t PROGRESS_NAME_SIZE = 256;
// The widest line drawn, whatever the terminal's width.
constexpr size_t PROGRESS_MAX_WIDTH = 512;

// What the status line shows.
struct ProgressState {
  unsigned percent = 0;         // of MAREA.DAT (or the bases) done
  const char* tag = "";         // the current area's tag, and
  const char* data_file = "";   // its data file, as they stand
                                // (drawn safe); they must live
                                // while the line may be drawn
  bool dry_run = false;         // "to update"
  long long updated = 0;        // messages updated so far, in all bases
  uint64_t base_walked = 0;     // bytes of frames walked in the base...
  uint64_t base_size = 0;       // ...of its size; 0: not shown
  bool files = false;           // *.MSG: those two count message files
  bool waiting = false;         // for the base lock:
  long waited_seconds = 0;      // so long,
  long wait_limit_seconds = 0;  // of so long
};

// Writes the status line for `state` into `out` (at least `width` bytes),
// at most `width` - 1 characters and a NUL; returns its length.
size_t format_progress(const ProgressState& state, size_t width, char* out);

// The status line of one run. `out` null: off, and every call is a no-op.
struct ProgressLine {
  std::FILE* out = nullptr;         // standard error
  size_t width = 80;                // the terminal's columns
  uint64_t start_milliseconds = 0;  // when the run began
  uint64_t drawn_milliseconds = 0;  // when the line was last drawn
  bool drawn = false;               // it has been drawn at least once
  size_t shown = 0;                 // columns it takes on the screen now
  ProgressState state;
};

// Where a run's two streams go, as the system tells.
struct StreamFacts {
  bool errors_on_terminal;   // standard error goes to a terminal
  bool report_through_pipe;  // standard output goes to a pipe or a socket
  bool report_on_terminal;   // standard output goes to a terminal
};

// What a run does with its status line.
struct ProgressPlan {
  bool drawn;             // the status line is drawn on standard error
  bool report_on_screen;  // drawn, and the report goes to a terminal too:
                          // the line is wiped before each report line
};

// Whether the run `line` asks for draws its status line, its streams going
// as `streams` says: only a run of areas or bases does (no --help,
// --version, --undo, nor a wrong line), where asked for (--progress), or,
// with neither option, where a person watches standard error and did not
// ask for quiet; not by itself where the report goes to a pipe: a pager or
// another program may draw on the same screen, out of step with it.
ProgressPlan plan_progress(const CommandLine& line, const StreamFacts& streams);

// Draws the line for its state if it is due at `now_milliseconds`: half a
// second into the run, and a quarter of a second after the last drawing.
void progress_tick(ProgressLine* line, uint64_t now_milliseconds);

// Wipes the line off the screen, if it is there.
void progress_clear(ProgressLine* line);

// Milliseconds on a clock that only moves forward, for progress_tick.
uint64_t monotonic_milliseconds();

// The run's events for the status line, each drawing it if it is due
// (progress_tick at monotonic_milliseconds); with `line` null, no status
// line, each does nothing.
// The area `tag` whose data file `data_file` is repaired next, `done` of
// `all` along (bytes of MAREA.DAT before its record, of the file's; or
// bases of those named); `all` 0: not known. The names must live until
// progress_area_done.
void progress_area(ProgressLine* line, const char* tag, const char* data_file, uint64_t done,
                   uint64_t all);
// The area is done, `updated` messages updated so far in all bases.
void progress_area_done(ProgressLine* line, long long updated);
// An area before the one being repaired is done (its base was pending in
// the undo file's batch): `updated` messages updated so far, the area
// shown left as it is.
void progress_updated(ProgressLine* line, long long updated);

// The status line's watcher of a walk (`line` null: off): each text date
// rewritten counted, how far the walk is, and the wait for the base's
// lock.
class ProgressWatcher final : public RewriteObserver {
 public:
  explicit ProgressWatcher(ProgressLine* line) : line_(line) {}
  void text_date_rewritten(const TextDateRewrite& rewrite) override;
  void walked(uint64_t walked, uint64_t size) override;
  void files_walked(uint64_t done, uint64_t found) override;
  void waiting_for_lock(long waited_milliseconds, long limit_seconds) override;

 private:
  ProgressLine* line_;
};

// The status line as the report sees it where the two share a screen: it
// makes way by wiping itself off (progress_clear).
class ProgressMakesWay final : public ScreenShare {
 public:
  explicit ProgressMakesWay(ProgressLine* line) : line_(line) {}
  void make_way() override { progress_clear(line_); }

 private:
  ProgressLine* line_;
};

}  // namespace velorund

#endif  // VELORUND_RUN_PROGRESS_H_
