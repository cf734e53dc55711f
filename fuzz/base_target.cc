// Fuzz target "base": the fuzzer's bytes are a Squish data file. It is
// written to a scratch file and repaired by repair_base through the real
// file system, as the program does it; then the same bytes are walked in
// memory with small windows. Aborts when an invariant breaks:
//   - the walk ends, and ends where and how a plain model of the chain says
//     (complete, or the damage it finds at the offset it finds it: a frame
//     that is no message frame, a wrong back link, a frame past the end of
//     the file or over a visited one, a chain that disagrees with the
//     header), with the model's counts; a real file in a scratch directory
//     never fails;
//   - the file keeps its length, and the only bytes that change are the
//     20-byte text date fields of frames the walk visited, each to the text
//     the model makes from its write date if the message is Local and that
//     text differs;
//   - a second pass changes nothing and counts 0 messages updated;
//   - a walk that keeps agreeing text dates (-k) rewrites only those the
//     model, with a weekday of its own reckoning, finds not agreeing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/file_system.h"
#include "common/le.h"
#include "fuzz/fuzz_support.h"
#include "squish/repair.h"
#include "testing/builders.h"
#include "testing/memory_file.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// How the walk must go over `bytes`: the frames it visits in chain order
// and how it ends, found with the simplest bookkeeping there is.
struct ModelWalk {
  WalkResult result;
  std::vector<uint64_t> frames;
};

ModelWalk model_walk(const Bytes& bytes) {
  ModelWalk walk;
  auto damaged = [&walk](WalkDamage damage, uint64_t offset) {
    walk.result.damage.kind = damage;
    walk.result.damage.offset = offset;
    return walk;
  };
  // Whether [start, end) shares a byte with a frame visited so far, each
  // noted as its start and end.
  std::vector<uint64_t> ends;
  auto meets_visited = [&walk, &ends](uint64_t start, uint64_t end) {
    for (size_t i = 0; i < walk.frames.size(); ++i) {
      if (start < ends[i] && walk.frames[i] < end) return true;
    }
    return false;
  };
  if (bytes.size() < BASE_HEADER_SIZE) return damaged(DAMAGE_BASE_HEADER_SHORT, 0);
  uint64_t offset = get_le32(&bytes[104]);
  uint64_t previous = 0;
  while (offset != 0) {
    if (offset < BASE_HEADER_SIZE) return damaged(DAMAGE_FRAME_IN_HEADER, offset);
    for (uint64_t frame : walk.frames) {
      if (frame == offset) return damaged(DAMAGE_LOOP, offset);
    }
    // Frame header and message header: 28 + 238 bytes.
    if (meets_visited(offset, offset + 266)) return damaged(DAMAGE_OVERLAP, offset);
    if (offset + 266 > bytes.size()) return damaged(DAMAGE_FRAME_SHORT, offset);
    // A message frame: signed 53 44 AE AF, type 0 (bytes 24-25), and
    // msg_length (16) from 238 up to frame_length (12).
    const uint8_t* frame = &bytes[offset];
    if (frame[0] != 0x53 || frame[1] != 0x44 || frame[2] != 0xAE || frame[3] != 0xAF) {
      return damaged(DAMAGE_NO_SIGNATURE, offset);
    }
    if (frame[24] != 0 || frame[25] != 0) {
      walk.result.damage.frame_type = frame[24] + 256u * frame[25];
      return damaged(DAMAGE_NOT_MESSAGE, offset);
    }
    uint64_t frame_length = get_le32(frame + 12);
    uint64_t msg_length = get_le32(frame + 16);
    if (msg_length < 238 || frame_length < msg_length)
      return damaged(DAMAGE_FRAME_TOO_SHORT, offset);
    // Its place in the chain: prev_frame (8) names the frame before, and
    // the whole frame lies in the file, clear of every frame visited.
    if (get_le32(frame + 8) != previous) return damaged(DAMAGE_BACK_LINK, offset);
    uint64_t end = offset + 28 + frame_length;
    if (end > bytes.size()) return damaged(DAMAGE_PAST_END, offset);
    if (meets_visited(offset, end)) return damaged(DAMAGE_OVERLAP, offset);
    walk.frames.push_back(offset);
    ends.push_back(end);
    previous = offset;
    offset = get_le32(frame + 4);
  }
  // The header's num_msg (4) and last_frame (108).
  if (walk.frames.size() != get_le32(&bytes[4])) {
    walk.result.damage.header_value = get_le32(&bytes[4]);
    return damaged(DAMAGE_MESSAGE_COUNT, 0);
  }
  if (previous != get_le32(&bytes[108])) {
    walk.result.damage.header_value = get_le32(&bytes[108]);
    return damaged(DAMAGE_LAST_FRAME, previous);
  }
  return walk;
}

// The FTS-0001 text date of the packed MS-DOS date and time `packed`, 19
// characters and a NUL, from the tests' oracle; false for a month field
// outside 1-12, whose text the walk leaves alone.
bool model_text_date(uint32_t packed, uint8_t* out) {
  const std::string text = expected_text(packed);
  if (text.empty()) return false;
  std::memcpy(out, text.c_str(), 20);
  return true;
}

// Days from 1 Jan 1970 to day `d` of month `m` of year `y` (proleptic
// Gregorian calendar), counted by eras of 400 years.
long days_from_civil(long y, unsigned m, unsigned d) {
  y -= m <= 2 ? 1 : 0;
  long era = y / 400;
  unsigned year_of_era = static_cast<unsigned>(y - era * 400);
  unsigned day_of_year = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<long>(day_of_era) - 719468;
}

// True when the stored text date names the moment `packed` names, as -k
// keeps it: "DD Mon YY  HH:MM:SS" with the packed seconds or one more, or
// "Www DD Mon YY HH:MM" with the day blank-padded and the true weekday of a
// real calendar day; each with a NUL last. `fresh` is model_text_date's.
bool model_agrees(const uint8_t* stored, uint32_t packed, const uint8_t* fresh) {
  if (stored[19] != 0) return false;
  unsigned seconds = ((packed >> 16) & 31) * 2;
  if (std::memcmp(stored, fresh, 17) == 0) {
    for (unsigned s : {seconds, seconds + 1}) {
      if (stored[17] == '0' + s / 10 && stored[18] == '0' + s % 10) return true;
    }
    return false;
  }
  static const char DAYS[] = "ThuFriSatSunMonTueWed";  // from 1 Jan 1970, a Thursday
  static const unsigned LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  unsigned day = packed & 31;
  unsigned month = (packed >> 5) & 15;
  long year = 1980 + ((packed >> 9) & 127);
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  if (day < 1 || day > LENGTHS[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  long weekday = days_from_civil(year, month, day) % 7;
  char text[24];
  std::snprintf(text, sizeof text, "%.3s %2u %.3s %.2s %.5s", DAYS + 3 * weekday, day,
                reinterpret_cast<const char*>(fresh) + 3, reinterpret_cast<const char*>(fresh) + 7,
                reinterpret_cast<const char*>(fresh) + 11);
  return std::memcmp(stored, text, 20) == 0;
}

// The file as the walk must leave it, by `rule`; sets walk->result.updated
// and, keeping agreeing texts, walk->result.kept.
Bytes model_repair(const Bytes& bytes, ModelWalk* walk, TextDateRule rule = KEEP_IDENTICAL) {
  Bytes after = bytes;
  walk->result.visited = static_cast<long>(walk->frames.size());
  for (uint64_t frame : walk->frames) {
    const uint8_t* headers = &bytes[frame];
    if ((get_le32(headers + ATTRIBUTES_FIELD) & ATTRIBUTE_LOCAL) == 0) continue;
    uint8_t fresh[20];
    uint32_t written = get_le32(headers + DATE_WRITTEN_FIELD);
    if (!model_text_date(written, fresh)) continue;
    if (std::memcmp(headers + TEXT_DATE_FIELD, fresh, 20) == 0) continue;
    if (rule == KEEP_AGREEING && model_agrees(headers + TEXT_DATE_FIELD, written, fresh)) {
      ++walk->result.kept;
      continue;
    }
    std::memcpy(&after[text_date_offset(frame)], fresh, 20);
    ++walk->result.updated;
  }
  return after;
}

// Repairs the scratch data file `name` as the program does.
WalkResult repair_scratch_base(const std::string& name) {
  SystemFileSystem files;
  return repair_base(name.c_str(), &files, RepairOptions{}, nullptr);
}

// Repairs the in-memory data file "base.sqd" of `files` through a window
// of `window` bytes by `rule`.
WalkResult repair_memory_base(MemoryFileSystem* files, size_t window, TextDateRule rule) {
  return repair_base("base.sqd", files,
                     RepairOptions{.window_size = window, .rule = rule, .lookup = NAME_AS_GIVEN},
                     nullptr);
}

void check_same_result(const WalkResult& got, const WalkResult& want) {
  if (got.status.code != want.status.code || got.status.offset != want.status.offset ||
      got.damage.kind != want.damage.kind || got.damage.offset != want.damage.offset ||
      got.updated != want.updated || got.visited != want.visited ||
      got.damage.frame_type != want.damage.frame_type ||
      got.damage.header_value != want.damage.header_value || got.kept != want.kept) {
    invariant_broken("repair_base ended otherwise than the model of the chain");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes before(data, data + size);
  ModelWalk walk = model_walk(before);
  Bytes after = model_repair(before, &walk);

  // The program's own path: a real file through the system's file system
  // (positioned reads and writes).
  const std::string file = scratch_dir() + "/base.sqd";
  if (!write_scratch_file(file, data, size)) invariant_broken("cannot write the scratch base");
  check_same_result(repair_scratch_base(file), walk.result);
  Bytes first = read_file(file);
  if (first.size() != before.size()) invariant_broken("the file changed its length");
  if (first != after) invariant_broken("bytes changed outside the visited text date fields");

  // The second pass. When the first changed nothing it would only repeat
  // itself on the same bytes, so it is left out to keep the target fast.
  WalkResult again = walk.result;
  again.updated = 0;
  if (walk.result.updated != 0) {
    check_same_result(repair_scratch_base(file), again);
    if (read_file(file) != first) invariant_broken("a second pass changed the file");
  }

  // Both passes again through windows smaller than the file, so that
  // forward refills and backward jumps happen on small inputs too.
  for (size_t window : {size_t{1024}, size_t{8192}}) {
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("base.sqd", before);
    check_same_result(repair_memory_base(&files, window, KEEP_IDENTICAL), walk.result);
    if (entry->disk != after) invariant_broken("a small window changed other bytes");
    entry->counters.writes = 0;
    check_same_result(repair_memory_base(&files, window, KEEP_IDENTICAL), again);
    if (entry->counters.writes != 0 || entry->disk != after) {
      invariant_broken("a second pass wrote");
    }
  }

  // Keeping text dates that agree: the same walk, fewer rewrites, the
  // kept ones counted.
  ModelWalk keeping = model_walk(before);
  Bytes kept_after = model_repair(before, &keeping, KEEP_AGREEING);
  MemoryFileSystem files;
  MemoryEntry* entry = files.add("base.sqd", before);
  check_same_result(repair_memory_base(&files, 1024, KEEP_AGREEING), keeping.result);
  if (entry->disk != kept_after) invariant_broken("keeping agreeing texts changed other bytes");
  return 0;
}
