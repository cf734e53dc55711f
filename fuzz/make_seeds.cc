// velorund-fuzz-seeds DIR: writes the seed inputs of the fuzz targets,
// made from the same fixtures as the tests, to DIR/base, DIR/marea,
// DIR/log, DIR/undo and DIR/msg (fuzz/corpus in the repository). Exits 0,
// or 1 if a file could not be written.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "testing/builders.h"
#include "testing/damaged_inputs.h"
#include "undo/undo_format.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// The write date is the same WRITTEN for each message built here, so the seeds vary only in
// attributes, stored text and body; a message that needs another date is spelled out as a
// MessageSpec.
MessageSpec message(uint32_t attributes, const std::string& text, uint32_t body) {
  return MessageSpec{attributes, WRITTEN, text_field(text), body};
}

// The name becomes a file name in the target's directory, so it must be unique among that target's
// seeds. Only the pointer is kept: the characters must live until write_seeds is done.
struct Seed {
  const char* name;
  Bytes bytes;
};

// Seeds no larger than this; bigger cases of the tables stay in the tests.
constexpr size_t MAX_SEED_SIZE = 64 * 1024;

std::vector<Seed> base_seeds() {
  // One message for each outcome of the walk: a stale text that is rewritten, one already right,
  // one not Local, and a date whose month bits 5-8 (mask 0x1E0) are cleared to 0, which has no
  // text and is left alone.
  BuiltBase mixed = build_squish_base({
      message(LOCAL, "16 Dec 126 08:30:04", 40),
      message(LOCAL, "16 Dec 26  08:30:04", 0),
      message(0, "01 Jan 80  00:00:00", 10),
      {LOCAL, pack_date(2026, 1, 1, 0, 0, 0) & ~0x1E0u, text_field("month 0"), 5},
  });
  // The second list is a permutation of the five messages, so following the chain jumps backward
  // as well as forward in the file. The 1500-byte body is larger than the 1024-byte window of the
  // base target.
  BuiltBase shuffled =
      build_squish_base({message(LOCAL, "a", 30), message(LOCAL, "b", 1500),
                         message(LOCAL, "c", 30), message(LOCAL, "d", 30), message(LOCAL, "e", 30)},
                        {3, 0, 4, 1, 2});
  // Text dates that name the packed moment another way, and near misses.
  const uint32_t sunday = pack_date(2022, 9, 4, 8, 0, 52);
  // The packed time is 08:00:52. With agreeing texts kept, second 53 passes (packed or one more)
  // and 54 does not; "Sun  4" passes, while the wrong weekday and the zero-padded day fail.
  std::vector<MessageSpec> agreeing;
  for (const char* text : {"04 Sep 22  08:00:53", "04 Sep 22  08:00:54", "Sun  4 Sep 22 08:00",
                           "Mon  4 Sep 22 08:00", "Sun 04 Sep 22 08:00"}) {
    agreeing.push_back({LOCAL, sunday, text_field(text), 20});
  }
  // Day 29 is valid only because 2024 is a leap year. This text form carries no seconds, so the
  // packed 58 plays no part in the comparison.
  agreeing.push_back(
      {LOCAL, pack_date(2024, 2, 29, 23, 59, 58), text_field("Thu 29 Feb 24 23:59"), 0});
  std::vector<Seed> seeds = {
      {"mixed-messages", mixed.bytes},
      {"agreeing-text-dates", build_squish_base(agreeing).bytes},
      {"shuffled-chain", shuffled.bytes},
      {"empty-base", build_squish_base({}).bytes},
  };
  // Every damaged chain of the tests.
  for (const DamagedBase& c : damaged_bases()) {
    if (c.base.bytes.size() <= MAX_SEED_SIZE) seeds.push_back({c.name, c.base.bytes});
  }
  return seeds;
}

// The tags straddle the 20-character limit of an echo tag: TWENTY.CHARACTERS.AB has exactly 20,
// the next one 26.
std::vector<Seed> marea_seeds() {
  std::vector<Seed> seeds = {
      {"mixed-areas", make_area_file({
                          make_area_record({"NETMAIL", "msg/net", 1}),
                          make_area_record({"ECHO1", "msg\\echo1", 2, 2}),
                          make_area_record({"TWENTY.CHARACTERS.AB", "msg/twenty"}),
                          make_area_record({"LONGER.THAN.TWENTY.CHARS-X", "msg/long"}),
                          make_area_record({"FIDO.GENERAL", "msg/fidogen", 2, 1}),
                          make_area_record({"A", "a"}),
                      })},
  };
  // Every damaged record of the tests.
  for (const DamagedAreaFile& c : damaged_area_files()) {
    if (c.bytes.size() <= MAX_SEED_SIZE) seeds.push_back({c.name, c.bytes});
  }
  return seeds;
}

// Expected tags, by the log target's model: crlf-lines gives four, the blank line none and the
// third cut to 20 characters; ctrl-z gives only ECHO1; nul-bytes gives AB and G, since a NUL ends
// its line's text.
std::vector<Seed> log_seeds() {
  auto text = [](const std::string& s) { return Bytes(s.begin(), s.end()); };
  // The ctrl-z literal is split because the hex escape would otherwise take in the E and C of
  // ECHO2. The nul-bytes string needs its explicit length of 12, or it would stop at the first
  // NUL.
  return {
      {"crlf-lines", text("ECHO1\r\nFIDO.GENERAL\r\n\r\nTWENTY.CHARACTERS.AB-LONGER\r\nlast")},
      {"ctrl-z", text("ECHO1\n\x1A"
                      "ECHO2\n")},
      {"nul-bytes", text(std::string("AB\0CD\n\0EF\nG\n", 12))},
      {"long-line", text(std::string(20000, 'L') + "\nSHORT\n")},
      {"binary", Bytes{0x00, 0xFF, 0x0D, 0x0A, 0x1B, 0x80, 0x0A, 0x7F, 0x0D, 0x0D, 0x41}},
  };
}

// The lines of an undo file of a run on the undo target's board.
std::string undo_text(const std::vector<UndoLine>& lines) {
  std::string text;
  char out[UNDO_LINE_MAX];
  // The encoder fills the buffer and returns the length before append copies it, so one buffer
  // serves all lines.
  for (const UndoLine& line : lines) text.append(out, encode_undo_line(line, out, sizeof out));
  return text;
}

std::vector<Seed> undo_seeds() {
  UndoLine header;
  header.kind = UNDO_HEADER;
  header.number = UNDO_FORMAT_VERSION;
  header.program = "velorund 0.8.0";
  header.time = "2026-12-31T20:44:09Z";
  header.path = "/bbs";
  UndoLine base;
  base.kind = UNDO_BASE;
  base.identity = FileIdentity{0, 1};
  base.path = "/bbs/msg/echo.sqd";
  std::vector<UndoLine> rewrites;
  // Taking the member directly from the returned base keeps that temporary alive for the whole
  // loop.
  for (uint32_t frame : undo_fuzz_base().frames) {
    UndoLine line;
    line.kind = UNDO_REWRITE;
    // The text date is the last 20 bytes of the 28 + 238 header bytes: 266 - 20 = 246.
    line.rewrite.field_offset = frame + 246;
    std::memcpy(line.rewrite.old_text, text_field("16 Dec 126 08:30:04").data(), 20);
    // The new text must equal what undo_fuzz_base stores, as that board stands for the state after
    // the run.
    std::memcpy(line.rewrite.new_text, text_field("16 Dec 26  08:30:04").data(), 20);
    rewrites.push_back(line);
  }
  UndoLine commit;
  commit.kind = UNDO_COMMIT;
  // A commit counts the rewrites of its own batch, here 2 and later 1; the base-done line carries
  // the base's total, 3.
  commit.number = 2;
  UndoLine done;
  done.kind = UNDO_BASE_DONE;
  done.number = 3;
  UndoLine complete;
  complete.kind = UNDO_RUN_COMPLETE;
  UndoLine commit_one = commit;
  commit_one.number = 1;
  // Version 2: batches of any bases, no base-done lines.
  std::string whole = undo_text(
      {header, base, rewrites[0], rewrites[1], commit, rewrites[2], commit_one, complete});
  // The second rewrite has no commit after it, so the file ends in an open batch.
  std::string uncommitted = undo_text({header, base, rewrites[0], commit_one, rewrites[1]});
  auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
  std::string zeros = whole.substr(0, whole.size() / 2) + std::string(300, '\0');
  std::string changed = whole;
  // Flips the lowest bit of a character three past the first word "rewrite", leaving the file's
  // length and line breaks to the other seeds.
  changed[changed.find("rewrite") + 10] ^= 1;
  // The last batch's first bytes zeros, its commit line kept: a power cut
  // that kept a later sector and not an earlier one.
  std::string first_batch = undo_text({header, base, rewrites[0], rewrites[1], commit});
  // The zeros replace exactly the 60 bytes dropped, so what follows keeps its offset. The batch
  // must encode to at least 60 bytes, or substr throws.
  std::string reordered =
      first_batch + std::string(60, '\0') + undo_text({rewrites[2], commit_one}).substr(60);
  // Version 1, as 0.8 wrote it.
  UndoLine header_1 = header;
  header_1.number = UNDO_FORMAT_VERSION_1;
  std::string version_1 = undo_text(
      {header_1, base, rewrites[0], rewrites[1], commit, rewrites[2], commit_one, done, complete});
  return {
      {"whole-run", bytes(whole)},          {"uncommitted-tail", bytes(uncommitted)},
      {"zero-filled-tail", bytes(zeros)},   {"changed-line", bytes(changed)},
      {"reordered-tail", bytes(reordered)}, {"version-1-run", bytes(version_1)},
  };
}

// The input of the "msg" target holding the message files `files`, those
// whose bit is set in `lower_case` named with ".msg".
Bytes msg_input(const std::vector<Bytes>& files, unsigned lower_case = 0) {
  // The low four bits hold the file count less one, the high four the name flags: four files with
  // flags 0x5 give 0x53. The list must not be empty and holds at most 16 files; flags reach only
  // the first four.
  Bytes input = {static_cast<uint8_t>((files.size() - 1) | lower_case << 4)};
  // Each file but the last gets a 16-bit little-endian length, 189 being BD 00, so those files
  // must stay under 65536 bytes. The last has none and runs to the end of the input.
  for (size_t i = 0; i + 1 < files.size(); ++i) {
    input.push_back(static_cast<uint8_t>(files[i].size() & 0xFF));
    input.push_back(static_cast<uint8_t>(files[i].size() >> 8));
  }
  for (const Bytes& file : files) input.insert(input.end(), file.begin(), file.end());
  return input;
}

Bytes stored(uint16_t attributes, uint32_t date_written, const char* text = "16 Dec 126 08:30:04") {
  return make_stored_message(
      {.attributes = attributes, .date_written = date_written, .text_date = text_field(text)});
}

std::vector<Seed> msg_seeds() {
  Bytes stale = stored(LOCAL, WRITTEN);
  Bytes fresh = stored(LOCAL, WRITTEN, "16 Dec 26  08:30:04");
  // One byte less than the 190-byte header of an FTS-0001 stored message.
  Bytes short_file(stale.begin(), stale.begin() + 189);
  // The dates probe edges of the packed format: 0x21 is month 1, day 1 of year 0 (1980),
  // 0x00020002 has month 0, and 31 April and 29 February 2100 are no calendar days.
  return {
      {"stale-local", msg_input({stale})},
      {"fresh-local", msg_input({fresh})},
      {"not-local", msg_input({stored(0x0000, WRITTEN)})},
      {"zero-date", msg_input({stored(LOCAL, 0)})},
      {"zones-and-points", msg_input({stored(LOCAL, 0x00020002)})},
      {"start-of-1980", msg_input({stored(LOCAL, 0x00000021)})},
      {"thirty-first-april", msg_input({stored(LOCAL, pack_date(2026, 4, 31, 0, 0, 0))})},
      {"first-years", msg_input({stored(LOCAL, pack_date(1986, 12, 31, 23, 59, 58)),
                                 stored(LOCAL, pack_date(1987, 1, 1, 0, 0, 0))})},
      {"leap-days", msg_input({stored(LOCAL, pack_date(2024, 2, 29, 23, 59, 58)),
                               stored(LOCAL, pack_date(2100, 2, 29, 12, 0, 0))})},
      {"short-189", msg_input({short_file})},
      {"several-files", msg_input({stale, fresh, short_file, stored(0x0181, WRITTEN)}, 0x5)},
  };
}

bool write_seeds(const std::filesystem::path& dir, const std::vector<Seed>& seeds) {
  std::error_code error;
  // The error is not examined here; a directory that could not be made shows as a failed write of
  // the first seed.
  std::filesystem::create_directories(dir, error);
  for (const Seed& seed : seeds) {
    if (!write_file((dir / seed.name).string(), seed.bytes)) {
      std::fprintf(stderr, "cannot write %s\n", (dir / seed.name).string().c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR\n", argv[0]);
    return 1;
  }
  std::filesystem::path dir = argv[1];
  // The first failure skips the remaining directories, and seeds already written stay in place.
  bool ok = write_seeds(dir / "base", base_seeds()) && write_seeds(dir / "marea", marea_seeds()) &&
            write_seeds(dir / "log", log_seeds()) && write_seeds(dir / "undo", undo_seeds()) &&
            write_seeds(dir / "msg", msg_seeds());
  return ok ? 0 : 1;
}
