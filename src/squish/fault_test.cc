// The fault sweep: for every file operation of a run (open, each read, each
// write, close), a run in which that operation fails as a file system makes
// it fail, on in-memory files, with each window size, on bases whose
// chains run in file order, jump about, or loop back; the runs on a
// healthy file system that go with them are made on in-memory files, or
// on real files, so that real files are seen to hold what memory does at
// every step.
//
// A failing write stores any prefix of its 20 bytes (0 to 19) and then
// fails; putting the old text back can fail too, storing its own prefix; a
// failing read returns some bytes and then the error; a failing close comes
// after every write reached the file. Each faulted run must end in its
// failure; each text date field must hold its old bytes, its new bytes, or
// (only when the restore failed too, and then the result says the field
// may be torn) a mix of the two; nothing else may change; and running
// again on the healthy file must give exactly the bytes an unfaulted run
// gives. Each run is judged by its result (how, where, how many) and the
// file's bytes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "squish/repair.h"
#include "testing/builders.h"
#include "testing/memory_file.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

const std::string FRESH_FIELD = std::string("16 Dec 26  08:30:04") + std::string(1, '\0');
// Differs from FRESH_FIELD in every byte, so that any mix of the two shows.
const std::string STALE_FIELD = "99-Zzz-999-99.99.99Z";

enum Backend { IN_MEMORY, REAL_FILE };

struct SweepParam {
  Backend backend;
  size_t window;
};

MessageSpec message(bool fresh, uint32_t body) {
  return MessageSpec{.attributes = LOCAL,
                     .date_written = WRITTEN,
                     .text_date = text_field(fresh ? FRESH_FIELD : STALE_FIELD),
                     .body_length = body};
}

// A base to sweep over and how an unfaulted run ends on it.
struct SweepBase {
  const char* name;
  BuiltBase base;
  long updated;       // the count of an unfaulted run
  WalkDamage damage;  // where the chain is damaged, the walk ends at
  uint64_t offset;    // this offset for this damage
};

// The bases swept with a window of `window` bytes.
std::vector<SweepBase> sweep_bases(size_t window) {
  std::vector<SweepBase> bases;
  // Six messages in file order, every other one stale; frames at 256, 622,
  // 988, 1354, 1720 and 2086.
  std::vector<MessageSpec> in_order;
  for (int i = 0; i < 6; ++i) in_order.push_back(message(i % 2 == 1, 100));
  bases.push_back({.name = "in order",
                   .base = build_squish_base(in_order),
                   .updated = 3,
                   .damage = DAMAGE_NONE,
                   .offset = 0});
  // Four large messages (each a third of a window or more) and eight small
  // ones, every other one stale, chained out of file order so that the walk
  // reads forwards, jumps and turns back in a file of several windows.
  const auto large = static_cast<uint32_t>(window / 3 + 2000);
  std::vector<MessageSpec> jumping;
  for (int i = 0; i < 12; ++i) jumping.push_back(message(i % 2 == 0, i % 3 == 0 ? large : 30));
  bases.push_back({.name = "jumping chain",
                   .base = build_squish_base(jumping, {5, 0, 11, 3, 8, 1, 10, 2, 7, 4, 9, 6}),
                   .updated = 6,
                   .damage = DAMAGE_NONE,
                   .offset = 0});
  // Forty messages 466 bytes apart, every fourth one stale; the chain runs
  // to the end, then turns back to the 18th frame (offset 8178): the walk
  // reads the visited frames again to find the loop.
  std::vector<MessageSpec> looping_messages;
  for (int i = 0; i < 40; ++i) looping_messages.push_back(message(i % 4 != 0, 200));
  BuiltBase looping = build_squish_base(looping_messages);
  put_le32(&looping.bytes[looping.frames[39] + 4], looping.frames[17]);
  bases.push_back({.name = "looping chain",
                   .base = looping,
                   .updated = 10,
                   .damage = DAMAGE_LOOP,
                   .offset = 8178});
  return bases;
}

// One run of repair_base: its result and the data file's bytes after it.
struct Outcome {
  WalkResult result;
  Bytes after;
};

// One way a run is faulted.
struct Scenario {
  long fail_count;
  size_t first_bytes;
  size_t later_bytes;
};

// The ways operation `operation` is made to fail, once (only it fails) and
// lasting (every operation after it fails too): a read returns nothing,
// 100 bytes or all but one before the error; a write stores each prefix of
// its 20 bytes, then putting the old text back works (once) or stores a
// prefix of its own and fails (lasting: 19 bytes after 0, 18 after 1, ...,
// so shorter, as long and longer than the first); open and close just fail.
std::vector<Scenario> scenarios_for(FileOperation operation) {
  std::vector<Scenario> scenarios;
  switch (operation) {
    case OPERATION_OPEN:
    case OPERATION_CLOSE:
      scenarios = {{.fail_count = 1, .first_bytes = 0, .later_bytes = 0},
                   {.fail_count = LASTING, .first_bytes = 0, .later_bytes = 0}};
      break;
    case OPERATION_READ:
      for (size_t bytes : {size_t{0}, size_t{100}, SIZE_MAX}) {
        scenarios.push_back({.fail_count = 1, .first_bytes = bytes, .later_bytes = bytes});
        scenarios.push_back({.fail_count = LASTING, .first_bytes = bytes, .later_bytes = bytes});
      }
      break;
    case OPERATION_WRITE:
      scenarios.push_back({.fail_count = LASTING, .first_bytes = 0, .later_bytes = 0});
      for (size_t stored = 0; stored < 20; ++stored) {
        scenarios.push_back({.fail_count = 1, .first_bytes = stored, .later_bytes = 0});
        scenarios.push_back(
            {.fail_count = LASTING, .first_bytes = stored, .later_bytes = 19 - stored});
      }
      break;
    default:
      ADD_FAILURE() << "a repair makes no operation " << operation;
      break;
  }
  return scenarios;
}

const char* operation_name(FileOperation operation) {
  switch (operation) {
    case OPERATION_OPEN:
      return "open";
    case OPERATION_READ:
      return "read";
    case OPERATION_WRITE:
      return "write";
    case OPERATION_CLOSE:
      return "close";
    default:
      return "?";
  }
}

// Checks that `after` is `before` with nothing changed but text date
// fields of `frames`, each holding its old bytes or the fresh text, but for
// the field at `torn_at` (0: none), which may hold any byte-wise mix of the
// two. Returns how many fields other than that one now hold the fresh text
// and did not before.
long check_fields(const Bytes& before, const Bytes& after, const std::vector<uint32_t>& frames,
                  uint64_t torn_at) {
  EXPECT_EQ(after.size(), before.size());
  if (after.size() != before.size()) return -1;
  Bytes expected = before;
  long rewritten = 0;
  for (uint32_t frame : frames) {
    std::string old_text = text_date_at(before, frame);
    std::string text = text_date_at(after, frame);
    std::copy(after.begin() + frame + 246, after.begin() + frame + 266,
              expected.begin() + frame + 246);
    if (text == old_text) continue;
    if (frame + 246 == torn_at) {
      for (size_t i = 0; i < 20; ++i) {
        EXPECT_TRUE(text[i] == old_text[i] || text[i] == FRESH_FIELD[i])
            << "foreign byte " << i << " in the torn field at frame " << frame;
      }
      continue;
    }
    EXPECT_EQ(text, FRESH_FIELD) << "torn field at frame " << frame;
    ++rewritten;
  }
  EXPECT_TRUE(after == expected) << "bytes changed outside the text date fields";
  return rewritten;
}

long count_differing_fields(const Bytes& a, const Bytes& b, const std::vector<uint32_t>& frames) {
  long count = 0;
  for (uint32_t frame : frames) count += text_date_at(a, frame) != text_date_at(b, frame);
  return count;
}

void PrintTo(const SweepParam& param, std::ostream* out) {
  *out << (param.backend == IN_MEMORY ? "in memory" : "real file") << ", window " << param.window;
}

class FaultSweep : public ::testing::TestWithParam<SweepParam> {
 protected:
  void SetUp() override {
    const SweepParam& param = GetParam();
    if (param.backend == REAL_FILE) {
      dir_ = fs::temp_directory_path() /
             ("velorund-FaultSweep-" + std::to_string(param.window) + "-" +
              std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
      fs::remove_all(dir_);
      fs::create_directories(dir_);
      base_path_ = (dir_ / "echo1").string();
    } else {
      base_path_ = "msg/echo1";
    }
  }
  void TearDown() override {
    if (!dir_.empty()) fs::remove_all(dir_);
  }

  // Runs repair_base on an in-memory data file holding `start`, failing
  // as `plan` says, and counts its operations in *counters.
  Outcome faulted_run(const Bytes& start, const FaultPlan& plan, FileCounters* counters) {
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("msg/echo1.sqd", start);
    entry->faults = plan;
    Outcome outcome;
    outcome.result = repair_base("msg/echo1.sqd", &files,
                                 RepairOptions{.window_size = GetParam().window}, nullptr);
    outcome.after = entry->disk;
    *counters = entry->counters;
    return outcome;
  }

  // Runs repair_base on a healthy data file of the backend holding
  // `start`.
  Outcome healthy_run(const Bytes& start) {
    const SweepParam& param = GetParam();
    if (param.backend == IN_MEMORY) {
      FileCounters counters;
      return faulted_run(start, FaultPlan{}, &counters);
    }
    // Written over in place: the file keeps its length from run to run,
    // and making files anew is slow on some file systems.
    const std::string data_file = base_path_ + ".sqd";
    EXPECT_TRUE(overwrite_file(data_file, start));
    SystemFileSystem files;
    Outcome outcome;
    outcome.result =
        repair_base(data_file.c_str(), &files, RepairOptions{.window_size = param.window}, nullptr);
    outcome.after = read_file(data_file);
    return outcome;
  }

  // Makes the file at `path` hold `bytes`, writing over it where it exists.
  static bool overwrite_file(const std::string& path, const Bytes& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) return write_file(path, bytes);
    bool same_size =
        std::fseek(file, 0, SEEK_END) == 0 && std::ftell(file) == static_cast<long>(bytes.size());
    bool written = same_size && std::fseek(file, 0, SEEK_SET) == 0 &&
                   std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    bool closed = std::fclose(file) == 0;
    return written && closed ? true : write_file(path, bytes);
  }

  fs::path dir_;
  std::string base_path_;
};

}  // namespace

TEST_P(FaultSweep, EveryFailingOperationIsToldAndLeavesWholeOrToldFields) {
  for (const SweepBase& sweep : sweep_bases(GetParam().window)) {
    SCOPED_TRACE(sweep.name);
    const BuiltBase& base = sweep.base;
    for (uint32_t frame : base.frames) {
      std::string old_text = text_date_at(base.bytes, frame);
      if (old_text == FRESH_FIELD) continue;
      for (size_t i = 0; i < 20; ++i) ASSERT_NE(old_text[i], FRESH_FIELD[i]) << i;
    }

    // The unfaulted run: its result, its bytes and its operations.
    FileCounters clean_counters;
    Outcome clean = faulted_run(base.bytes, FaultPlan{}, &clean_counters);
    Outcome backend_clean = healthy_run(base.bytes);
    EXPECT_EQ(backend_clean.after, clean.after);
    EXPECT_EQ(backend_clean.result.status.code, StatusCode::OK);
    EXPECT_EQ(backend_clean.result.damage.kind, sweep.damage);
    EXPECT_EQ(backend_clean.result.updated, sweep.updated);
    ASSERT_EQ(clean.result.status.code, StatusCode::OK);
    ASSERT_EQ(clean.result.damage.kind, sweep.damage);
    ASSERT_EQ(clean.result.damage.offset, sweep.offset);
    ASSERT_EQ(clean.result.updated, sweep.updated);
    ASSERT_EQ(check_fields(base.bytes, clean.after, base.frames, 0), sweep.updated);
    // Opened first, closed last, one write per field rewritten.
    const std::vector<FileOperation> trace = clean_counters.trace;
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(trace.front(), OPERATION_OPEN);
    EXPECT_EQ(trace.back(), OPERATION_CLOSE);
    EXPECT_EQ(clean_counters.writes, sweep.updated);

    for (long n = 1; n <= static_cast<long>(trace.size()); ++n) {
      FileOperation operation = trace[n - 1];
      for (const Scenario& scenario : scenarios_for(operation)) {
        SCOPED_TRACE(std::string(operation_name(operation)) + " at operation " + std::to_string(n) +
                     (scenario.fail_count == 1 ? " fails" : " fails lasting") + " after " +
                     std::to_string(scenario.first_bytes) + " bytes, then " +
                     std::to_string(scenario.later_bytes));
        FaultPlan plan;
        plan.fail_at = n;
        plan.fail_count = scenario.fail_count;
        plan.first_bytes = scenario.first_bytes;
        plan.later_bytes = scenario.later_bytes;
        FileCounters counters;
        Outcome faulted = faulted_run(base.bytes, plan, &counters);
        const WalkResult& result = faulted.result;
        // Only a close comes after the walk found where the chain ends.
        EXPECT_EQ(result.damage.kind, operation == OPERATION_CLOSE ? sweep.damage : DAMAGE_NONE);

        uint64_t torn_at = 0;
        const uint64_t at = result.status.offset;
        switch (operation) {
          case OPERATION_OPEN:
            EXPECT_EQ(result.status.code, StatusCode::NOT_OPENED);
            EXPECT_EQ(result.updated, 0);
            break;
          case OPERATION_READ: {
            EXPECT_EQ(result.status.code, StatusCode::READ_FAILED);
            bool known = at == 0;
            for (uint32_t frame : base.frames) known |= at == frame;
            EXPECT_TRUE(known) << "read error at offset " << at;
            break;
          }
          case OPERATION_WRITE: {
            bool stale_field = false;
            for (uint32_t frame : base.frames) {
              stale_field |= at == frame + 246u &&
                             text_date_at(base.bytes, frame) != text_date_at(clean.after, frame);
            }
            EXPECT_TRUE(stale_field) << "write error at offset " << at;
            // The restore is the next operation: it fails exactly when the
            // fault lasts, and only then may the field be torn.
            bool restore_failed = scenario.fail_count > 1;
            EXPECT_EQ(result.status.code,
                      restore_failed ? StatusCode::WRITE_TORN : StatusCode::WRITE_FAILED);
            if (restore_failed) torn_at = at;
            break;
          }
          case OPERATION_CLOSE:
            EXPECT_EQ(result.status.code, StatusCode::CLOSE_FAILED);
            EXPECT_EQ(result.updated, sweep.updated);
            EXPECT_EQ(faulted.after, clean.after);
            break;
          default:
            ADD_FAILURE() << "a repair makes no operation " << operation;
            break;
        }
        EXPECT_EQ(check_fields(base.bytes, faulted.after, base.frames, torn_at), result.updated);

        // Once the file system is healthy again, a run puts right whatever
        // the faulted run left and ends where the unfaulted one did.
        Outcome rerun = healthy_run(faulted.after);
        EXPECT_EQ(rerun.after, clean.after);
        EXPECT_EQ(rerun.result.status.code, StatusCode::OK);
        EXPECT_EQ(rerun.result.damage.kind, sweep.damage);
        EXPECT_EQ(rerun.result.damage.offset, sweep.offset);
        EXPECT_EQ(rerun.result.updated,
                  count_differing_fields(faulted.after, clean.after, base.frames));
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BackendsAndWindows, FaultSweep,
    ::testing::Values(SweepParam{.backend = IN_MEMORY, .window = 1024},
                      SweepParam{.backend = IN_MEMORY, .window = 4096},
                      SweepParam{.backend = IN_MEMORY, .window = 100000},
                      SweepParam{.backend = IN_MEMORY, .window = FRAME_WINDOW_SIZE},
                      SweepParam{.backend = REAL_FILE, .window = 1024},
                      SweepParam{.backend = REAL_FILE, .window = 4096},
                      SweepParam{.backend = REAL_FILE, .window = 100000},
                      SweepParam{.backend = REAL_FILE, .window = FRAME_WINDOW_SIZE}),
    [](const ::testing::TestParamInfo<SweepParam>& info) {
      return std::string(info.param.backend == IN_MEMORY ? "InMemory" : "RealFile") + "Window" +
             std::to_string(info.param.window);
    });

}  // namespace velorund
