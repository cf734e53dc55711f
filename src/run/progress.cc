/*
 * Keeps a status line of a run on one terminal line and redraws it in place. The run's events
 * store what they report in the ProgressState inside a shared ProgressLine, and most of them then
 * call progress_tick. That decides by the clock whether a drawing is due, has format_progress
 * build the text, and writes it over the old one. The field `shown` carries the length of the text
 * on screen from one drawing to the next, and to progress_clear, which blanks that many columns.
 */
#include "run/progress.h"

#include <chrono>
#include <cstring>

#include "run/escape.h"

namespace velorund {

namespace {

// Appends `text` to `line` (`*length` bytes used of `capacity`), as far as
// it fits with a NUL after it.
void append(char* line, size_t capacity, size_t* length, const char* text) {
  // Needs `*length` below `capacity`, or the unsigned subtraction wraps.
  size_t room = capacity - 1 - *length;
  size_t size = std::strlen(text);
  if (size > room) size = room;
  std::memcpy(line + *length, text, size);
  *length += size;
  line[*length] = '\0';
}

// Copies `text` into `out` (PROGRESS_NAME_SIZE bytes) as the status line
// shows it: bytes outside 0x20-0x7E as \xNN, cut to fit.
void shown_name(const char* text, char* out) {
  escape_text(reinterpret_cast<const uint8_t*>(text), std::strlen(text), QUOTES_AS_THEY_ARE, out,
              PROGRESS_NAME_SIZE);
}

}  // namespace

size_t format_progress(const ProgressState& state, size_t width, char* out) {
  // No room even for the NUL, and `width - 1` below would wrap.
  if (width == 0) return 0;
  // The parts around the tag, then the tag in what room is left.
  char tag_shown[PROGRESS_NAME_SIZE];
  char data_file_shown[PROGRESS_NAME_SIZE];
  shown_name(state.tag, tag_shown);
  shown_name(state.data_file, data_file_shown);
  char head[16];
  std::snprintf(head, sizeof head, "%u%% ", state.percent);
  char rest[2 * PROGRESS_NAME_SIZE];
  if (state.waiting) {
    std::snprintf(rest, sizeof rest, ": waiting for the lock on %s, %ld s of %ld", data_file_shown,
                  state.waited_seconds, state.wait_limit_seconds);
  } else {
    // Two 20-digit numbers with " of " and " files, " take 52 bytes, so 64 hold any values.
    char walked[64] = "";
    if (state.base_size != 0 && state.files) {
      std::snprintf(walked, sizeof walked, "%llu of %llu files, ",
                    static_cast<unsigned long long>(state.base_walked),
                    static_cast<unsigned long long>(state.base_size));
    } else if (state.base_size != 0) {
      // The shift rounds down: 3,500,000 bytes show as 3 MiB.
      std::snprintf(walked, sizeof walked, "%llu of %llu MiB, ",
                    static_cast<unsigned long long>(state.base_walked >> 20),
                    static_cast<unsigned long long>(state.base_size >> 20));
    }
    std::snprintf(rest, sizeof rest, ": %s%lld %s %s", walked, state.updated,
                  state.updated == 1 ? "message" : "messages",
                  state.dry_run ? "to update" : "updated");
  }
  size_t room = width - 1;
  size_t fixed = std::strlen(head) + std::strlen(rest);
  size_t tag = std::strlen(tag_shown);
  char line[PROGRESS_MAX_WIDTH + 2 * PROGRESS_NAME_SIZE + 32];
  size_t length = 0;
  line[0] = '\0';
  append(line, sizeof line, &length, head);
  // The tag goes in whole if it fits, or if not even one character of it and "..." would; the cut
  // at the end then trims the line. With width 40, room is 39; "42% " and ": 7 messages updated"
  // make fixed 24, so a 20-character tag keeps 39 - 24 - 3 = 12 characters before the dots. The
  // second test also keeps this subtraction from wrapping.
  if (fixed + tag <= room || fixed + 4 > room) {
    append(line, sizeof line, &length, tag_shown);
  } else {
    // A tag too long for the line: as much of it as fits, then "...".
    size_t kept = room - fixed - 3;
    std::memcpy(line + length, tag_shown, kept);
    length += kept;
    line[length] = '\0';
    append(line, sizeof line, &length, "...");
  }
  append(line, sizeof line, &length, rest);
  // A terminal too narrow for even that gets the line's start.
  if (length > room) length = room;
  std::memcpy(out, line, length);
  out[length] = '\0';
  return length;
}

ProgressPlan plan_progress(const CommandLine& line, const StreamFacts& streams) {
  bool watched = line.progress == PROGRESS_AUTO && !line.quiet && streams.errors_on_terminal &&
                 !streams.report_through_pipe;
  // PROGRESS_ON overrides quiet and the pipe, but not the command.
  bool drawn = line.command == COMMAND_RUN && (line.progress == PROGRESS_ON || watched);
  return ProgressPlan{drawn, drawn && streams.report_on_terminal};
}

void progress_tick(ProgressLine* line, uint64_t now_milliseconds) {
  if (line->out == nullptr) return;
  if (now_milliseconds - line->start_milliseconds < PROGRESS_FIRST_DRAW_MILLISECONDS) return;
  if (line->drawn && now_milliseconds - line->drawn_milliseconds < PROGRESS_REDRAW_MILLISECONDS) {
    return;
  }
  // The cap keeps the text within `text`, whose size is PROGRESS_MAX_WIDTH.
  size_t width = line->width < PROGRESS_MAX_WIDTH ? line->width : PROGRESS_MAX_WIDTH;
  char text[PROGRESS_MAX_WIDTH];
  size_t length = format_progress(line->state, width, text);
  // Over what was there: the new text, blanks over the rest of the old.
  std::fputc('\r', line->out);
  std::fputs(text, line->out);
  for (size_t i = length; i < line->shown; ++i) std::fputc(' ', line->out);
  // The blanks left the cursor past the text; writing it again puts the cursor right behind it.
  if (length < line->shown) {
    std::fputc('\r', line->out);
    std::fputs(text, line->out);
  }
  std::fflush(line->out);
  line->shown = length;
  line->drawn = true;
  line->drawn_milliseconds = now_milliseconds;
}

// `drawn` and its time stay set, so the next drawing still waits out the redraw interval.
void progress_clear(ProgressLine* line) {
  if (line->out == nullptr || line->shown == 0) return;
  std::fputc('\r', line->out);
  for (size_t i = 0; i < line->shown; ++i) std::fputc(' ', line->out);
  std::fputc('\r', line->out);
  std::fflush(line->out);
  line->shown = 0;
}

// The clock's starting point is arbitrary, so only differences count: `start_milliseconds` must
// come from this clock too.
uint64_t monotonic_milliseconds() {
  auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

void progress_area(ProgressLine* line, const char* tag, const char* data_file, uint64_t done,
                   uint64_t all) {
  if (line == nullptr) return;
  ProgressState& state = line->state;
  state.percent = all == 0 ? 0 : static_cast<unsigned>(done * 100 / all);
  state.tag = tag;
  state.data_file = data_file;
  // The last base's counts must not show under the new tag; `updated` stays, being the run's
  // total.
  state.base_walked = 0;
  state.base_size = 0;
  state.files = false;
  state.waiting = false;
  progress_tick(line, monotonic_milliseconds());
}

void progress_area_done(ProgressLine* line, long long updated) {
  if (line == nullptr) return;
  progress_updated(line, updated);
  // The caller's names may go away now, so the state points at literals instead.
  line->state.tag = "";
  line->state.data_file = "";
}

// Sets the total, replacing what text_date_rewritten has counted up.
void progress_updated(ProgressLine* line, long long updated) {
  if (line != nullptr) line->state.updated = updated;
}

// Draws nothing itself; the new count shows at the next drawing.
void ProgressWatcher::text_date_rewritten(const TextDateRewrite& /*rewrite*/) {
  if (line_ != nullptr) ++line_->state.updated;
}

void ProgressWatcher::walked(uint64_t walked, uint64_t size) {
  if (line_ == nullptr) return;
  // A walk that advances means the wait for the lock is over.
  line_->state.waiting = false;
  line_->state.base_walked = walked;
  line_->state.base_size = size;
  progress_tick(line_, monotonic_milliseconds());
}

void ProgressWatcher::files_walked(uint64_t done, uint64_t found) {
  if (line_ == nullptr) return;
  line_->state.base_walked = done;
  line_->state.base_size = found;
  // Switches the counts from MiB to files until progress_area resets it.
  line_->state.files = true;
  progress_tick(line_, monotonic_milliseconds());
}

void ProgressWatcher::waiting_for_lock(long waited_milliseconds, long limit_seconds) {
  if (line_ == nullptr) return;
  line_->state.waiting = true;
  // Whole seconds, rounded down: 1999 ms show as 1 s.
  line_->state.waited_seconds = waited_milliseconds / 1000;
  line_->state.wait_limit_seconds = limit_seconds;
  progress_tick(line_, monotonic_milliseconds());
}

}  // namespace velorund
