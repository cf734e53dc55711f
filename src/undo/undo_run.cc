#include "undo/undo_run.h"

#include <ctime>
#include <memory>

#include "msg/msg_repair.h"
#include "undo/undo_reader.h"

namespace velorund {

namespace {

// `name` as a path from the root: as it is when it is one already (on
// POSIX "/...", on Windows also "\\...", "X:..."), else after `directory`.
std::string full_path(const std::string& directory, const char* name) {
  bool rooted = name[0] == '/' || name[0] == '\\' ||
                (name[0] != '\0' && name[1] == ':' &&
                 ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')));
  if (rooted || directory.empty()) return name;
  char last = directory.back();
  if (last == '/' || last == '\\') return directory + name;
  // The separator the directory itself uses.
  char separator = directory.find('/') == std::string::npos ? '\\' : '/';
  return directory + separator + name;
}

// Hands out the recorded fields of the base the undo file's reader is at.
class UndoFields final : public RecordedFields {
 public:
  explicit UndoFields(UndoRecordReader* records) : records_(records) {}
  bool next_field(TextDateRewrite* field) override {
    UndoNext next = records_->next_field(field);
    if (next == UNDO_NEXT_FAILED) failed_ = true;
    return next == UNDO_NEXT_ONE;
  }
  bool failed() const { return failed_; }

 private:
  UndoRecordReader* records_;
  bool failed_ = false;
};

}  // namespace

Status create_undo_file(FileSystem* files, const char* name, const char* program, RunUndo* undo) {
  undo->directory = files->current_directory();
  if (undo->directory.empty()) {
    return status_of(StatusCode::NOT_OPENED, "the current directory is not known");
  }
  UndoRunInfo run = {program, static_cast<int64_t>(std::time(nullptr)), undo->directory};
  Status status = undo->writer.create(files, name, run);
  undo->kept = status.ok();
  return status;
}

void undo_base_started(RunUndo* undo, const char* data_file) {
  if (undo->kept) undo->path = full_path(undo->directory, data_file);
}

RewriteJournal* undo_journal(RunUndo* undo) { return undo->kept ? undo : nullptr; }

RunUndo::RunUndo(size_t batch_rewrites, size_t pending_bases)
    : batch_rewrites_(batch_rewrites < REWRITE_BATCH_SIZE ? batch_rewrites : REWRITE_BATCH_SIZE),
      pending_bases_(pending_bases < UNDO_PENDING_BASES ? pending_bases : UNDO_PENDING_BASES),
      base_started_(false),
      used_(0),
      gathered_(0) {}

RunUndo::~RunUndo() {
  // A run that ends early leaves no base pending: none of their rewrites
  // was recorded, and none is written.
  write_pending(status_of(StatusCode::UNDO_NOT_WRITTEN, nullptr));
}

Status RunUndo::base_opened(File* base) {
  base_started_ = false;
  identified_ = base->identify(&identity_);
  if (!identified_.ok()) return Status{};
  // The same file by another name: it is pending with its rewrites not yet
  // written, and its lock is this run's.
  for (const Pending& pending : pending_) {
    if (pending.identity == identity_) return settle();
  }
  return Status{};
}

TextDateRewrite* RunUndo::batch_room(size_t* room) {
  // Left unset: a walk writes each rewrite before it is read.
  if (room_ == nullptr) room_.reset(new TextDateRewrite[batch_rewrites_]);
  *room = batch_rewrites_ - used_;
  return room_.get() + used_;
}

Status RunUndo::add(const TextDateRewrite* rewrites, size_t count) {
  if (!base_started_) {
    // The undo puts the fields back only into this same file.
    if (!identified_.ok()) return identified_;
    writer.start_base(path, identity_);
    base_started_ = true;
  }
  return writer.add(rewrites, count);
}

void RunUndo::write_pending(const Status& recorded) {
  for (Pending& pending : pending_) {
    RewriteObserver* told =
        pending_observer != nullptr ? pending_observer->pending_base_writing() : nullptr;
    WalkResult result = write_pending_base(&pending.base, recorded, told);
    if (pending_observer != nullptr) pending_observer->pending_base_written(result);
  }
  pending_.clear();
  used_ = 0;
  gathered_ = 0;
}

Status RunUndo::settle() {
  if (pending_.empty() && gathered_ == 0) return Status{};
  Status recorded = writer.commit();
  write_pending(recorded);
  if (!recorded.ok()) stopped = true;
  return recorded;
}

Status RunUndo::record(File* /*base*/, const TextDateRewrite* rewrites, size_t count) {
  Status added = add(rewrites, count);
  if (!added.ok()) {
    // The bases pending are recorded without this one.
    settle();
    stopped = true;
    return added;
  }
  Status recorded = writer.commit();
  write_pending(recorded);
  if (!recorded.ok()) stopped = true;
  return recorded;
}

Status RunUndo::gather_file(const char* path, File* file, const TextDateRewrite& rewrite) {
  FileIdentity identity;
  Status status = file->identify(&identity);
  if (status.ok()) {
    writer.start_base(full_path(directory, path), identity);
    // The base walked next starts its own line.
    base_started_ = false;
    status = writer.add(&rewrite, 1);
  }
  if (!status.ok()) {
    stopped = true;
    return status;
  }
  ++used_;
  ++gathered_;
  return Status{};
}

size_t RunUndo::files_room() {
  size_t bases = pending_.size() + gathered_;
  size_t files = bases < pending_bases_ ? pending_bases_ - bases : 0;
  size_t rewrites = batch_rewrites_ - used_;
  return files < rewrites ? files : rewrites;
}

Status RunUndo::take_pending(PendingBase* pending) {
  Status added = add(pending->rewrites, pending->count);
  if (!added.ok()) {
    settle();
    stopped = true;
    return added;
  }
  used_ += pending->count;
  pending_.push_back(Pending{.base = std::move(*pending), .identity = identity_});
  pending->file.reset();
  // A full batch is recorded at once; the base's result comes with it.
  if (pending_.size() == pending_bases_ || used_ == batch_rewrites_) settle();
  return Status{};
}

RunUndoEnding close_undo_file(RunUndo* undo) {
  RunUndoEnding ending;
  if (!undo->kept) return ending;
  if (undo->stopped) {
    undo->writer.abandon();
    ending.end = RUN_UNDO_STOPPED;
  } else {
    ending.status = undo->writer.finish();
    ending.end = ending.status.ok() ? RUN_UNDO_COMPLETE : RUN_UNDO_NOT_WRITTEN;
  }
  return ending;
}

TakeBackResult take_back_run(FileSystem* files, const char* name, RepairMode mode,
                             long lock_wait_seconds, UndoRunObserver* observer) {
  TakeBackResult result;
  std::unique_ptr<File> file;
  result.status = files->open(name, OPEN_READ, NAME_AS_GIVEN, &file);
  if (!result.status.ok()) return result;
  UndoCheck check = check_undo_file(file.get());
  if (!check.status.ok()) {
    result.status = check.status;
    result.line = check.damaged_line;
    file->close();
    return result;
  }
  result.checked = true;
  if (check.ignored_lines != 0) observer->tail_ignored(check.ignored_lines);
  UndoRecordReader records(file.get(), check.committed_lines);
  UndoBase base;
  UndoNext next;
  while ((next = records.next_base(&base)) == UNDO_NEXT_ONE) {
    observer->base_started(base.path.c_str());
    UndoFields fields(&records);
    RestoreResult restore =
        is_message_file_path(base.path.c_str())
            ? restore_message_file(base.path.c_str(), base.identity, mode, files, &fields, observer)
            : restore_base(base.path.c_str(), base.identity, mode, files, lock_wait_seconds,
                           &fields, observer);
    observer->base_restored(restore);
    ++result.bases;
    result.restored += restore.restored;
    result.already += restore.already;
    result.changed += restore.changed;
    if (!restore.status.ok()) ++result.failed;
    if (fields.failed()) {
      next = UNDO_NEXT_FAILED;
      break;
    }
  }
  if (next == UNDO_NEXT_FAILED) {
    // A read failed, or a line changed since the file was checked.
    result.status = records.failure();
    if (result.status.code == StatusCode::UNDO_DAMAGED) result.line = records.line_number();
  }
  file->close();
  return result;
}

}  // namespace velorund
