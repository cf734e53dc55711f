// Fault sweeps: the Nth file operation fails, for N = 1, 2, ... until a run
// completes, once as a single fault and once as a lasting one, as an error
// and as a short read or write. Over the real file backend (wrapped so that
// it fails when told to) through repair_base and the area scan, and
// over in-memory files through walk_base with small windows and chains
// that jump about or loop. Every faulted run must fail, say so, count only
// the fields it really rewrote, and leave each text date field holding its
// old or its new 20 bytes, with nothing else changed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "run/areas.h"
#include "run/echo_tags.h"
#include "run/run.h"
#include "squish/repair.h"
#include "tools/builders.h"
#include "tools/memory_file.h"
#include "tools/scratch_dir_test.h"
#include "tools/temp_stream.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

const uint32_t WRITTEN = pack_date(2026, 12, 16, 8, 30, 4);
const std::string FRESH_FIELD = std::string("16 Dec 26  08:30:04") + std::string(1, '\0');

// A real data file that fails the operations `plan` says: an error does
// nothing, a short read or write does the first half of its bytes. The
// plan's disk is not used; the bytes live in the real file.
class FaultingFile : public DataFile {
 public:
  FaultingFile(std::unique_ptr<DataFile> real, FaultPlan* plan)
      : real_(std::move(real)), plan_(plan) {}

  IoStatus read_at(uint64_t offset, uint8_t* buffer, size_t length, size_t* got) override {
    if (!fault_due(plan_)) return real_->read_at(offset, buffer, length, got);
    *got = 0;
    if (plan_->kind == FAULT_KIND_SHORT) real_->read_at(offset, buffer, length / 2, got);
    return IO_ERROR;
  }

  IoStatus write_at(uint64_t offset, const uint8_t* buffer, size_t length) override {
    ++plan_->writes;
    if (!fault_due(plan_)) return real_->write_at(offset, buffer, length);
    if (plan_->kind == FAULT_KIND_SHORT) real_->write_at(offset, buffer, length / 2);
    return IO_ERROR;
  }

  IoStatus close() override {
    bool fault = fault_due(plan_);
    IoStatus status = real_->close();
    return fault ? IO_ERROR : status;
  }

 private:
  std::unique_ptr<DataFile> real_;
  FaultPlan* plan_;
};

// Opens real files that fail as `plan` says; the open counts as an
// operation and can fail too.
class FaultingFiles : public DataFileOpener {
 public:
  explicit FaultingFiles(FaultPlan* plan) : plan_(plan) {}

  std::unique_ptr<DataFile> open(const char* name) override {
    if (fault_due(plan_)) return nullptr;
    std::unique_ptr<DataFile> real = open_data_file(name);
    if (real == nullptr) return nullptr;
    return std::make_unique<FaultingFile>(std::move(real), plan_);
  }

 private:
  FaultPlan* plan_;
};

MessageSpec message(bool fresh, uint32_t body) {
  return MessageSpec{LOCAL, WRITTEN, text_field(fresh ? FRESH_FIELD : "stale"), body};
}

// Checks that `after` is `before` with some text date fields of `frames`
// rewritten to the fresh text, and returns how many were.
long check_whole_fields(const Bytes& before, const Bytes& after,
                        const std::vector<uint32_t>& frames) {
  EXPECT_EQ(after.size(), before.size());
  if (after.size() != before.size()) return -1;
  Bytes expected = before;
  long rewritten = 0;
  for (uint32_t frame : frames) {
    std::string text = text_date_at(after, frame);
    if (text == text_date_at(before, frame)) continue;
    EXPECT_EQ(text, FRESH_FIELD) << "torn field at frame " << frame;
    std::copy(after.begin() + frame + 246, after.begin() + frame + 266,
              expected.begin() + frame + 246);
    ++rewritten;
  }
  EXPECT_TRUE(after == expected) << "bytes changed outside the text date fields";
  return rewritten;
}

// Four large and eight small messages, every other one stale, chained out
// of file order so that the walk reads forwards, jumps and turns back.
BuiltBase jumping_base() {
  std::vector<MessageSpec> messages;
  for (int i = 0; i < 12; ++i) messages.push_back(message(i % 2 == 1, i % 3 == 0 ? 90000 : 30));
  return build_squish_base(messages, {5, 0, 11, 3, 8, 1, 10, 2, 7, 4, 9, 6});
}

class FaultSweep : public ScratchDirTest {};

}  // namespace

TEST_F(FaultSweep, RealFilesFailWholeAndSayHowFarTheyGot) {
  const BuiltBase base = jumping_base();
  const std::string name = (dir_ / "echo1").string();
  const std::regex failure(
      "Echotag: ECHO1\nProcessing .*echo1\\.sqd\\.\\.\\. (could not open|failed: (read|write) "
      "error at offset [0-9]+, ([0-9]+) messages updated before it|failed: close error, "
      "([0-9]+) messages updated before it)\n\n");
  EchoTagList list;
  add_echo_tag(&list, "ECHO1");
  Bytes areas = make_area_file({make_area_record({"ECHO1", name})});

  for (FaultKind kind : {FAULT_KIND_ERROR, FAULT_KIND_SHORT}) {
    for (bool lasting : {false, true}) {
      bool completed = false;
      for (long n = 1; !completed && n < 200; ++n) {
        SCOPED_TRACE("fault at operation " + std::to_string(n) + (lasting ? ", lasting" : "") +
                     (kind == FAULT_KIND_SHORT ? ", short" : ""));
        ASSERT_TRUE(write_file(name + ".sqd", base.bytes));
        FaultPlan plan;
        plan.fail_at = n;
        plan.lasting = lasting;
        plan.kind = kind;
        // The way the run goes: scan MAREA.DAT, repair, add up the status.
        TempStream stream(std::string(areas.begin(), areas.end()));
        ASSERT_NE(stream.get(), nullptr);
        std::fseek(stream.get(), AREA_FILE_PREFIX_SIZE, SEEK_SET);
        TempStream out;
        FaultingFiles files(&plan);
        ScanResult scan = scan_areas(stream.get(), list, &files, out.get());
        std::string report = out.text();
        int exit_status = add_to_run_status(0, scan.sum) & 0xFF;

        long rewritten = check_whole_fields(base.bytes, read_file(name + ".sqd"), base.frames);
        completed = plan.operations < n;
        if (completed) {
          EXPECT_EQ(report,
                    "Echotag: ECHO1\nProcessing " + name + ".sqd... 6 messages updated\n\n");
          EXPECT_EQ(exit_status, 0);
          EXPECT_EQ(rewritten, 6);
          continue;
        }
        EXPECT_NE(exit_status, 0) << report;
        std::smatch match;
        ASSERT_TRUE(std::regex_match(report, match, failure)) << report;
        std::string counted = match[3].matched ? match[3].str() : match[4].str();
        EXPECT_EQ(counted.empty() ? 0 : std::stol(counted), rewritten) << report;
      }
      EXPECT_TRUE(completed);
    }
  }
}

TEST(FaultSweepInMemory, SmallWindowsOverJumpsAndLoopsFailWhole) {
  BuiltBase jumping = jumping_base();
  BuiltBase looping = build_squish_base(std::vector<MessageSpec>(40, message(false, 200)));
  // The chain runs to the end, then turns back into its middle: the walk
  // reads the visited frames again to find the loop.
  put_le32(&looping.bytes[looping.frames[39] + 4], looping.frames[17]);
  struct Case {
    const char* name;
    const BuiltBase* base;
    WalkEnd end;  // when no fault hits
    long updated;
  } cases[] = {
      {"jumping chain", &jumping, WALK_COMPLETE, 6},
      {"looping chain", &looping, WALK_DAMAGED, 40},
  };
  for (const Case& c : cases) {
    for (size_t window : {size_t{1024}, size_t{4096}, size_t{100000}}) {
      for (FaultKind kind : {FAULT_KIND_ERROR, FAULT_KIND_SHORT}) {
        for (bool lasting : {false, true}) {
          bool completed = false;
          for (long n = 1; !completed && n < 500; ++n) {
            SCOPED_TRACE(std::string(c.name) + ", window " + std::to_string(window) +
                         ", fault at operation " + std::to_string(n) +
                         (lasting ? ", lasting" : "") +
                         (kind == FAULT_KIND_SHORT ? ", short" : ""));
            FaultPlan plan;
            plan.disk = c.base->bytes;
            plan.fail_at = n;
            plan.lasting = lasting;
            plan.kind = kind;
            MemoryFile file(&plan);
            WalkResult result = walk_base(&file, window);
            long rewritten = check_whole_fields(c.base->bytes, plan.disk, c.base->frames);
            completed = plan.operations < n;
            EXPECT_EQ(result.end, completed ? c.end : WALK_FAILED);
            EXPECT_EQ(result.updated, completed ? c.updated : rewritten);
            EXPECT_EQ(rewritten, result.updated);
          }
          EXPECT_TRUE(completed);
        }
      }
    }
  }
}

}  // namespace velorund
