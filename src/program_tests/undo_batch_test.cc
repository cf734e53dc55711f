// Runs with an undo file whose batch holds several bases at once, in
// process on the in-memory BBS: how many bases a batch holds, what
// settles it early (a wait for a lock, the same file again), and a report
// that keeps the order of the areas while bases wait in the batch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_bases.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"
#include "testing/three_areas.h"

namespace velorund {
namespace {

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The bytes of every base (".sqd") of `files`, by name.
std::map<std::string, Bytes> bases_of(const MemoryFileSystem& files) {
  std::map<std::string, Bytes> bases;
  for (const auto& [name, entry] : files.entries) {
    if (name.ends_with(".sqd")) bases[name] = entry.disk;
  }
  return bases;
}

// The undo file `name` of `files` after its first line.
std::string after_first_line(const MemoryFileSystem& files, const std::string& name) {
  std::string text = text_of(files.entries.at(name).disk);
  return text.substr(text.find('\n') + 1);
}

// How many times `part` stands in `text`.
size_t occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// The places in `files.steps` of each `operation` on the file `name`.
std::vector<size_t> steps_of(const MemoryFileSystem& files, FileOperation operation,
                             const std::string& name) {
  std::vector<size_t> places;
  for (size_t i = 0; i < files.steps.size(); ++i) {
    if (files.steps[i].operation == operation && files.steps[i].name == name) places.push_back(i);
  }
  return places;
}

// The most bases (".sqd") that held the base lock at once, by the steps
// of `files`: taken at a try (no other program holds one here), given up
// at the unlock, or at the close.
size_t most_locked_at_once(const MemoryFileSystem& files) {
  std::set<std::string> locked;
  size_t most = 0;
  for (const MachineStep& step : files.steps) {
    if (!step.name.ends_with(".sqd")) continue;
    if (step.operation == OPERATION_LOCK) locked.insert(step.name);
    if (step.operation == OPERATION_UNLOCK || step.operation == OPERATION_CLOSE) {
      locked.erase(step.name);
    }
    most = std::max(most, locked.size());
  }
  return most;
}

// "velorund", then `options`, then `rest`.
std::vector<std::string> with_options(std::vector<std::string> options,
                                      const std::vector<std::string>& rest) {
  options.insert(options.begin(), "velorund");
  options.insert(options.end(), rest.begin(), rest.end());
  return options;
}

const std::string HINT = "To undo this run: velorund --undo run.undo\n";

// The number `i` in three digits: "007".
std::string three_digits(int i) {
  char number[12];
  std::snprintf(number, sizeof number, "%03d", i);
  return number;
}

// 258 areas, ECHO001 to ECHO258, each of a base msg/aNNN.sqd with one
// stale text date: more bases than a batch holds.
MemoryFileSystem many_areas() {
  MemoryFileSystem files;
  std::vector<Bytes> records;
  for (int i = 1; i <= 258; ++i) {
    records.push_back(make_area_record({"ECHO" + three_digits(i), "msg/a" + three_digits(i)}));
    files.add("msg/a" + three_digits(i) + ".sqd", one_stale_message().bytes);
  }
  files.add("MAREA.DAT", make_area_file(records));
  return files;
}

// A batch holds the rewrites of 256 bases at most, each open and locked:
// the 256th that joins it has it recorded and its bases written, and the
// next batch takes the rest. The report is the one a run without an undo
// file gives.
TEST(UndoBatch, ABatchHoldsAtMost256Bases) {
  MemoryFileSystem files = many_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  ASSERT_EQ(before.size(), 258u);
  MemoryFileSystem plain = files;
  InProcessRun without = run_in_process(&plain, {"velorund", "--all"});

  InProcessRun run = run_in_process(&files, {"velorund", "-u", "run.undo", "--all"});
  std::string areas;
  for (int i = 1; i <= 258; ++i) {
    areas += "Echotag: ECHO" + three_digits(i) + "\nProcessing msg/a" + three_digits(i) +
             ".sqd... 1 messages updated\n\n";
  }
  EXPECT_EQ(without.out, banner_and(areas));
  EXPECT_EQ(run.out, without.out + HINT);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(bases_of(files), bases_of(plain));

  // The header, two batches and the run's end; the directory once, with
  // the header.
  EXPECT_EQ(files.entries.at("run.undo").counters.syncs, 4);
  EXPECT_EQ(files.directory_syncs, 1);
  std::string text = text_of(files.entries.at("run.undo").disk);
  size_t first = text.find("\ncommit 256 ");
  size_t second = text.find("\ncommit 2 ");
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  EXPECT_EQ(occurrences(text, "\ncommit "), 2u);
  EXPECT_EQ(occurrences(text, "\nbase "), 258u);
  EXPECT_EQ(most_locked_at_once(files), 256u);
  for (const auto& [name, entry] : files.entries) {
    if (name.ends_with(".sqd")) {
      EXPECT_EQ(entry.counters.unlocked_accesses, 0) << name;
    }
  }

  InProcessRun undo = run_in_process(&files, {"velorund", "-q", "--undo", "run.undo"});
  EXPECT_EQ(undo.out, "");
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(bases_of(files), before);
}

// One base with a stale text date, then 257 whose dates are right: the
// first is pending while the next are walked, but not through more walks
// than a batch holds bases. Once 256 areas wait, its own among them, its
// batch is recorded and it is written and released, before the 257th
// area's base is opened.
TEST(UndoBatch, APendingBaseWaitsForNoMoreWalksThanABatchHoldsBases) {
  MemoryFileSystem files = many_areas();
  const Bytes fresh =
      build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(FRESH_FIELD), 40}}).bytes;
  for (int i = 2; i <= 258; ++i) files.add("msg/a" + three_digits(i) + ".sqd", fresh);
  const std::map<std::string, Bytes> before = bases_of(files);
  MemoryFileSystem plain = files;
  InProcessRun without = run_in_process(&plain, {"velorund", "--all"});

  InProcessRun run = run_in_process(&files, {"velorund", "-u", "run.undo", "--all"});
  EXPECT_EQ(run.out, without.out + HINT);
  EXPECT_EQ(run.status, 0);
  const std::vector<size_t> written = steps_of(files, OPERATION_WRITE, "msg/a001.sqd");
  const std::vector<size_t> released = steps_of(files, OPERATION_UNLOCK, "msg/a001.sqd");
  const std::vector<size_t> last_walked = steps_of(files, OPERATION_CLOSE, "msg/a256.sqd");
  const std::vector<size_t> after = steps_of(files, OPERATION_OPEN, "msg/a257.sqd");
  ASSERT_EQ(written.size(), 1u);
  ASSERT_EQ(released.size(), 1u);
  ASSERT_EQ(last_walked.size(), 1u);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_LT(last_walked[0], written[0]);
  EXPECT_LT(released[0], after[0]);
  EXPECT_EQ(files.entries.at("run.undo").counters.syncs, 3);

  ASSERT_EQ(run_in_process(&files, {"velorund", "-q", "--undo", "run.undo"}).status, 0);
  EXPECT_EQ(bases_of(files), before);
}

// The batch of 256 bases that cannot be recorded: each of them fails, none
// is written, and the run stops before the two areas after them.
TEST(UndoBatch, AFullBatchThatCannotBeRecordedStopsTheRunThere) {
  MemoryFileSystem files = many_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  files.create_faults.fail_kind = OPERATION_SYNC;
  files.create_faults.fail_at = 2;  // the header's sync is the first
  InProcessRun run = run_in_process(&files, {"velorund", "-v", "-u", "run.undo", "--all"});
  std::string failed;
  for (int i = 1; i <= 256; ++i) {
    failed += "Echotag: ECHO" + three_digits(i) + "\nProcessing msg/a" + three_digits(i) +
              ".sqd... failed: could not write the undo file: Input/output error, 0 messages "
              "updated before it\n\n";
  }
  EXPECT_EQ(run.out, banner_and(failed + "Run stopped: 2 areas not reached\n" + HINT +
                                "258 areas selected, 0 messages updated, 256 bases failed, "
                                "0 damaged, 2 not reached\n"));
  // 257 failures: the lowest status.
  EXPECT_EQ(run.status, -255);
  EXPECT_EQ(bases_of(files), before);
  for (const OpenRequest& open : files.opens) {
    EXPECT_NE(open.name, "msg/a257.sqd");
    EXPECT_NE(open.name, "msg/a258.sqd");
  }
  for (const auto& [name, entry] : files.entries) {
    if (name.ends_with(".sqd")) {
      EXPECT_FALSE(entry.locked) << name;
    }
  }
}

// A base whose lock another program holds: with a wait, the bases held in
// the batch are recorded, written and released before the first pause,
// so that none stays locked through it; without one (-w 0) the one try
// fails at once, and they are written with the rest of the batch at the
// end. Either way the report is the one a run without -u gives.
TEST(UndoBatch, AWaitForALockHasThePendingBasesWrittenFirst) {
  const std::string three_not_locked =
      "Echotag: ECHO3\nProcessing msg/three.sqd... could not lock\n\n";
  struct Case {
    const char* wait;
    long held_for;  // tries that find the third base's lock held
    std::string third;
    int status;
    long paused;  // milliseconds
    bool written_before_the_wait;
    size_t syncs;  // of the undo file
  } cases[] = {
      // A batch of the first two bases, one of the third, the run's end.
      {"5", 3, THREE, 0, 300, true, 3},
      // One batch of the first two, the run's end.
      {"0", LASTING, three_not_locked, -1, 0, false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("-w ") + c.wait);
    MemoryFileSystem files = three_areas();
    const std::map<std::string, Bytes> before = bases_of(files);
    files.entries.at("msg/three.sqd").lock_held_for = c.held_for;
    MemoryFileSystem plain = files;
    InProcessRun without = run_in_process(&plain, {"velorund", "-w", c.wait, "echotoss.log"});
    EXPECT_EQ(without.out, banner_and(ONE + TWO + c.third));

    InProcessRun run =
        run_in_process(&files, {"velorund", "-w", c.wait, "-u", "run.undo", "echotoss.log"});
    EXPECT_EQ(run.out, banner_and(ONE + TWO + c.third + HINT));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(files.paused_milliseconds, c.paused);
    EXPECT_EQ(bases_of(files), bases_of(plain));

    const std::vector<size_t> tries = steps_of(files, OPERATION_LOCK, "msg/three.sqd");
    ASSERT_FALSE(tries.empty());
    std::vector<size_t> pending_steps;
    for (const char* base : {"msg/one.sqd", "msg/two.sqd"}) {
      for (FileOperation operation : {OPERATION_WRITE, OPERATION_UNLOCK, OPERATION_CLOSE}) {
        std::vector<size_t> places = steps_of(files, operation, base);
        EXPECT_EQ(places.size(), 1u) << base << " " << operation;
        pending_steps.insert(pending_steps.end(), places.begin(), places.end());
      }
    }
    // The header's sync, then the batches'.
    std::vector<size_t> syncs = steps_of(files, OPERATION_SYNC, "run.undo");
    ASSERT_FALSE(syncs.empty());
    syncs.erase(syncs.begin());
    EXPECT_EQ(syncs.size(), c.syncs);
    ASSERT_FALSE(syncs.empty());
    for (size_t step : pending_steps) {
      EXPECT_GT(step, syncs[0]);
      if (c.written_before_the_wait) {
        ASSERT_GE(tries.size(), 2u);
        EXPECT_GT(step, tries[0]);
        EXPECT_LT(step, tries[1]);
      } else {
        EXPECT_GT(step, tries.back());
      }
    }
    if (c.written_before_the_wait) {
      // The batch was recorded after the first try found the lock held,
      // and the third base has a batch of its own.
      EXPECT_GT(syncs[0], tries[0]);
      EXPECT_EQ(occurrences(text_of(files.entries.at("run.undo").disk), "\ncommit 1 "), 1u);
    }

    ASSERT_EQ(run_in_process(&files, {"velorund", "-q", "--undo", "run.undo"}).status, 0);
    EXPECT_EQ(bases_of(files), before);
  }
}

// The batch recorded before a wait for a lock cannot be: its bases and
// the one whose lock was to be waited for fail, none is written, nothing
// is waited for, and the run stops.
TEST(UndoBatch, ABatchThatCannotBeRecordedBeforeAWaitFailsTheBaseWaitingToo) {
  MemoryFileSystem files = three_areas();
  const std::map<std::string, Bytes> before = bases_of(files);
  files.entries.at("msg/three.sqd").lock_held_for = 3;
  // The header's write, then the batch's.
  files.create_faults.fail_kind = OPERATION_WRITE;
  files.create_faults.fail_at = 2;
  InProcessRun run =
      run_in_process(&files, {"velorund", "-w", "5", "-u", "run.undo", "echotoss.log"});
  std::string failed;
  for (const char* area : {"ECHO1 msg/one", "ECHO2 msg/two", "ECHO3 msg/three"}) {
    std::string name(area);
    failed += "Echotag: " + name.substr(0, 5) + "\nProcessing " + name.substr(6) +
              ".sqd... failed: could not write the undo file: Input/output error, 0 messages "
              "updated before it\n\n";
  }
  EXPECT_EQ(run.out, banner_and(failed + "Run stopped: 0 areas not reached\n" + HINT));
  EXPECT_EQ(run.status, -4);
  EXPECT_EQ(files.paused_milliseconds, 0);
  EXPECT_EQ(files.entries.at("msg/three.sqd").counters.lock_tries, 1);
  EXPECT_EQ(bases_of(files), before);
  for (const auto& [name, entry] : files.entries) {
    if (name.ends_with(".sqd")) {
      EXPECT_FALSE(entry.locked) << name;
    }
  }
}

// Five areas, each of another kind, in MAREA.DAT order: stale dates, none,
// stale dates, a base that is not there, a damaged base with stale dates
// before its damage.
MemoryFileSystem five_kinds_of_area() {
  MemoryFileSystem files;
  std::string log = "ECHO1\nECHO2\nECHO3\nECHO4\nECHO5\n";
  files.add("echotoss.log", Bytes(log.begin(), log.end()));
  files.add("MAREA.DAT",
            make_area_file(
                {make_area_record({"ECHO1", "msg/one"}), make_area_record({"ECHO2", "msg/two"}),
                 make_area_record({"ECHO3", "msg/three"}), make_area_record({"ECHO4", "msg/gone"}),
                 make_area_record({"ECHO5", "msg/bad"})}));
  files.add("msg/one.sqd", one_stale_message().bytes);
  files.add("msg/two.sqd",
            build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(FRESH_FIELD), 40}}).bytes);
  files.add("msg/three.sqd",
            build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40},
                               MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 60}})
                .bytes);
  for (const DamagedBase& damaged : damaged_bases()) {
    if (std::string(damaged.name) == "two-frame-loop") files.add("msg/bad.sqd", damaged.base.bytes);
  }
  return files;
}

// The areas whose bases wait in the batch and those that need none: each
// area's lines in MAREA.DAT order, as a run without -u gives them, with
// every option that changes the report.
TEST(UndoBatch, TheReportKeepsTheOrderOfTheAreasWhileBasesArePending) {
  {
    MemoryFileSystem files = five_kinds_of_area();
    ASSERT_EQ(files.entries.count("msg/bad.sqd"), 1u);
    InProcessRun run = run_in_process(&files, {"velorund", "-u", "run.undo", "echotoss.log"});
    EXPECT_EQ(run.out,
              banner_and("Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
                         "Echotag: ECHO2\nProcessing msg/two.sqd... 0 messages updated\n\n"
                         "Echotag: ECHO3\nProcessing msg/three.sqd... 2 messages updated\n\n"
                         "Echotag: ECHO4\nProcessing msg/gone.sqd... could not open\n\n"
                         "Echotag: ECHO5\nProcessing msg/bad.sqd... 2 messages updated\n"
                         "Damaged frame chain at offset 256: chain loops back to a frame "
                         "already visited\n\n" +
                         HINT));
    EXPECT_EQ(run.status, -2);
  }
  struct Case {
    std::vector<std::string> options;
    bool hint;
  } cases[] = {
      {{}, true}, {{"-q"}, false}, {{"-l"}, true}, {{"-q", "-l"}, false}, {{"-v"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.options));
    MemoryFileSystem files = five_kinds_of_area();
    const std::map<std::string, Bytes> before = bases_of(files);
    MemoryFileSystem plain = files;
    InProcessRun without = run_in_process(&plain, with_options(c.options, {"echotoss.log"}));
    InProcessRun run =
        run_in_process(&files, with_options(c.options, {"-u", "run.undo", "echotoss.log"}));
    std::string expected = without.out;
    if (c.hint) {
      // With -v the totals come last, after the hint.
      size_t at = expected.size();
      if (std::find(c.options.begin(), c.options.end(), "-v") != c.options.end()) {
        at = expected.rfind('\n', expected.size() - 2) + 1;
        EXPECT_EQ(expected.substr(at),
                  "5 areas selected, 5 messages updated, 1 base failed, 1 damaged\n");
      }
      expected.insert(at, HINT);
    }
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.status, without.status);
    EXPECT_EQ(bases_of(files), bases_of(plain));
    ASSERT_EQ(run_in_process(&files, {"velorund", "-q", "--undo", "run.undo"}).status, 0);
    EXPECT_EQ(bases_of(files), before);
  }
}

// Two areas of one base, and a third naming it in other letters: the base
// pending after the first walk is recorded and written before the second
// takes its lock, so that the second walk finds its text dates rewritten
// and records nothing; each field stands once in the undo file.
TEST(UndoBatch, AnAreaOfABasePendingAlreadyHasTheBatchSettledFirst) {
  MemoryFileSystem files;
  std::string log = "ECHO1\nECHO2\nECHO3\n";
  files.add("echotoss.log", Bytes(log.begin(), log.end()));
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"}),
                                         make_area_record({"ECHO2", "msg/one"}),
                                         make_area_record({"ECHO3", "MSG/ONE"})}));
  files.add("msg/one.sqd", one_stale_message().bytes);
  const Bytes before = files.entries.at("msg/one.sqd").disk;
  MemoryFileSystem plain = files;
  InProcessRun without = run_in_process(&plain, {"velorund", "echotoss.log"});

  InProcessRun run = run_in_process(&files, {"velorund", "-u", "run.undo", "echotoss.log"});
  const std::string areas =
      "Echotag: ECHO1\nProcessing msg/one.sqd... 1 messages updated\n\n"
      "Echotag: ECHO2\nProcessing msg/one.sqd... 0 messages updated\n\n"
      "Echotag: ECHO3\nProcessing MSG/ONE.sqd... 0 messages updated\n\n";
  EXPECT_EQ(without.out, banner_and(areas));
  EXPECT_EQ(run.out, banner_and(areas + HINT));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(files.entries.at("msg/one.sqd").disk, plain.entries.at("msg/one.sqd").disk);
  EXPECT_EQ(after_first_line(files, "run.undo"),
            "base 0 3 /bbs/msg/one.sqd 7d5bd0de\n"
            "rewrite 502 313620446563203132362030383a33303a303400 "
            "313620446563203236202030383a33303a303400 3babd90b\n"
            "commit 1 f16d57e9\n"
            "run-complete 7bf214a1\n");
  // The first walk's field was written, and its lock given up, before the
  // second walk tried the lock.
  const std::vector<size_t> tries = steps_of(files, OPERATION_LOCK, "msg/one.sqd");
  const std::vector<size_t> writes = steps_of(files, OPERATION_WRITE, "msg/one.sqd");
  const std::vector<size_t> unlocks = steps_of(files, OPERATION_UNLOCK, "msg/one.sqd");
  ASSERT_EQ(tries.size(), 3u);
  ASSERT_EQ(writes.size(), 1u);
  ASSERT_EQ(unlocks.size(), 3u);
  EXPECT_LT(writes[0], unlocks[0]);
  EXPECT_LT(unlocks[0], tries[1]);
  EXPECT_EQ(files.entries.at("msg/one.sqd").counters.unlocked_accesses, 0);

  InProcessRun undo = run_in_process(&files, {"velorund", "--undo", "run.undo"});
  EXPECT_EQ(undo.out, banner_and("Processing /bbs/msg/one.sqd... 1 message restored\n\n"));
  EXPECT_EQ(undo.status, 0);
  EXPECT_EQ(files.entries.at("msg/one.sqd").disk, before);
}

}  // namespace
}  // namespace velorund
