// Fuzz target "undo": the fuzzer's bytes are an undo file, read back as
// --undo reads it and put back into an in-memory board of one base,
// /bbs/msg/echo.sqd (identity 0 1), whose three Local messages hold the
// new text dates of a run. Aborts when an invariant breaks: the check
// names a damaged line among the file's, or commits no more lines than it
// has; every line that reads back is written again byte for byte; the
// undo changes no byte of the base but those of recorded text date fields
// of frames that pass their checks, and each of those to its recorded old
// text; a second undo finds nothing more to put back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "squish/restore.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "undo/undo_format.h"
#include "undo/undo_reader.h"

using namespace velorund;  // NOLINT(google-build-using-namespace)

namespace {

// The board's base, made once.
const Bytes& board_base() {
  static const Bytes base = undo_fuzz_base().bytes;
  return base;
}

// Hands out a base's fields from the undo file's reader, noting each.
class Noted final : public RecordedFields {
 public:
  explicit Noted(UndoRecordReader* records) : records_(records) {}
  bool next_field(TextDateRewrite* field) override {
    if (records_->next_field(field) != UNDO_NEXT_ONE) return false;
    fields.push_back(*field);
    return true;
  }
  std::vector<TextDateRewrite> fields;

 private:
  UndoRecordReader* records_;
};

// Counts the lines of `size` bytes at `data` as the reader does: each
// "\n" ends one, and bytes after the last make one more.
long count_lines(const uint8_t* data, size_t size) {
  long lines = 0;
  for (size_t i = 0; i < size; ++i) lines += data[i] == '\n' ? 1 : 0;
  return lines + (size > 0 && data[size - 1] != '\n' ? 1 : 0);
}

// Each line that reads back is written again as it stands.
void check_round_trip(const uint8_t* data, size_t size) {
  size_t start = 0;
  while (start < size) {
    const void* found = std::memchr(data + start, '\n', size - start);
    size_t end =
        found != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(found) - data) : size;
    UndoLine line;
    if (found != nullptr &&
        decode_undo_line(reinterpret_cast<const char*>(data + start), end - start, &line)) {
      std::vector<char> out(UNDO_LINE_MAX);
      size_t length = encode_undo_line(line, out.data(), out.size());
      if (length != end - start + 1 || std::memcmp(out.data(), data + start, length) != 0) {
        invariant_broken("a line that reads back is not written the same");
      }
    }
    start = end + 1;
  }
}

// Puts back what the undo file `file` records into the base of `files`;
// sets *fields to the fields handed out and returns the fields restored.
long undo(File* file, long committed, MemoryFileSystem* files,
          std::vector<TextDateRewrite>* fields) {
  UndoRecordReader records(file, committed);
  UndoBase base;
  long restored = 0;
  while (records.next_base(&base) == UNDO_NEXT_ONE) {
    Noted noted(&records);
    RestoreResult result =
        restore_base(base.path.c_str(), base.identity, REPAIR_WRITE, files, 0, &noted, nullptr);
    restored += result.restored;
    fields->insert(fields->end(), noted.fields.begin(), noted.fields.end());
  }
  return restored;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  check_round_trip(data, size);
  MemoryFileSystem files;
  files.add("msg/echo.sqd", board_base());
  MemoryEntry* undo_file = files.add("first.undo", Bytes(data, data + size));
  MemoryFile file(undo_file);
  UndoCheck check = check_undo_file(&file);
  long lines = count_lines(data, size);
  StatusCode checked = check.status.code;
  if (checked == StatusCode::READ_FAILED) invariant_broken("an undo file in memory was not read");
  if (checked == StatusCode::UNDO_DAMAGED &&
      (check.damaged_line < 1 || check.damaged_line > lines)) {
    invariant_broken("the damaged line is none of the file's");
  }
  if (check.committed_lines > lines || check.ignored_lines > lines) {
    invariant_broken("more lines committed or ignored than the file has");
  }
  if (!check.status.ok()) return 0;

  std::vector<TextDateRewrite> fields;
  undo(&file, check.committed_lines, &files, &fields);
  const Bytes& before = board_base();
  const Bytes& after = files.entries.at("msg/echo.sqd").disk;
  if (after.size() != before.size()) invariant_broken("the undo changed the base's length");
  for (size_t i = 0; i < after.size(); ++i) {
    if (after[i] == before[i]) continue;
    // A field recorded over this byte wrote its old text there.
    bool recorded = false;
    for (const TextDateRewrite& field : fields) {
      recorded = recorded || (i >= field.field_offset && i < field.field_offset + TEXT_DATE_SIZE &&
                              after[i] == field.old_text[i - field.field_offset]);
    }
    if (!recorded) invariant_broken("the undo changed a byte to none of its fields' old texts");
    // A field is written only in a frame that passes its checks.
    bool in_frame = false;
    for (const TextDateRewrite& field : fields) {
      if (i < field.field_offset || i >= field.field_offset + TEXT_DATE_SIZE) continue;
      uint64_t frame = frame_of_text_date(field.field_offset);
      in_frame = in_frame || (field.field_offset >= text_date_offset(BASE_HEADER_SIZE) &&
                              frame + BOTH_HEADERS_SIZE <= before.size() &&
                              frame_trusted(before.data() + frame, frame, before.size()));
    }
    if (!in_frame) invariant_broken("the undo wrote outside a trusted frame");
  }
  // Whatever a field was put back to, a second undo finds it put back,
  // unless two fields of the file overlap.
  std::vector<TextDateRewrite> again;
  long restored_again = undo(&file, check.committed_lines, &files, &again);
  bool overlapping = false;
  for (size_t i = 0; i < fields.size() && !overlapping; ++i) {
    for (size_t j = i + 1; j < fields.size() && !overlapping; ++j) {
      uint64_t a = fields[i].field_offset;
      uint64_t b = fields[j].field_offset;
      overlapping = (a > b ? a - b : b - a) < TEXT_DATE_SIZE;
    }
  }
  if (restored_again != 0 && !overlapping) invariant_broken("a second undo put back more");
  return 0;
}
