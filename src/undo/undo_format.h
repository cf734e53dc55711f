// The undo file: what a run rewrote, recorded before it was written, so
// that `velorund --undo FILE` can put the old bytes back.
//
// Byte layout: text, one record per line, each line ended by "\n" and at
// most UNDO_LINE_MAX bytes with it. A line is a body, one space and the
// CRC-32C of the body's bytes as 8 lowercase hex digits:
//   velorund-undo 2 velorund 0.9.0 2026-12-31T20:44:09Z /bbs 1a2b3c4d
//       the first line: the format's name and version, the program and its
//       version, the time the run started (UTC) and the directory it
//       started in
//   base 2049 1835012 /bbs/msg/echo.sqd 1a2b3c4d
//       the rewrite lines that follow, up to the next base line, are of
//       this base: its data file's identity (device and inode, or volume
//       serial and file index) and full path
//   rewrite 4166 <40 hex digits> <40 hex digits> 1a2b3c4d
//       one text date field of that base: its offset in the data file, its
//       old 20 bytes and its new 20 bytes
//   commit 3 1a2b3c4d
//       closes the batch: every line since the commit before it (or the
//       header), which holds 3 rewrite lines (1 to REWRITE_BATCH_SIZE) of
//       one base or of several (at most UNDO_BATCH_BASES base lines); the
//       file is synced after it, and only then are those fields written
//   run-complete 1a2b3c4d
//       the run reached its end
// Numbers are decimal. In paths, '%', control characters and DEL are
// written %XX (two uppercase hex digits); every other byte stands as it is.
//
// Version 1, which 0.8 wrote and which is still read, differs in two
// things: a batch holds the rewrites of one base only, so a base line
// stands only between batches; and each base ends with a line
//   base-done 3 1a2b3c4d
//       the base's last field is written; 3 rewrites in all
//
// A sync covers every byte before it, so a batch whose lines and commit
// all hold, with the commit's count matching, was synced whole before any
// of its fields was written; a batch in which any line is torn, zeroed or
// missing was never synced, and none of its fields was written. So the
// file is read up to the last commit whose whole batch holds; whatever
// follows is the tail a crash left, ignored whatever it holds. A bad line
// before that commit, or before a run-complete line that holds (appended
// only once the last batch's sync returned), was changed after a sync:
// the file is damaged.
#ifndef VELORUND_UNDO_UNDO_FORMAT_H_
#define VELORUND_UNDO_UNDO_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/file_system.h"
#include "squish/repair.h"

namespace velorund {

constexpr const char* UNDO_FORMAT_NAME = "velorund-undo";
// The version written; --undo reads it and UNDO_FORMAT_VERSION_1.
constexpr uint64_t UNDO_FORMAT_VERSION = 2;
constexpr uint64_t UNDO_FORMAT_VERSION_1 = 1;
// The most bases a batch of version 2 names.
constexpr size_t UNDO_BATCH_BASES = 256;
// The longest line, its "\n" included: room for a path of 4096 bytes, each
// written %XX.
constexpr size_t UNDO_LINE_MAX = 16384;

enum UndoLineKind {
  UNDO_HEADER,
  UNDO_BASE,
  UNDO_REWRITE,
  UNDO_COMMIT,
  UNDO_BASE_DONE,  // version 1 only
  UNDO_RUN_COMPLETE,
};

// One line's record. Which fields hold something depends on its kind.
struct UndoLine {
  UndoLineKind kind = UNDO_HEADER;
  uint64_t number = 0;           // UNDO_HEADER: the format's version;
                                 // UNDO_COMMIT: the rewrite lines it closes;
                                 // UNDO_BASE_DONE: the base's rewrites
  FileIdentity identity = {};    // UNDO_BASE
  TextDateRewrite rewrite = {};  // UNDO_REWRITE: its field's offset,
                                 // old and new text; its place is
                                 // not written, and read as 0
  std::string program;           // UNDO_HEADER: "velorund 0.8.0"
  std::string time;              // UNDO_HEADER: "2026-12-31T20:44:09Z"
  std::string path;              // UNDO_HEADER: the directory; UNDO_BASE:
                                 // the data file
};

// The CRC-32C (Castagnoli, reflected, as iSCSI and ext4 use it) of
// `length` bytes at `data`, continuing from `crc` (0 to start).
uint32_t crc32c(uint32_t crc, const uint8_t* data, size_t length);

// Writes `line` as one line of the undo file, "\n" included, into
// out[0..capacity); returns its length, or 0 when it would not fit (or
// be longer than UNDO_LINE_MAX).
size_t encode_undo_line(const UndoLine& line, char* out, size_t capacity);

// Reads the line text[0..length), its "\n" left out, into *line; false
// when its checksum does not hold or it is no line of the format.
bool decode_undo_line(const char* text, size_t length, UndoLine* line);

}  // namespace velorund

#endif  // VELORUND_UNDO_UNDO_FORMAT_H_
