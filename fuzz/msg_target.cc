// Fuzz target "msg": the fuzzer's bytes are the message files of a *.MSG
// area. Byte 0 says how many (bits 0-1: one to four) and how each is named
// (bit 4 + i set: file i's extension in lower case); then, for each file
// but the last, its length as two bytes little-endian (cut to the bytes
// left); the last file takes the rest. File i is "area/<i + 1>.MSG". Beside
// them the area holds names that are no message file's (and a message file
// in a subdirectory), each with the first file's bytes. The area is
// repaired by repair_msg_area once through the real file system, in a
// scratch directory, and then in memory. Aborts when an invariant breaks:
//   - the walk's status is OK, and it counts the files visited, updated,
//     undated and short (the damage, with their number) as a plain model
//     of the header says;
//   - every file keeps its length, and the only bytes that change are the
//     20 at 144 of a file of at least 190 bytes whose Local bit is set and
//     whose packed date names a moment, each to the text the model makes
//     from that date, where the stored bytes differ from it; names that
//     are no message file's are left alone;
//   - a dry run changes nothing and counts what the run then updates;
//   - a second run updates nothing;
//   - a run that keeps agreeing text dates (-k) leaves each file as it was
//     or as the plain run leaves it, and counts each of those it updates
//     either kept or updated;
//   - a run with an undo file leaves the files as the plain run does, and
//     the undo of it puts every file back byte for byte.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "common/file_system.h"
#include "fuzz/fuzz_support.h"
#include "msg/msg_repair.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "undo/undo_run.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// One file of the area: its name in the area's directory, its bytes, and
// whether it is a message file.
struct AreaFile {
  std::string name;
  Bytes bytes;
  bool message;
};

// The files the fuzzer's bytes make, message files first.
std::vector<AreaFile> area_files(const uint8_t* data, size_t size) {
  uint8_t first = size > 0 ? data[0] : 0;
  size_t count = (first & 3u) + 1;
  size_t at = size > 0 ? 1 : 0;
  std::vector<AreaFile> files;
  for (size_t i = 0; i < count; ++i) {
    size_t length = size - at;
    if (i + 1 < count) {
      size_t told = 0;
      if (at < size) told = data[at++];
      if (at < size) told += 256u * data[at++];
      length = std::min(told, size - at);
    }
    std::string name = std::to_string(i + 1) + ((first >> (4 + i)) & 1u ? ".msg" : ".MSG");
    files.push_back({name, Bytes(data + at, data + at + length), true});
    at += length;
  }
  for (const char* other :
       {"readme.txt", "1.MSG.bak", "x1.MSG", "1.MS", "12345678901.MSG", "sub/1.MSG"}) {
    files.push_back({other, files[0].bytes, false});
  }
  return files;
}

// True when the packed MS-DOS date and time `packed` (the date word its low
// half: day bits 0-4, month 5-8, years since 1980 9-15; then two-second
// count 16-20, minutes 21-26, hours 27-31) names a moment the walk uses:
// a real calendar day from 1987 on, a time of day, and not 1 Jan 1980
// 00:00:00 (0x21).
bool model_names_moment(uint32_t packed) {
  if (packed == 0x21) return false;
  unsigned day = packed & 31;
  unsigned month = (packed >> 5) & 15;
  unsigned year = 1980 + ((packed >> 9) & 127);
  unsigned two_seconds = (packed >> 16) & 31;
  unsigned minutes = (packed >> 21) & 63;
  unsigned hours = (packed >> 27) & 31;
  if (month < 1 || month > 12 || year < 1987) return false;
  if (hours > 23 || minutes > 59 || two_seconds > 29) return false;
  static const unsigned LENGTHS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return day >= 1 && day <= LENGTHS[month - 1] + (month == 2 && leap ? 1 : 0);
}

// The text date "DD Mon YY  HH:MM:SS" and a NUL of a packed date that names
// a moment, YY the year's last two digits.
std::array<uint8_t, 20> model_text(uint32_t packed) {
  static const char MONTHS[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  unsigned month = (packed >> 5) & 15;
  std::array<uint8_t, 20> text{};
  auto two = [&text](size_t at, unsigned value) {
    text[at] = static_cast<uint8_t>('0' + value / 10 % 10);
    text[at + 1] = static_cast<uint8_t>('0' + value % 10);
  };
  two(0, packed & 31);
  text[2] = ' ';
  std::memcpy(&text[3], MONTHS + 3 * (month - 1), 3);
  text[6] = ' ';
  two(7, (((packed >> 9) & 127) + 80) % 100);
  text[9] = ' ';
  text[10] = ' ';
  two(11, (packed >> 27) & 31);
  text[13] = ':';
  two(14, (packed >> 21) & 63);
  text[16] = ':';
  two(17, ((packed >> 16) & 31) * 2);
  text[19] = '\0';
  return text;
}

// Each file as the walk must leave it, and how it must end.
struct Model {
  std::vector<Bytes> after;
  WalkResult result;
};

Model model_repair(const std::vector<AreaFile>& files) {
  Model model;
  model.result.message_area = true;
  for (const AreaFile& file : files) {
    Bytes after = file.bytes;
    if (file.message) {
      ++model.result.visited;
      if (after.size() < 190) {
        model.result.damage.kind = DAMAGE_MESSAGE_FILE_SHORT;
        ++model.result.damage.header_value;
      } else if ((after[186] | after[187] << 8) & 0x0100) {
        uint32_t packed = after[176] | after[177] << 8 | after[178] << 16 |
                          static_cast<uint32_t>(after[179]) << 24;
        if (!model_names_moment(packed)) {
          ++model.result.undated;
        } else {
          std::array<uint8_t, 20> text = model_text(packed);
          if (std::memcmp(&after[144], text.data(), 20) != 0) {
            std::memcpy(&after[144], text.data(), 20);
            ++model.result.updated;
          }
        }
      }
    }
    model.after.push_back(after);
  }
  return model;
}

void check_same_result(const WalkResult& got, const WalkResult& want) {
  if (!got.status.ok()) invariant_broken("repair_msg_area did not end OK");
  if (!got.message_area || got.updated != want.updated || got.undated != want.undated ||
      got.visited != want.visited || got.kept != want.kept ||
      got.files_failed != want.files_failed || got.pending || got.damage.kind != want.damage.kind ||
      got.damage.offset != want.damage.offset ||
      got.damage.header_value != want.damage.header_value) {
    invariant_broken("repair_msg_area counted otherwise than the model");
  }
}

// The area of `files` in memory, as "area/..." in its current directory.
void add_area(MemoryFileSystem* memory, const std::vector<AreaFile>& files) {
  for (const AreaFile& file : files) memory->add("area/" + file.name, file.bytes);
}

// The bytes of each file of the area in memory, in the order of `files`.
std::vector<Bytes> area_bytes(const MemoryFileSystem& memory, const std::vector<AreaFile>& files) {
  std::vector<Bytes> bytes;
  for (const AreaFile& file : files) bytes.push_back(memory.entries.at("area/" + file.name).disk);
  return bytes;
}

// Every file of `got` has the length of its file in `files`, and the
// bytes of `want`.
void check_files(const std::vector<Bytes>& got, const std::vector<AreaFile>& files,
                 const std::vector<Bytes>& want, const char* what) {
  for (size_t i = 0; i < files.size(); ++i) {
    if (got[i].size() != files[i].bytes.size()) invariant_broken("a file changed its length");
    if (got[i] != want[i]) invariant_broken(what);
  }
}

std::vector<Bytes> before_of(const std::vector<AreaFile>& files) {
  std::vector<Bytes> before;
  for (const AreaFile& file : files) before.push_back(file.bytes);
  return before;
}

long writes_of(MemoryFileSystem* memory) {
  long writes = 0;
  for (auto& [name, entry] : memory->entries) {
    writes += entry.counters.writes;
    entry.counters.writes = 0;
  }
  return writes;
}

// Hears an undo and keeps nothing of it.
class Unheard final : public UndoRunObserver {
 public:
  void tail_ignored(long /*lines*/) override {}
  void base_started(const char* /*path*/) override {}
  void field_changed(const TextDateRewrite& /*field*/, const uint8_t* /*now*/) override {}
  void base_restored(const RestoreResult& /*result*/) override {}
};

// The area through the real file system, in the scratch directory.
void check_scratch_area(const std::vector<AreaFile>& files, const Model& model) {
  namespace fs = std::filesystem;
  const fs::path area = fs::path(scratch_dir()) / "area";
  std::error_code error;
  fs::remove_all(area, error);
  fs::create_directories(area / "sub", error);
  if (error) invariant_broken("cannot make the scratch area");
  for (const AreaFile& file : files) {
    const std::string path = (area / file.name).string();
    if (!write_scratch_file(path, file.bytes.data(), file.bytes.size())) {
      invariant_broken("cannot write a scratch message file");
    }
  }
  SystemFileSystem system;
  check_same_result(repair_msg_area(area.string().c_str(), &system, RepairOptions{}, nullptr),
                    model.result);
  std::vector<Bytes> got;
  for (const AreaFile& file : files) got.push_back(read_file((area / file.name).string()));
  check_files(got, files, model.after, "bytes changed on disk otherwise than the model's");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<AreaFile> files = area_files(data, size);
  const std::vector<Bytes> before = before_of(files);
  const Model model = model_repair(files);

  check_scratch_area(files, model);

  // A dry run, then the run, then a second one, on the same files.
  MemoryFileSystem memory;
  add_area(&memory, files);
  check_same_result(
      repair_msg_area("area", &memory, RepairOptions{.mode = REPAIR_DRY_RUN}, nullptr),
      model.result);
  if (writes_of(&memory) != 0) invariant_broken("a dry run wrote");
  check_files(area_bytes(memory, files), files, before, "a dry run changed a file");
  check_same_result(repair_msg_area("area", &memory, RepairOptions{}, nullptr), model.result);
  check_files(area_bytes(memory, files), files, model.after,
              "bytes changed otherwise than the model's");
  writes_of(&memory);
  WalkResult again = model.result;
  again.updated = 0;
  check_same_result(repair_msg_area("area", &memory, RepairOptions{}, nullptr), again);
  if (writes_of(&memory) != 0) invariant_broken("a second run wrote");
  check_files(area_bytes(memory, files), files, model.after, "a second run changed a file");

  // Keeping agreeing text dates: each stale one kept or rewritten.
  MemoryFileSystem keeping;
  add_area(&keeping, files);
  WalkResult kept =
      repair_msg_area("area", &keeping, RepairOptions{.rule = KEEP_AGREEING}, nullptr);
  if (!kept.status.ok() || kept.updated + kept.kept != model.result.updated) {
    invariant_broken("keeping agreeing texts counted otherwise than the model");
  }
  const std::vector<Bytes> kept_bytes = area_bytes(keeping, files);
  for (size_t i = 0; i < files.size(); ++i) {
    if (kept_bytes[i] != before[i] && kept_bytes[i] != model.after[i]) {
      invariant_broken("keeping agreeing texts changed a file otherwise than the model's");
    }
  }

  // With an undo file, then its undo.
  MemoryFileSystem undone;
  add_area(&undone, files);
  RunUndo undo;
  if (!create_undo_file(&undone, "run.undo", "velorund fuzz", &undo).ok()) {
    invariant_broken("cannot create the undo file");
  }
  check_same_result(
      repair_msg_area("area", &undone, RepairOptions{.journal = undo_journal(&undo)}, nullptr),
      model.result);
  if (!undo.settle().ok()) invariant_broken("the undo file's last batch was not recorded");
  if (close_undo_file(&undo).end != RUN_UNDO_COMPLETE) invariant_broken("the undo file not closed");
  check_files(area_bytes(undone, files), files, model.after,
              "a run with an undo file changed otherwise than the run");
  Unheard unheard;
  TakeBackResult back = take_back_run(&undone, "run.undo", REPAIR_WRITE, 0, &unheard);
  if (!back.status.ok() || back.restored != model.result.updated || back.failed != 0 ||
      back.changed != 0) {
    invariant_broken("the undo put back otherwise than the run rewrote");
  }
  check_files(area_bytes(undone, files), files, before, "the undo did not put every file back");
  return 0;
}
