#include "msg/msg_repair.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/le.h"
#include "msg/msg_files.h"
#include "msg/msg_format.h"
#include "squish/text_date.h"

namespace velorund {

namespace {

// A message file whose rewrite waits in the journal's batch, open.
struct HeldFile {
  std::unique_ptr<File> file;
  TextDateRewrite rewrite;
  char name[MSG_NAME_MOST + 1];
};

// A walk of one area: what it reports to, and what it has come to.
struct MsgWalk {
  FileSystem* files;
  const RepairOptions* options;
  RewriteObserver* observer;
  WalkResult result;
  std::vector<HeldFile> held;  // journal's files_room at most
};

// The message file `name` failed as `status` says.
void file_failed(MsgWalk* walk, const char* name, const Status& status) {
  ++walk->result.files_failed;
  if (walk->observer != nullptr) walk->observer->message_file_failed(name, status);
}

// Writes `rewrite` into the open `file` (write_text_date, repair.h), then
// closes it, counting it or its failure.
void write_and_close(MsgWalk* walk, File* file, const TextDateRewrite& rewrite, const char* name) {
  Status written = write_text_date(file, rewrite);
  Status closed = file->close();
  if (!written.ok()) {
    file_failed(walk, name, written);
    return;
  }
  if (walk->observer != nullptr) walk->observer->message_rewritten(name, rewrite);
  ++walk->result.updated;
  if (!closed.ok()) file_failed(walk, name, closed);
}

// What the header of a message file asks for.
enum HeaderVerdict {
  HEADER_LEFT_ALONE,  // not Local, or its text date fresh
  HEADER_UNDATED,     // Local, its packed date naming no moment
  HEADER_KEPT,        // Local, its text date agreeing (KEEP_AGREEING)
  HEADER_STALE,       // Local, its text date to be rewritten: *rewrite
};

HeaderVerdict judge_header(const uint8_t* header, TextDateRule rule, TextDateRewrite* rewrite) {
  if ((get_le16(header + MSG_ATTRIBUTES_FIELD) & MSG_ATTRIBUTE_LOCAL) == 0) {
    return HEADER_LEFT_ALONE;
  }
  TextDate fresh;
  uint32_t packed = get_le32(header + MSG_DATE_WRITTEN_FIELD);
  if (!packed_date_names_moment(packed) || !format_text_date(packed, &fresh)) {
    return HEADER_UNDATED;
  }
  const uint8_t* stored = header + MSG_TEXT_DATE_FIELD;
  if (std::memcmp(stored, fresh.bytes, TEXT_DATE_SIZE) == 0) return HEADER_LEFT_ALONE;
  if (rule == KEEP_AGREEING && text_date_agrees(stored, packed, fresh)) return HEADER_KEPT;
  *rewrite = {.field_offset = MSG_TEXT_DATE_FIELD, .old_text = {}, .new_text = {}, .place = 0};
  std::memcpy(rewrite->old_text, stored, TEXT_DATE_SIZE);
  std::memcpy(rewrite->new_text, fresh.bytes, TEXT_DATE_SIZE);
  return HEADER_STALE;
}

// True when the open message file `file` still asks for `rewrite`, read
// again as its batch is recorded: another program may have written it
// since it was judged. Sets *status to what failed of the read.
bool still_stale(File* file, TextDateRule rule, const TextDateRewrite& rewrite, Status* status) {
  uint8_t header[MSG_HEADER_SIZE];
  size_t got = 0;
  *status = file->read_at(0, header, MSG_HEADER_SIZE, &got);
  if (!status->ok()) {
    *status = recoded(*status, StatusCode::READ_FAILED, 0);
    return false;
  }
  TextDateRewrite now;
  if (got < MSG_HEADER_SIZE || judge_header(header, rule, &now) != HEADER_STALE) return false;
  return std::memcmp(now.old_text, rewrite.old_text, TEXT_DATE_SIZE) == 0 &&
         std::memcmp(now.new_text, rewrite.new_text, TEXT_DATE_SIZE) == 0;
}

// Has the journal record its batch, then writes the files held whose
// header still asks for their rewrite, leaving any written since as they
// are (or, when the batch could not be recorded, closes them unwritten
// and stops the walk).
void settle_held(MsgWalk* walk) {
  Status recorded = walk->options->journal->settle();
  for (HeldFile& held : walk->held) {
    Status read;
    if (recorded.ok() && still_stale(held.file.get(), walk->options->rule, held.rewrite, &read)) {
      write_and_close(walk, held.file.get(), held.rewrite, held.name);
    } else {
      held.file->close();
      if (!read.ok()) file_failed(walk, held.name, read);
    }
  }
  walk->held.clear();
  if (!recorded.ok()) {
    walk->result.status = recoded(recorded, StatusCode::UNDO_NOT_WRITTEN, 0);
  }
}

// Writes the files held, if any, before a line of a later file is told,
// so that the lines come in the order of the files: false when the walk
// is to stop (the batch could not be recorded).
bool settle_before_telling(MsgWalk* walk) {
  if (walk->held.empty()) return true;
  settle_held(walk);
  return walk->result.status.ok();
}

// Opens the message file `path` in `mode` into *file and reads its header
// into `header`, setting *got: OK, or the failure of the open or the read
// (then *file is closed and null).
Status open_and_read(FileSystem* files, const std::string& path, OpenMode mode,
                     std::unique_ptr<File>* file, uint8_t* header, size_t* got) {
  Status opened = files->open(path.c_str(), mode, NAME_AS_GIVEN, file);
  if (!opened.ok()) return opened;
  Status read = (*file)->read_at(0, header, MSG_HEADER_SIZE, got);
  if (read.ok()) return read;
  (*file)->close();
  file->reset();
  return recoded(read, StatusCode::READ_FAILED, 0);
}

// Repairs the message file `message`, reached as `path`: false when the
// walk is to stop (the journal failed). Most message files need nothing:
// each is opened for reading first, and only one whose text date is to be
// rewritten is opened again for update (in a dry run, as far as telling
// whether it could be), its header read and judged again there, as another
// program may have written it in between.
bool repair_message_file(MsgWalk* walk, const MessageFile& message, const std::string& path) {
  const RepairOptions& options = *walk->options;
  const char* name = message.name;
  std::unique_ptr<File> file;
  uint8_t header[MSG_HEADER_SIZE];
  size_t got = 0;
  Status status = walk->files->read_head(path.c_str(), header, MSG_HEADER_SIZE, &got);
  if (!status.ok()) {
    if (!settle_before_telling(walk)) return false;
    file_failed(walk, name, status);
    return true;
  }
  ++walk->result.visited;
  TextDateRewrite rewrite;
  HeaderVerdict verdict =
      got < MSG_HEADER_SIZE ? HEADER_LEFT_ALONE : judge_header(header, options.rule, &rewrite);
  if (verdict == HEADER_STALE) {
    OpenMode mode = options.mode == REPAIR_DRY_RUN ? OPEN_READ_IF_WRITABLE : OPEN_UPDATE;
    status = open_and_read(walk->files, path, mode, &file, header, &got);
    if (!status.ok()) {
      if (!settle_before_telling(walk)) return false;
      file_failed(walk, name, status);
      return true;
    }
    if (got == MSG_HEADER_SIZE) verdict = judge_header(header, options.rule, &rewrite);
    if (verdict != HEADER_STALE || got < MSG_HEADER_SIZE || options.mode == REPAIR_DRY_RUN) {
      file->close();
      file.reset();
    }
  }
  if (got < MSG_HEADER_SIZE) {
    if (!settle_before_telling(walk)) return false;
    WalkResult& result = walk->result;
    result.damage.kind = DAMAGE_MESSAGE_FILE_SHORT;
    ++result.damage.header_value;
    if (walk->observer != nullptr) walk->observer->message_file_short(name, got);
    return true;
  }
  if (verdict == HEADER_UNDATED) ++walk->result.undated;
  if (verdict == HEADER_KEPT) ++walk->result.kept;
  if (verdict != HEADER_STALE) return true;
  if (options.mode == REPAIR_DRY_RUN) {
    if (walk->observer != nullptr) walk->observer->message_rewritten(name, rewrite);
    ++walk->result.updated;
    return true;
  }
  RewriteJournal* journal = options.journal;
  if (journal == nullptr) {
    write_and_close(walk, file.get(), rewrite, name);
    return true;
  }
  Status gathered = journal->gather_file(path.c_str(), file.get(), rewrite);
  if (!gathered.ok()) {
    // What was gathered before it is recorded and written; this file and
    // the rest are not.
    file->close();
    settle_held(walk);
    walk->result.status = recoded(gathered, StatusCode::UNDO_NOT_WRITTEN, 0);
    return false;
  }
  HeldFile held = {.file = std::move(file), .rewrite = rewrite, .name = {}};
  std::memcpy(held.name, name, sizeof held.name);
  walk->held.push_back(std::move(held));
  if (journal->files_room() == 0) {
    settle_held(walk);
    if (!walk->result.status.ok()) return false;
  }
  return true;
}

}  // namespace

WalkResult repair_msg_area(const char* directory, FileSystem* files, const RepairOptions& options,
                           RewriteObserver* observer) {
  // A dry run records nothing.
  RepairOptions walk_options = options;
  if (options.mode != REPAIR_WRITE) walk_options.journal = nullptr;
  MsgWalk walk = {
      .files = files, .options = &walk_options, .observer = observer, .result = {}, .held = {}};
  walk.result.message_area = true;
  // The bases pending in the journal are recorded and written first, so
  // that the lines of this area's files follow theirs.
  if (walk_options.journal != nullptr) {
    Status settled = walk_options.journal->settle();
    if (!settled.ok()) {
      walk.result.status = recoded(settled, StatusCode::UNDO_NOT_WRITTEN, 0);
      return walk.result;
    }
  }
  MessageFiles listing(files);
  Status opened = listing.open(directory, options.lookup);
  if (!opened.ok()) {
    // NOT_OPENED, or READ_FAILED of its first pass.
    walk.result.status = opened;
    return walk.result;
  }
  if (walk_options.journal != nullptr) walk.held.reserve(walk_options.journal->files_room());
  // Each file's path: the directory as found and '/', which every system
  // takes (on POSIX a '\\' may be part of a name).
  std::string path = listing.directory();
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  const size_t directory_length = path.size();
  const MessageFile* message = nullptr;
  uint64_t done = 0;
  bool going = true;
  while (going && listing.next(&message)) {
    path.resize(directory_length);
    path += message->name;
    going = repair_message_file(&walk, *message, path);
    ++done;
    if (observer != nullptr && done % MSG_PROGRESS_STEP == 0) {
      observer->files_walked(done, listing.found() > done ? listing.found() : done);
    }
  }
  if (going && !walk.held.empty()) settle_held(&walk);
  if (walk.result.status.ok()) walk.result.status = listing.failure();
  return walk.result;
}

RestoreResult restore_message_file(const char* path, const FileIdentity& identity, RepairMode mode,
                                   FileSystem* files, RecordedFields* fields,
                                   RestoreObserver* observer) {
  RestoreResult result;
  std::unique_ptr<File> file;
  result.status = files->open(path, mode == REPAIR_DRY_RUN ? OPEN_READ_IF_WRITABLE : OPEN_UPDATE,
                              NAME_AS_GIVEN, &file);
  if (!result.status.ok()) return result;
  // A message file written anew since (a message deleted and its number
  // used again) is another file by the same name.
  result.status = same_file(file.get(), identity);
  if (!result.status.ok()) {
    file->close();
    return result;
  }
  TextDateRewrite field;
  while (fields->next_field(&field)) {
    uint8_t held[TEXT_DATE_SIZE];
    size_t got = 0;
    bool there = field.field_offset == MSG_TEXT_DATE_FIELD;
    if (there) {
      Status read = file->read_at(MSG_TEXT_DATE_FIELD, held, TEXT_DATE_SIZE, &got);
      if (!read.ok()) {
        result.status = recoded(read, StatusCode::READ_FAILED, MSG_TEXT_DATE_FIELD);
        break;
      }
      there = got == TEXT_DATE_SIZE;
    }
    FieldState state = there ? field_state(held, field) : FIELD_CHANGED;
    if (state == FIELD_OLD) {
      ++result.already;
      continue;
    }
    if (state == FIELD_CHANGED) {
      ++result.changed;
      if (observer != nullptr) observer->field_changed(field, there ? held : nullptr);
      continue;
    }
    if (mode == REPAIR_WRITE) {
      Status written = file->write_at(MSG_TEXT_DATE_FIELD, field.old_text, TEXT_DATE_SIZE);
      if (!written.ok()) {
        result.status = recoded(written, StatusCode::WRITE_FAILED, MSG_TEXT_DATE_FIELD);
        break;
      }
    }
    ++result.restored;
  }
  Status closed = file->close();
  if (!closed.ok() && result.status.ok()) result.status = closed;
  return result;
}

}  // namespace velorund
