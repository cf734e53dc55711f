// The status line: its words for each state, cut to the terminal, and when
// it is drawn and wiped; each drawing as the bytes that reach standard
// error. Which runs draw it, and how it makes way for the report on a
// screen the two share.
#include "run/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "run/options.h"
#include "run/report.h"
#include "squish/repair.h"
#include "testing/builders.h"
#include "testing/process.h"
#include "testing/scratch_dir_test.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace {

ProgressState state_of(unsigned percent, const char* tag, long long updated) {
  ProgressState state;
  state.percent = percent;
  state.tag = tag;
  state.data_file = "Msgs/FidoGen.sqd";
  state.updated = updated;
  return state;
}

std::string formatted(const ProgressState& state, size_t width) {
  char out[PROGRESS_MAX_WIDTH];
  size_t length = format_progress(state, width, out);
  EXPECT_EQ(length, std::string(out).size());
  return out;
}

}  // namespace

TEST(Progress, EachStateHasItsLine) {
  ProgressState plain = state_of(42, "FIDO.GENERAL", 1234);
  ProgressState dry = plain;
  dry.dry_run = true;
  ProgressState walking = plain;
  walking.base_walked = 512u << 20;
  walking.base_size = 4096ull << 20;
  ProgressState files = plain;
  files.base_walked = 256;
  files.base_size = 20000;
  files.files = true;
  ProgressState waiting = plain;
  waiting.waiting = true;
  waiting.waited_seconds = 3;
  waiting.wait_limit_seconds = 10;
  ProgressState control = state_of(0, "BAD\x1b[2J", 0);
  ProgressState quoted = state_of(0, "A\"B\\C", 0);
  ProgressState done = state_of(100, "LAST", 7);
  ProgressState one = state_of(3, "ECHO1", 1);
  struct Case {
    ProgressState state;
    size_t width;
    const char* line;
  } cases[] = {
      {plain, 80, "42% FIDO.GENERAL: 1234 messages updated"},
      {dry, 80, "42% FIDO.GENERAL: 1234 messages to update"},
      {walking, 80, "42% FIDO.GENERAL: 512 of 4096 MiB, 1234 messages updated"},
      {files, 80, "42% FIDO.GENERAL: 256 of 20000 files, 1234 messages updated"},
      {waiting, 80, "42% FIDO.GENERAL: waiting for the lock on Msgs/FidoGen.sqd, 3 s of 10"},
      {control, 80, "0% BAD\\x1B[2J: 0 messages updated"},
      // The line puts no quotes around the tag: its quotes are as they are.
      {quoted, 80, "0% A\"B\\C: 0 messages updated"},
      {done, 80, "100% LAST: 7 messages updated"},
      {one, 80, "3% ECHO1: 1 message updated"},
      // One column is kept free, so that the cursor never wraps.
      {plain, 40, "42% FIDO.GENERAL: 1234 messages updated"},
      // A tag too long for the line is cut, with "...".
      {plain, 39, "42% FIDO.GEN...: 1234 messages updated"},
      {plain, 32, "42% F...: 1234 messages updated"},
      // Too narrow for even that: the line's start.
      {plain, 31, "42% FIDO.GENERAL: 1234 message"},
      {plain, 20, "42% FIDO.GENERAL: 1"},
      {plain, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + " columns");
    EXPECT_EQ(formatted(c.state, c.width), c.line);
  }
}

TEST(Progress, ANameKeeps255BytesOfItsShownFormAndNoEscapeInPart) {
  struct Case {
    std::string tag;
    std::string shown;
  } cases[] = {
      {std::string(300, 'A'), std::string(255, 'A')},
      {std::string(254, 'A') + "\x1b", std::string(254, 'A')},
      {std::string(251, 'A') + "\x1b", std::string(251, 'A') + "\\x1B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag.size());
    ProgressState state = state_of(0, c.tag.c_str(), 0);
    EXPECT_EQ(formatted(state, 512), "0% " + c.shown + ": 0 messages updated");
  }
}

TEST(Progress, TheRunsEventsMakeTheLine) {
  // An area, its walk's rewrites and progress and a wait for its lock,
  // then the next area: what the line says after each. The line is off
  // (no stream), so that only its state is looked at.
  ProgressLine line;
  ProgressWatcher watcher(&line);
  const TextDateRewrite rewrite = {};
  struct Step {
    const char* event;
    const char* shown;
  } steps[] = {
      {"area", "25% ECHO1: 0 messages updated"},
      {"rewrite", "25% ECHO1: 1 message updated"},
      {"rewrite", "25% ECHO1: 2 messages updated"},
      {"walked", "25% ECHO1: 3 of 8 MiB, 2 messages updated"},
      {"waiting", "25% ECHO1: waiting for the lock on msg/one.sqd, 2 s of 10"},
      {"walked", "25% ECHO1: 3 of 8 MiB, 2 messages updated"},
      // Done: the count is the run's; the rest waits for the next area.
      {"done", "25% : 3 of 8 MiB, 7 messages updated"},
      // The area's names end with it: none is shown after it.
      {"waiting", "25% : waiting for the lock on , 2 s of 10"},
      {"next area", "50% ECHO2: 7 messages updated"},
      {"area of a size not known", "0% ECHO3: 7 messages updated"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.event);
    const std::string event = step.event;
    if (event == "area") progress_area(&line, "ECHO1", "msg/one.sqd", 50, 200);
    if (event == "rewrite") watcher.text_date_rewritten(rewrite);
    if (event == "walked") watcher.walked(3u << 20, 8u << 20);
    if (event == "waiting") watcher.waiting_for_lock(2999, 10);
    if (event == "done") progress_area_done(&line, 7);
    if (event == "next area") progress_area(&line, "ECHO2", "msg/two.sqd", 100, 200);
    if (event == "area of a size not known") progress_area(&line, "ECHO3", "msg/three.sqd", 9, 0);
    EXPECT_EQ(formatted(line.state, 80), step.shown);
  }
  // No line: nothing to tell.
  ProgressWatcher off(nullptr);
  off.text_date_rewritten(rewrite);
  off.walked(1, 2);
  off.waiting_for_lock(1, 2);
  progress_area(nullptr, "ECHO1", "msg/one.sqd", 1, 2);
  progress_area_done(nullptr, 1);
}

TEST(Progress, DrawnHalfASecondInAtMostFourTimesASecondAndWiped) {
  TempStream errors;
  ProgressLine line;
  line.out = errors.get();
  line.width = 80;
  line.start_milliseconds = 1000;
  line.state = state_of(5, "ECHO1", 0);
  progress_tick(&line, 1000);
  progress_tick(&line, 1499);
  EXPECT_EQ(errors.text(), "");  // a run that ends within half a second draws nothing
  progress_tick(&line, 1500);
  EXPECT_EQ(errors.text(), "\r5% ECHO1: 0 messages updated");
  line.state.updated = 3;
  progress_tick(&line, 1749);
  EXPECT_EQ(errors.text(), "\r5% ECHO1: 0 messages updated");
  // A shorter line blanks what is left of the longer one.
  line.state.tag = "E";
  progress_tick(&line, 1750);
  EXPECT_EQ(errors.text(),
            "\r5% ECHO1: 0 messages updated"
            "\r5% E: 3 messages updated    \r5% E: 3 messages updated");
  progress_clear(&line);
  progress_clear(&line);  // once wiped, nothing more
  EXPECT_EQ(errors.text(),
            "\r5% ECHO1: 0 messages updated"
            "\r5% E: 3 messages updated    \r5% E: 3 messages updated"
            "\r" +
                std::string(24, ' ') + "\r");
  // Off: nothing at all.
  ProgressLine off;
  progress_tick(&off, 100000);
  progress_clear(&off);
}

TEST(Progress, DrawnWhereAskedForOrWatchedUnlessQuietOrPaged) {
  // Where the two streams go: both to files (a toss script's log);
  // standard error on a terminal, the report to a file, to a pipe (a
  // pager), or to the same terminal (a person running it by hand); the
  // report on a terminal and standard error to a file.
  const StreamFacts TO_FILES = {false, false, false};
  const StreamFacts WATCHED = {true, false, false};
  const StreamFacts PAGED = {true, true, false};
  const StreamFacts BY_HAND = {true, false, true};
  const StreamFacts ERRORS_TO_FILE = {false, false, true};
  struct Case {
    const char* name;
    std::vector<const char*> args;  // after argv[0]
    StreamFacts streams;
    bool drawn;
    bool report_on_screen;
  } cases[] = {
      {"to files", {"echotoss.log"}, TO_FILES, false, false},
      {"watched", {"echotoss.log"}, WATCHED, true, false},
      {"by hand", {"echotoss.log"}, BY_HAND, true, true},
      {"paged", {"echotoss.log"}, PAGED, false, false},
      {"errors to a file", {"echotoss.log"}, ERRORS_TO_FILE, false, false},
      {"-a watched", {"-a"}, WATCHED, true, false},
      {"-b watched", {"-b", "msg/one.sqd"}, WATCHED, true, false},
      // Quiet, or asked not to: never by itself.
      {"-q watched", {"-q", "echotoss.log"}, WATCHED, false, false},
      {"--quiet by hand", {"echotoss.log", "--quiet"}, BY_HAND, false, false},
      {"-qn watched", {"-qn", "echotoss.log"}, WATCHED, false, false},
      {"--no-progress watched", {"--no-progress", "echotoss.log"}, WATCHED, false, false},
      {"--no-progress by hand", {"--no-progress", "echotoss.log"}, BY_HAND, false, false},
      // Asked for: wherever the streams go, quiet or not.
      {"--progress to files", {"--progress", "echotoss.log"}, TO_FILES, true, false},
      {"--progress paged", {"--progress", "echotoss.log"}, PAGED, true, false},
      {"--progress -q to files", {"--progress", "-q", "echotoss.log"}, TO_FILES, true, false},
      {"--progress by hand", {"--progress", "echotoss.log"}, BY_HAND, true, true},
      // No run of areas or bases: nothing to show.
      {"--help", {"--help"}, BY_HAND, false, false},
      {"--version", {"--version"}, BY_HAND, false, false},
      {"--undo", {"--undo", "run.undo"}, BY_HAND, false, false},
      {"--progress --undo", {"--progress", "--undo", "run.undo"}, TO_FILES, false, false},
      {"wrong line", {"--progress", "a.log", "b.log"}, BY_HAND, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<const char*> argv = {"velorund"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.push_back(nullptr);
    CommandLine line = parse_command_line(static_cast<int>(argv.size() - 1), argv.data());
    ProgressPlan plan = plan_progress(line, c.streams);
    EXPECT_EQ(plan.drawn, c.drawn);
    EXPECT_EQ(plan.report_on_screen, c.report_on_screen);
  }
}

namespace {

class ProgressOnOneScreen : public ScratchDirTest {};

}  // namespace

TEST_F(ProgressOnOneScreen, TheLineIsWipedBeforeEachReportLineWhichComesWhole) {
  // The report and the status line on one screen, as where standard output
  // and standard error share a terminal: two streams appending to one
  // file, in the order their bytes reach it; the report's stream fully
  // buffered, as the run makes it there.
  std::FILE* out = std::fopen(path("screen").c_str(), "ab");
  std::FILE* errors = std::fopen(path("screen").c_str(), "ab");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(errors, nullptr);
  std::setvbuf(out, nullptr, _IOFBF, BUFSIZ);
  std::vector<const char*> argv = {"velorund", "echotoss.log", nullptr};
  CommandLine command = parse_command_line(2, argv.data());
  Report report = make_report(command, out, errors);
  ProgressLine line;
  line.out = errors;
  line.width = 100;
  line.state = state_of(5, "ECHO1", 0);
  ProgressMakesWay way(&line);
  report.shared_screen = &way;
  // Drawn before the area's first line, and again while the start of its
  // "Processing" line waits for the rest; then after it, and wiped at the
  // end.
  progress_tick(&line, 1000);
  report_area(&report, "ECHO1", "msg/echo1.sqd");
  progress_tick(&line, 1500);
  WalkResult walked;
  walked.updated = 2;
  report_base_result(&report, walked);
  progress_tick(&line, 2000);
  progress_clear(&line);
  EXPECT_EQ(close_report(&report).code, StatusCode::OK);
  std::fclose(errors);
  Bytes bytes = read_file(path("screen"));
  std::string screen(bytes.begin(), bytes.end());
  const std::string WIPE = "\r" + std::string(28, ' ') + "\r";
  EXPECT_EQ(screen, "\r5% ECHO1: 0 messages updated" + WIPE + "Echotag: ECHO1\n" +
                        "\r5% ECHO1: 0 messages updated" + WIPE +
                        "Processing msg/echo1.sqd... 2 messages updated\n\n" +
                        "\r5% ECHO1: 0 messages updated" + WIPE);
  EXPECT_EQ(shown_on_terminal(screen, 100),
            "Echotag: ECHO1\n"
            "Processing msg/echo1.sqd... 2 messages updated\n"
            "\n");
}

}  // namespace velorund
