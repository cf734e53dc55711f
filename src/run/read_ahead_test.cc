// Reading ahead: which bases it reads, when it idles, that it changes no
// byte and no line of a run, and that no worker outlives the run.
#include "run/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "testing/builders.h"
#include "testing/damaged_inputs.h"
#include "testing/memory_file.h"
#include "testing/process.h"
#include "testing/program_test.h"
#include "testing/report_capture.h"
#include "testing/scratch_dir_test.h"
#include "testing/scratch_files.h"
#include "testing/three_areas.h"

namespace velorund {
namespace {

std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Waits up to two seconds for `notes` to hold `count` names.
bool wait_for_names(ReadAheadNotes* notes, size_t count) {
  for (int i = 0; i < 2000; ++i) {
    {
      std::lock_guard<std::mutex> hold(notes->mutex);
      if (notes->names.size() >= count) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(ReadAhead, ReadsTheBasesOfTheAreasToComeAndChangesNoLine) {
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"velorund", "echotoss.log"}, banner_and(ONE + TWO + THREE)},
      {{"velorund", "-b", "msg/one.sqd", "msg/two.sqd", "msg/three.sqd"},
       banner_and("Processing msg/one.sqd... 1 messages updated\n\n"
                  "Processing msg/two.sqd... 1 messages updated\n\n"
                  "Processing msg/three.sqd... 1 messages updated\n\n")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    for (bool off : {false, true}) {
      MemoryFileSystem files = three_areas();
      ReadAheadNotes notes;
      notes.opens_wait_for = off ? 0 : 3;
      files.read_ahead_notes = &notes;
      std::vector<std::string> args = c.args;
      if (off) args.push_back("--no-read-ahead");
      InProcessRun run = run_in_process(&files, args);
      EXPECT_EQ(run.out, c.out);
      EXPECT_EQ(run.status, 0);
      const std::vector<std::string> all = {"msg/one.sqd", "msg/three.sqd", "msg/two.sqd"};
      EXPECT_EQ(sorted(notes.names), off ? std::vector<std::string>{} : all);
      MemoryFileSystem reference = three_areas();
      std::vector<std::string> plain = c.args;
      plain.push_back("--no-read-ahead");
      run_in_process(&reference, plain);
      for (const char* base : {"msg/one.sqd", "msg/two.sqd", "msg/three.sqd"}) {
        EXPECT_EQ(files.entries.at(base).disk, reference.entries.at(base).disk) << base;
      }
    }
  }
}

TEST(ReadAhead, ALockedBaseIsReportedAsWithoutIt) {
  for (bool off : {false, true}) {
    MemoryFileSystem files = three_areas();
    ReadAheadNotes notes;
    notes.opens_wait_for = off ? 0 : 3;
    files.read_ahead_notes = &notes;
    files.entries.at("msg/two.sqd").lock_held_for = LASTING;
    std::vector<std::string> args = {"velorund", "-w", "0", "echotoss.log"};
    if (off) args.push_back("--no-read-ahead");
    InProcessRun run = run_in_process(&files, args);
    EXPECT_EQ(
        run.out,
        banner_and(ONE + "Echotag: ECHO2\nProcessing msg/two.sqd... could not lock\n\n" + THREE));
    EXPECT_EQ(run.status, -1);
    EXPECT_EQ(notes.names.size(), off ? 0u : 3u);
  }
}

TEST(ReadAhead, CostsAWarmCacheNoThreadAndWakesOnACold) {
  MemoryFileSystem files;
  ReadAheadNotes notes;
  notes.state = CACHE_WARM;
  files.read_ahead_notes = &notes;
  ReadAhead read_ahead(&files, true);
  // Cached: the run looks at the first 8 itself, then at one in 128, and
  // starts no thread (so each look is made before offer returns).
  for (int i = 0; i < 200; ++i) read_ahead.offer("warm" + std::to_string(i));
  EXPECT_EQ(notes.names, (std::vector<std::string>{"warm0", "warm1", "warm2", "warm3", "warm4",
                                                   "warm5", "warm6", "warm7", "warm128"}));
  // The first look at a base not cached starts the workers, which read
  // every one offered after it.
  {
    std::lock_guard<std::mutex> hold(notes.mutex);
    notes.state = CACHE_COLD;
  }
  for (int i = 0; i < 57; ++i) read_ahead.offer("cold" + std::to_string(i));
  ASSERT_EQ(notes.names.size(), 10u);
  EXPECT_EQ(notes.names[9], "cold56");  // offer 256, the next one looked at
  for (int i = 57; i < 100; ++i) {
    read_ahead.offer("cold" + std::to_string(i));
    ASSERT_TRUE(wait_for_names(&notes, static_cast<size_t>(i) - 46)) << i;
  }
  {
    std::lock_guard<std::mutex> hold(notes.mutex);
    EXPECT_EQ(notes.names.back(), "cold99");
    notes.state = CACHE_WARM;
  }
  // Cached again: once 32 in a row were, the workers idle, reading one in
  // 128 of those offered.
  for (int i = 0; i < 32; ++i) {
    read_ahead.offer("again" + std::to_string(i));
    ASSERT_TRUE(wait_for_names(&notes, 53u + static_cast<size_t>(i) + 1)) << i;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  size_t before_idle;
  {
    std::lock_guard<std::mutex> hold(notes.mutex);
    before_idle = notes.names.size();
  }
  for (int i = 0; i < 1000; ++i) read_ahead.offer("idle" + std::to_string(i));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard<std::mutex> hold(notes.mutex);
  EXPECT_LE(notes.names.size(), before_idle + 8);
  EXPECT_GE(notes.names.size(), before_idle + 7);
}

TEST(ReadAhead, IsNeverStartedWhenOff) {
  MemoryFileSystem files;
  ReadAheadNotes notes;
  files.read_ahead_notes = &notes;
  {
    ReadAhead read_ahead(&files, false);
    read_ahead.offer("msg/one.sqd");
  }
  EXPECT_TRUE(notes.names.empty());
}

// However the run ends, no read-ahead of it is still going when it
// returns, and none starts afterwards.
TEST(ReadAhead, EndsWithTheRunHoweverItEnds) {
  struct Case {
    const char* name;
    std::function<void(MemoryFileSystem*)> set_up;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"to its end", [](MemoryFileSystem*) {}, {"velorund", "echotoss.log"}},
      {"MAREA.DAT cut short",
       [](MemoryFileSystem* files) {
         Bytes& marea = files->entries.at("MAREA.DAT").disk;
         marea.resize(marea.size() - 10);
       },
       {"velorund", "echotoss.log"}},
      {"the undo file stops it",
       [](MemoryFileSystem* files) { files->create_faults.length_limit = 10; },
       {"velorund", "-u", "first.undo", "echotoss.log"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = three_areas();
    c.set_up(&files);
    std::atomic<int> reading{0};
    std::atomic<bool> returned{false};
    std::atomic<bool> after_return{false};
    ReadAheadNotes notes;
    // The run goes on once a worker reads (the run's own look first).
    notes.opens_wait_for = 2;
    notes.on_read_ahead = [&](const std::string&) {
      if (returned) after_return = true;
      ++reading;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      --reading;
    };
    files.read_ahead_notes = &notes;
    MemoryFileSystem reference = files;
    reference.read_ahead_notes = nullptr;
    std::vector<std::string> plain = c.args;
    plain.push_back("--no-read-ahead");
    InProcessRun expected = run_in_process(&reference, plain);
    InProcessRun run = run_in_process(&files, c.args);
    returned = true;
    EXPECT_EQ(reading, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(after_return);
    EXPECT_EQ(run.out, expected.out);
    EXPECT_EQ(run.status, expected.status);
  }
}

#ifndef _WIN32
TEST(ReadAhead, EndsWithARunWhoseReportCannotBeWritten) {
  MemoryFileSystem files = three_areas();
  std::atomic<int> reading{0};
  ReadAheadNotes notes;
  notes.on_read_ahead = [&](const std::string&) {
    ++reading;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --reading;
  };
  files.read_ahead_notes = &notes;
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  std::FILE* errors = std::tmpfile();
  std::vector<std::string> args = {"velorund", "echotoss.log"};
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  int status = run_with_report(2, argv.data(), &files, full, errors);
  std::fclose(errors);
  EXPECT_EQ(status, -1);
  EXPECT_EQ(reading, 0);
}
#endif

// Real files, read ahead by the system's file system (ScratchFiles): each
// case's report and bytes are those of a run without reading ahead.
class ReadAheadFiles : public ProgramTest {};

TEST_F(ReadAheadFiles, ChangesNoByteAndNoLineOfARun) {
  const Bytes stale =
      build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40}}).bytes;
  const Bytes changed =
      build_squish_base({MessageSpec{LOCAL, WRITTEN, text_field(STALE_FIELD), 40},
                         MessageSpec{LOCAL, WRITTEN, text_field("16 Dec 126 08:30:05"), 90}})
          .bytes;
  const Bytes damaged = damaged_bases()[0].base.bytes;
  // ECHO1's base is missing, ECHO3's damaged, ECHO4's written anew after
  // its read-ahead, ECHO2's and ECHO5's as they are. (A base locked by
  // another program is a case in memory: a lock of this process would go
  // with any close of the file in it.)
  auto write_board = [&](bool change_now) {
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    write("MAREA.DAT",
          make_area_file(
              {make_area_record({"ECHO1", "msg/one"}), make_area_record({"ECHO2", "msg/two"}),
               make_area_record({"ECHO3", "msg/three"}), make_area_record({"ECHO4", "msg/four"}),
               make_area_record({"ECHO5", "msg/five"})}));
    write("msg/two.sqd", stale);
    write("msg/three.sqd", damaged);
    write("msg/four.sqd", change_now ? changed : stale);
    write("msg/five.sqd", stale);
  };
  auto bases = [&] {
    std::map<std::string, Bytes> all;
    for (const char* name : {"msg/two.sqd", "msg/three.sqd", "msg/four.sqd", "msg/five.sqd"}) {
      all[name] = read_file(path(name));
    }
    return all;
  };

  write_board(true);
  InProcessRun expected;
  std::map<std::string, Bytes> expected_bases;
  {
    ScratchFiles files(dir_.string(), "", {});
    expected = run_in_process(&files, {"velorund", "--no-read-ahead", "--all"});
    expected_bases = bases();
  }
  EXPECT_NE(expected.out.find("msg/four.sqd... 2 messages updated"), std::string::npos)
      << expected.out;

  write_board(false);
  ScratchFiles files(dir_.string(), "msg/four.sqd", changed);
  InProcessRun run = run_in_process(&files, {"velorund", "--all"});
  EXPECT_EQ(run.out, expected.out);
  EXPECT_EQ(run.status, expected.status);
  EXPECT_EQ(bases(), expected_bases);
}

}  // namespace
}  // namespace velorund
