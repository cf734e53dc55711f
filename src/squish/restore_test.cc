/*
 * Runs restore_base against a one-message base held in memory and checks the status it returns,
 * its counts, the bytes left on the disk and what the observer was told. A table case gets a fresh
 * MemoryFileSystem, so no fault, lock or written byte carries over to the next. The file's
 * identity is taken before the restore, which compares the file it opens with it. The MemoryEntry
 * that files.add returns is then used to look at the disk and the lock once restore_base is done.
 */
#include "squish/restore.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"

namespace velorund {
namespace {

// The two texts differ only in bytes 7 to 9, "126" against "26 " with a trailing blank; both have
// 19 characters, so the time starts at byte 11 in each.
const char* const OLD = "16 Dec 126 08:30:04";  // the text the run found
const char* const NEW = "16 Dec 26  08:30:04";  // the text it wrote
// The text date field of the one message, at 256 + 28 + 218.
constexpr uint64_t FIELD = 502;

// Hands out the fields of a vector, in order.
class Fields final : public RecordedFields {
 public:
  explicit Fields(std::vector<TextDateRewrite> fields) : fields_(std::move(fields)) {}
  bool next_field(TextDateRewrite* field) override {
    // Once the vector is used up, each further call returns false too and leaves *field as it was.
    if (next_ >= fields_.size()) return false;
    *field = fields_[next_++];
    return true;
  }

 private:
  std::vector<TextDateRewrite> fields_;
  size_t next_ = 0;
};

// Notes each field left alone, with what it held.
class Changes final : public RestoreObserver {
 public:
  // A non-null `now` is read up to its NUL, so this can note only fields that have one within
  // their 20 bytes.
  void field_changed(const TextDateRewrite& field, const uint8_t* now) override {
    seen.push_back(
        std::to_string(field.field_offset) + ": " +
        (now == nullptr ? "<no frame>" : std::string(reinterpret_cast<const char*>(now))));
  }
  std::vector<std::string> seen;
};

// Only the offset varies between cases. Both texts are copied with their NUL, as all 20 bytes of a
// field count in the comparison.
TextDateRewrite recorded(uint64_t offset = FIELD) {
  TextDateRewrite field = {.field_offset = offset, .old_text = {}, .new_text = {}, .place = 0};
  std::memcpy(field.old_text, text_field(OLD).data(), TEXT_DATE_SIZE);
  std::memcpy(field.new_text, text_field(NEW).data(), TEXT_DATE_SIZE);
  return field;
}

// A base of one Local message whose text date holds `text` (20 bytes).
Bytes base_holding(const std::array<uint8_t, 20>& text) {
  return build_squish_base({MessageSpec{.attributes = LOCAL,
                                        .date_written = WRITTEN,
                                        .text_date = text,
                                        .body_length = 40}})
      .bytes;
}

// Gives "16 Dec 266 08:30:04": bytes 7 and 8 are already new, byte 9 is still the old "6". The
// whole equals neither text, yet each byte matches one of them.
std::array<uint8_t, 20> torn() {
  std::array<uint8_t, 20> field = text_field(OLD);
  std::memcpy(field.data(), NEW, 9);  // "16 Dec 26" of the new, the rest old
  return field;
}

// Does no bounds check: `offset` + 20 must lie within `base`.
std::array<uint8_t, 20> field_at(const Bytes& base, uint64_t offset) {
  std::array<uint8_t, 20> field;
  std::memcpy(field.data(), base.data() + offset, 20);
  return field;
}

// `holds` is the field before the restore and `after` the same 20 bytes once it is done; `seen`
// lists the expected observer notes in the order the fields were handed out.
TEST(RestoreBase, PutsBackWhatTheRunWroteAndOnlyThat) {
  struct Case {
    const char* name;
    std::array<uint8_t, 20> holds;
    std::vector<TextDateRewrite> fields;
    RepairMode mode;
    long restored, already, changed;
    std::array<uint8_t, 20> after;
    std::vector<std::string> seen;
  };
  Bytes no_signature = base_holding(text_field(NEW));
  // The offsets are picked by the frame they imply, field - 246. 501 gives 255, one byte short of
  // the base header's end; 100 wraps around to 2^64 - 146; 506 gives 260, four bytes into the real
  // frame, where no signature stands. None may be counted as restored or touch the good field at
  // 502.
  const Case cases[] = {
      {"the new text", text_field(NEW), {recorded()}, REPAIR_WRITE, 1, 0, 0, text_field(OLD), {}},
      {"the old text", text_field(OLD), {recorded()}, REPAIR_WRITE, 0, 1, 0, text_field(OLD), {}},
      {"a torn write", torn(), {recorded()}, REPAIR_WRITE, 1, 0, 0, text_field(OLD), {}},
      {"another text",
       text_field("17 Dec 26  09:00:00"),
       {recorded()},
       REPAIR_WRITE,
       0,
       0,
       1,
       text_field("17 Dec 26  09:00:00"),
       {"502: 17 Dec 26  09:00:00"}},
      {"the new text, in a dry run",
       text_field(NEW),
       {recorded()},
       REPAIR_DRY_RUN,
       1,
       0,
       0,
       text_field(NEW),
       {}},
      {"a field before any frame can be",
       text_field(NEW),
       {recorded(100), recorded(501)},
       REPAIR_WRITE,
       0,
       0,
       2,
       text_field(NEW),
       {"100: <no frame>", "501: <no frame>"}},
      {"a field past the end of the file",
       text_field(NEW),
       {recorded(1 << 20)},
       REPAIR_WRITE,
       0,
       0,
       1,
       text_field(NEW),
       {"1048576: <no frame>"}},
      // Offsets no run records, after a field that filled the window.
      {"offsets that wrap around",
       text_field(NEW),
       {recorded(), recorded(UINT64_MAX - 100), recorded(UINT64_MAX - 19),
        recorded(uint64_t{1} << 63)},
       REPAIR_WRITE,
       1,
       0,
       3,
       text_field(OLD),
       {"18446744073709551515: <no frame>", "18446744073709551596: <no frame>",
        "9223372036854775808: <no frame>"}},
      {"a field in another frame's place",
       text_field(NEW),
       {recorded(FIELD + 4)},
       REPAIR_WRITE,
       0,
       0,
       1,
       text_field(NEW),
       {"506: <no frame>"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("msg/echo.sqd", base_holding(c.holds));
    FileIdentity identity;
    ASSERT_EQ(files.identify("msg/echo.sqd", &identity).code, StatusCode::OK);
    Fields fields(c.fields);
    Changes changes;
    RestoreResult result =
        restore_base("msg/echo.sqd", identity, c.mode, &files, 0, &fields, &changes);
    // A field left alone is no failure: the status is OK in the cases with changed fields as well.
    EXPECT_EQ(result.status.code, StatusCode::OK);
    // The dry run counts 1 here although the disk check below finds the new text still in place.
    EXPECT_EQ(result.restored, c.restored);
    EXPECT_EQ(result.already, c.already);
    EXPECT_EQ(result.changed, c.changed);
    EXPECT_EQ(field_at(entry->disk, FIELD), c.after);
    EXPECT_EQ(changes.seen, c.seen);
    // Holds for the dry run as well: reading alone needs the lock too.
    EXPECT_EQ(entry->counters.unlocked_accesses, 0);
  }
}

TEST(RestoreBase, AFrameThatNoLongerPassesItsChecksIsLeftAlone) {
  MemoryFileSystem files;
  Bytes base = base_holding(text_field(NEW));
  // Clears the low byte of the little-endian signature, so check_frame gives FRAME_NO_SIGNATURE.
  // The field still holds exactly what the run wrote, which shows that the frame check alone stops
  // the write.
  base[256] = 0;  // the frame's signature
  MemoryEntry* entry = files.add("msg/echo.sqd", base);
  FileIdentity identity;
  ASSERT_EQ(files.identify("msg/echo.sqd", &identity).code, StatusCode::OK);
  Fields fields({recorded()});
  // The null observer is deliberate: a changed field must be counted without anyone to tell.
  RestoreResult result =
      restore_base("msg/echo.sqd", identity, REPAIR_WRITE, &files, 0, &fields, nullptr);
  EXPECT_EQ(result.status.code, StatusCode::OK);
  EXPECT_EQ(result.changed, 1);
  // Compares the whole base, so a write anywhere in it would show.
  EXPECT_EQ(entry->disk, base);
}

TEST(RestoreBase, SaysWhyABaseWasNotRestored) {
  struct Case {
    const char* name;
    void (*set_up)(MemoryEntry* entry, FileIdentity* identity);
    StatusCode code;
    uint64_t offset;
    const char* reason;
  };
  // A read failure is reported at the frame, 502 - 246 = 256, a write failure at the field itself,
  // 502; the other cases expect offset 0.
  const Case cases[] = {
      {"another file by the name", [](MemoryEntry*, FileIdentity* identity) { ++identity->index; },
       StatusCode::REPLACED, 0, ""},
      {"locked by another program",
       [](MemoryEntry* entry, FileIdentity*) { entry->lock_held_for = LASTING; },
       StatusCode::LOCK_HELD, 0, ""},
      {"lock refused", [](MemoryEntry* entry, FileIdentity*) { entry->faults.lock_fails = true; },
       StatusCode::LOCK_REFUSED, 0, "Input/output error"},
      // At the frame the field is in.
      {"a read fails",
       [](MemoryEntry* entry, FileIdentity*) {
         entry->faults.fail_kind = OPERATION_READ;
         entry->faults.fail_at = 1;
       },
       StatusCode::READ_FAILED, 256, "Input/output error"},
      {"a write fails",
       [](MemoryEntry* entry, FileIdentity*) {
         entry->faults.fail_kind = OPERATION_WRITE;
         entry->faults.fail_at = 1;
       },
       StatusCode::WRITE_FAILED, 502, "Input/output error"},
      {"the length is not known",
       [](MemoryEntry* entry, FileIdentity*) { entry->faults.size_fails = true; },
       StatusCode::LENGTH_FAILED, 0, "Input/output error"},
      // Which file opened is not known: a fault, not another file.
      {"the file cannot be identified",
       [](MemoryEntry* entry, FileIdentity*) {
         entry->faults.fail_kind = OPERATION_IDENTIFY;
         entry->faults.fail_at = 1;
       },
       StatusCode::IDENTIFY_FAILED, 0, "Input/output error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    MemoryEntry* entry = files.add("msg/echo.sqd", base_holding(text_field(NEW)));
    FileIdentity identity;
    ASSERT_EQ(files.identify("msg/echo.sqd", &identity).code, StatusCode::OK);
    // Comes after the identify above: the first case alters an identity already filled in, and the
    // identify fault must strike the restore's own call, not the one the test depends on.
    c.set_up(entry, &identity);
    Fields fields({recorded()});
    RestoreResult result =
        restore_base("msg/echo.sqd", identity, REPAIR_WRITE, &files, 0, &fields, nullptr);
    EXPECT_EQ(result.status.code, c.code);
    EXPECT_EQ(result.status.offset, c.offset);
    EXPECT_STREQ(result.status.reason.text, c.reason);
    // A write that failed must not be counted as a field put back.
    EXPECT_EQ(result.restored, 0);
    // The lock must be released on the failing paths too, such as after a failed read or write.
    EXPECT_FALSE(entry->locked);
    // Even the failed write must leave the disk as it was, so the base is compared with one built
    // anew from the same text.
    EXPECT_EQ(entry->disk, base_holding(text_field(NEW)));
  }
  MemoryFileSystem empty;
  Fields fields({recorded()});
  // The identity is made up, as there is no file to take one from; the open fails before it is
  // compared.
  RestoreResult missing = restore_base("msg/echo.sqd", FileIdentity{.volume = 0, .index = 1},
                                       REPAIR_WRITE, &empty, 0, &fields, nullptr);
  EXPECT_EQ(missing.status.code, StatusCode::NOT_OPENED);
  EXPECT_STREQ(missing.status.reason.text, "No such file or directory");
}

}  // namespace
}  // namespace velorund
