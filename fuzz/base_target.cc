// Fuzz target "base": the fuzzer's bytes are a Squish data file. It is
// written to a scratch file and repaired by repair_base through the real
// file system, with its report, as the program does it; then the same
// bytes are walked in memory with small windows. Aborts when an invariant breaks:
//   - the walk ends, and ends where and how a plain model of the chain says
//     (complete, or the damage it finds at the offset it finds it);
//   - the report is the one report_base_result gives for that ending, and
//     the status is 0 (a real file in a scratch directory never fails);
//   - the file keeps its length, and the only bytes that change are the
//     20-byte text date fields of frames the walk visited, each to the text
//     made from its write date if the message is Local and that text differs;
//   - a second pass changes nothing and reports 0 messages updated.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/le.h"
#include "fuzz/fuzz_support.h"
#include "run/report.h"
#include "squish/repair.h"
#include "squish/text_date.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// How the walk must go over `bytes`: the frames it visits in chain order
// and how it ends, found with the simplest bookkeeping there is.
struct ModelWalk {
  WalkResult result;
  std::vector<uint64_t> frames;
};

ModelWalk model_walk(const Bytes& bytes) {
  ModelWalk walk = {{WALK_COMPLETE, DAMAGE_NONE, FAULT_NONE, 0, 0, 0}, {}};
  auto damaged = [&walk](WalkDamage damage, uint64_t offset) {
    walk.result.end = WALK_DAMAGED;
    walk.result.damage = damage;
    walk.result.offset = offset;
    return walk;
  };
  if (bytes.size() < BASE_HEADER_SIZE) return damaged(DAMAGE_BASE_HEADER_SHORT, 0);
  uint64_t offset = get_le32(&bytes[FIRST_FRAME_FIELD]);
  while (offset != 0) {
    if (offset < BASE_HEADER_SIZE) return damaged(DAMAGE_FRAME_IN_HEADER, offset);
    for (uint64_t frame : walk.frames) {
      if (frame == offset) return damaged(DAMAGE_LOOP, offset);
      uint64_t distance = frame > offset ? frame - offset : offset - frame;
      if (distance < BOTH_HEADERS_SIZE) return damaged(DAMAGE_OVERLAP, offset);
    }
    if (offset + BOTH_HEADERS_SIZE > bytes.size()) return damaged(DAMAGE_FRAME_SHORT, offset);
    walk.frames.push_back(offset);
    offset = get_le32(&bytes[offset + NEXT_FRAME_FIELD]);
  }
  return walk;
}

// The file as the walk must leave it; sets walk->result.updated.
Bytes model_repair(const Bytes& bytes, ModelWalk* walk) {
  Bytes after = bytes;
  walk->result.visited = static_cast<long>(walk->frames.size());
  for (uint64_t frame : walk->frames) {
    const uint8_t* headers = &bytes[frame];
    if ((get_le32(headers + ATTRIBUTES_FIELD) & ATTRIBUTE_LOCAL) == 0) continue;
    TextDate fresh;
    if (!format_text_date(get_le32(headers + DATE_WRITTEN_FIELD), &fresh)) continue;
    if (std::memcmp(headers + TEXT_DATE_FIELD, fresh.bytes, TEXT_DATE_SIZE) == 0) continue;
    std::memcpy(&after[frame + TEXT_DATE_FIELD], fresh.bytes, TEXT_DATE_SIZE);
    ++walk->result.updated;
  }
  return after;
}

std::string report_for(const std::string& name, const WalkResult& result) {
  Capture capture;
  Report report = {capture.stream, nullptr, false, false};
  report_base_result(&report, result);
  return "Processing " + name + ".sqd... " + capture.text();
}

// Repairs the scratch base `name` as the program does; returns the report.
std::string repair_scratch_base(const std::string& name) {
  SystemFileSystem files;
  int status = 0;
  std::string report = repair_and_report(name, &files, &status);
  if (status != 0) invariant_broken("a repair of a readable file reported a failure");
  return report;
}

void check_same_result(const WalkResult& got, const WalkResult& want) {
  if (got.end != want.end || got.damage != want.damage || got.fault != want.fault ||
      got.offset != want.offset || got.updated != want.updated || got.visited != want.visited) {
    invariant_broken("walk_base ended otherwise than the model of the chain");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes before(data, data + size);
  ModelWalk walk = model_walk(before);
  Bytes after = model_repair(before, &walk);

  // The program's own path: a real file through the system's file system
  // (positioned reads and writes), the report.
  const std::string name = scratch_dir() + "/base";
  const std::string file = name + ".sqd";
  if (!write_scratch_file(file, data, size)) invariant_broken("cannot write the scratch base");
  if (repair_scratch_base(name) != report_for(name, walk.result)) {
    invariant_broken("first report differs from the model's");
  }
  Bytes first = read_file(file);
  if (first.size() != before.size()) invariant_broken("the file changed its length");
  if (first != after) invariant_broken("bytes changed outside the visited text date fields");

  // The second pass. When the first changed nothing it would only repeat
  // itself on the same bytes, so it is left out to keep the target fast.
  WalkResult again = walk.result;
  again.updated = 0;
  if (walk.result.updated != 0) {
    if (repair_scratch_base(name) != report_for(name, again)) {
      invariant_broken("second report differs from the model's");
    }
    if (read_file(file) != first) invariant_broken("a second pass changed the file");
  }

  // Both passes again through windows smaller than the file, so that
  // forward refills and backward jumps happen on small inputs too.
  for (size_t window : {size_t{1024}, size_t{8192}}) {
    FaultPlan plan;
    plan.disk = before;
    MemoryFile memory(&plan);
    check_same_result(walk_base(&memory, window), walk.result);
    if (plan.disk != after) invariant_broken("a small window changed other bytes");
    MemoryFile repaired(&plan);
    plan.writes = 0;
    check_same_result(walk_base(&repaired, window), again);
    if (plan.writes != 0 || plan.disk != after) invariant_broken("a second pass wrote");
  }
  return 0;
}
