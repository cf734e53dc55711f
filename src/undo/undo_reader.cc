#include "undo/undo_reader.h"

#include <cstring>

namespace velorund {

namespace {

constexpr size_t UNDO_READ_SIZE = 64 * 1024;

}  // namespace

UndoLineReader::UndoLineReader(File* file)
    : reader_(file, 0, UNDO_READ_SIZE),
      line_number_(0),
      version_(0),
      base_open_(false),
      batch_(0),
      batch_bases_(0),
      run_complete_(false) {}

UndoLineRead UndoLineReader::next(UndoLine* line) {
  // Gathers the line's bytes up to its "\n" or the file's end; a line too
  // long to be one of the format is passed over whole.
  size_t kept = 0;
  bool too_long = false;
  bool ended = false;
  bool any = false;
  const uint8_t* bytes = nullptr;
  size_t count = 0;
  ReadEnd end = READ_MORE;
  while (!ended) {
    ReadResult read = reader_.peek(&bytes, &count);
    end = read.end;
    if (count == 0) break;
    any = true;
    const void* found = std::memchr(bytes, '\n', count);
    size_t take =
        found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - bytes) : count;
    if (kept + take < UNDO_LINE_MAX) {
      std::memcpy(text_ + kept, bytes, take);
      kept += take;
    } else {
      too_long = true;
    }
    ended = found != nullptr;
    bool there = false;
    reader_.skip(ended ? take + 1 : take, &there);
  }
  if (end == READ_FAILED) return UNDO_LINES_FAILED;
  if (!any) return UNDO_LINES_END;
  ++line_number_;
  // A line is whole only with its "\n": the last, cut short by the file's
  // end, is torn.
  if (too_long || !ended || !decode_undo_line(text_, kept, line)) return UNDO_LINE_BAD;
  if (!in_place(*line)) return UNDO_LINE_OUT_OF_PLACE;
  follow(*line);
  return UNDO_LINE_GOOD;
}

// The file is its header, then batches of rewrite lines, each closed by
// a commit, with a base line before the first rewrite of each base, and
// the run-complete line last. In version 1 a batch is of one base: a base
// line stands only between batches, and each base ends with a base-done
// line.
bool UndoLineReader::in_place(const UndoLine& line) const {
  if (line_number_ == 1) {
    return line.kind == UNDO_HEADER &&
           (line.number == UNDO_FORMAT_VERSION || line.number == UNDO_FORMAT_VERSION_1);
  }
  if (run_complete_) return false;
  bool first_version = version_ == UNDO_FORMAT_VERSION_1;
  switch (line.kind) {
    case UNDO_HEADER:
      return false;
    case UNDO_BASE:
      return first_version ? batch_ == 0 && !base_open_ : batch_bases_ < UNDO_BATCH_BASES;
    case UNDO_RUN_COMPLETE:
      return batch_ == 0 && (!first_version || !base_open_);
    case UNDO_REWRITE:
      return base_open_ && batch_ < REWRITE_BATCH_SIZE;
    case UNDO_COMMIT:
      return batch_ > 0 && line.number == batch_;
    case UNDO_BASE_DONE:
      return first_version && base_open_ && batch_ == 0;
  }
  return false;
}

void UndoLineReader::follow(const UndoLine& line) {
  switch (line.kind) {
    case UNDO_HEADER:
      version_ = line.number;
      break;
    case UNDO_BASE:
      base_open_ = true;
      ++batch_bases_;
      break;
    case UNDO_REWRITE:
      ++batch_;
      break;
    case UNDO_COMMIT:
      batch_ = 0;
      batch_bases_ = 0;
      break;
    case UNDO_BASE_DONE:
      base_open_ = false;
      break;
    case UNDO_RUN_COMPLETE:
      run_complete_ = true;
      break;
  }
}

void UndoLineReader::start_batch() {
  batch_ = 0;
  batch_bases_ = 0;
}

UndoCheck check_undo_file(File* file) {
  UndoCheck check;
  UndoLineReader lines(file);
  UndoLine line;
  // The first bad line after the last whole batch, and whether the batch
  // being read holds one.
  long first_bad = 0;
  bool batch_bad = false;
  long pending = 0;  // lines since the last whole batch that count as its tail
  for (;;) {
    UndoLineRead read = lines.next(&line);
    if (read == UNDO_LINES_FAILED) {
      check.status = lines.failure();
      return check;
    }
    // A run writes its header first, before any base is opened: a file
    // without one, or with another, is some other file named by mistake.
    bool first = read == UNDO_LINES_END ? lines.line_number() == 0 : lines.line_number() == 1;
    if (first && read != UNDO_LINE_GOOD) {
      check.status = status_of(StatusCode::NOT_UNDO_FILE, nullptr);
      return check;
    }
    if (read == UNDO_LINES_END) break;
    if (first) continue;
    bool decoded = read != UNDO_LINE_BAD;
    if (decoded && line.kind == UNDO_COMMIT) {
      if (read == UNDO_LINE_GOOD && !batch_bad) {
        // A whole batch: synced before any of its fields was written. A
        // bad line before it was changed since.
        if (first_bad != 0) {
          check.status = status_of(StatusCode::UNDO_DAMAGED, nullptr);
          check.damaged_line = first_bad;
          check.committed_lines = 0;
          return check;
        }
        check.committed_lines = lines.line_number();
        pending = 0;
        continue;
      }
      // A commit that closes no whole batch: the next batch starts after
      // it all the same.
      if (first_bad == 0) first_bad = lines.line_number();
      batch_bad = false;
      lines.start_batch();
      ++pending;
      continue;
    }
    if (read == UNDO_LINE_GOOD && line.kind == UNDO_RUN_COMPLETE && first_bad != 0) {
      // The run-complete line is appended only once the last batch's sync
      // has returned: that batch was synced whole, and changed since.
      check.status = status_of(StatusCode::UNDO_DAMAGED, nullptr);
      check.damaged_line = first_bad;
      check.committed_lines = 0;
      return check;
    }
    if (read != UNDO_LINE_GOOD) {
      if (first_bad == 0) first_bad = lines.line_number();
      batch_bad = true;
      ++pending;
    } else if (first_bad != 0 || line.kind == UNDO_BASE || line.kind == UNDO_REWRITE) {
      ++pending;
    }
  }
  check.ignored_lines = pending;
  return check;
}

UndoRecordReader::UndoRecordReader(File* file, long committed_lines)
    : lines_(file), committed_lines_(committed_lines), has_pending_(false) {}

UndoNext UndoRecordReader::read_pending() {
  if (has_pending_) return UNDO_NEXT_ONE;
  if (lines_.line_number() >= committed_lines_) return UNDO_NEXT_NONE;
  // The lines were checked once; one that no longer holds was changed
  // since.
  UndoLineRead read = lines_.next(&pending_);
  if (read == UNDO_LINES_FAILED) {
    failure_ = lines_.failure();
    return UNDO_NEXT_FAILED;
  }
  if (read != UNDO_LINE_GOOD) {
    failure_ = status_of(StatusCode::UNDO_DAMAGED, nullptr);
    return UNDO_NEXT_FAILED;
  }
  has_pending_ = true;
  return UNDO_NEXT_ONE;
}

UndoNext UndoRecordReader::next_base(UndoBase* base) {
  for (;;) {
    UndoNext next = read_pending();
    if (next != UNDO_NEXT_ONE) return next;
    has_pending_ = false;
    if (pending_.kind == UNDO_BASE) {
      base->path = pending_.path;
      base->identity = pending_.identity;
      return UNDO_NEXT_ONE;
    }
  }
}

UndoNext UndoRecordReader::next_field(TextDateRewrite* field) {
  for (;;) {
    UndoNext next = read_pending();
    if (next != UNDO_NEXT_ONE) return next;
    // The next base's line is left for next_base.
    if (pending_.kind == UNDO_BASE) return UNDO_NEXT_NONE;
    has_pending_ = false;
    if (pending_.kind == UNDO_BASE_DONE) return UNDO_NEXT_NONE;
    if (pending_.kind == UNDO_REWRITE) {
      *field = pending_.rewrite;
      return UNDO_NEXT_ONE;
    }
  }
}

}  // namespace velorund
