#include "undo/undo_writer.h"

#include <cstdio>

namespace velorund {

namespace {

// Room for what one append holds at most: the lines of a batch, its base
// lines among them, and the header, a commit or the run-complete line.
constexpr size_t REWRITE_LINE_MAX = 128;
constexpr size_t GATHERED_SIZE =
    REWRITE_BATCH_SIZE * REWRITE_LINE_MAX + (UNDO_BATCH_BASES + 2) * UNDO_LINE_MAX;

}  // namespace

std::string utc_time_text(int64_t seconds) {
  int64_t days = seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
  int64_t in_day = seconds - days * 86400;
  // The civil date of a day count, by eras of 400 years from 0000-03-01.
  int64_t z = days + 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t day_of_era = z - era * 146097;
  int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  int64_t month_index = (5 * day_of_year + 2) / 153;
  int64_t day = day_of_year - (153 * month_index + 2) / 5 + 1;
  int64_t month = month_index < 10 ? month_index + 3 : month_index - 9;
  int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
  char text[128];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(in_day / 3600),
                static_cast<long long>(in_day / 60 % 60), static_cast<long long>(in_day % 60));
  return text;
}

UndoWriter::UndoWriter()
    : files_(nullptr),
      length_(0),
      gathered_length_(0),
      batch_rewrites_(0),
      batch_bases_(0),
      directory_synced_(false),
      base_line_gathered_(false) {}

UndoWriter::~UndoWriter() { abandon(); }

Status UndoWriter::create(FileSystem* files, const char* name, const UndoRunInfo& run) {
  files_ = files;
  name_ = name;
  // Left unset, so that only the bytes a batch writes take memory.
  gathered_.reset(new char[GATHERED_SIZE]);
  UndoLine header;
  header.kind = UNDO_HEADER;
  header.number = UNDO_FORMAT_VERSION;
  header.program = run.program;
  header.time = utc_time_text(run.started);
  header.path = run.directory;
  // A directory too long for a line leaves no file behind.
  if (!gather(header)) return status_of(StatusCode::NOT_OPENED, "File name too long");
  Status status = files->create(name, &file_);
  if (!status.ok()) return status;
  // The header goes first, synced with the file's name in its directory,
  // before any base is opened: a run stopped before its first batch, by a
  // power cut too, leaves a file known as an undo file with nothing to
  // undo, and no later sync needs the directory opened while bases are.
  status = append_gathered();
  if (!status.ok()) {
    failure_ = Status{};
    abandon();
  }
  return status;
}

void UndoWriter::start_base(const std::string& path, const FileIdentity& identity) {
  base_ = UndoLine{};
  base_.kind = UNDO_BASE;
  base_.path = path;
  base_.identity = identity;
  base_line_gathered_ = false;
}

bool UndoWriter::gather(const UndoLine& line) {
  size_t length =
      encode_undo_line(line, gathered_.get() + gathered_length_, GATHERED_SIZE - gathered_length_);
  gathered_length_ += length;
  return length > 0;
}

Status UndoWriter::fail(const Status& status) {
  failure_ = status;
  return failure_;
}

Status UndoWriter::refusal() const {
  return failure_.ok() ? status_of(StatusCode::NOT_OPENED, nullptr) : failure_;
}

Status UndoWriter::append_gathered() {
  Status status =
      file_->write_at(length_, reinterpret_cast<const uint8_t*>(gathered_.get()), gathered_length_);
  if (!status.ok()) return fail(status);
  length_ += gathered_length_;
  gathered_length_ = 0;
  status = file_->sync();
  if (!status.ok()) return fail(status);
  if (!directory_synced_) {
    status = files_->sync_directory(name_.c_str());
    if (!status.ok()) return fail(status);
    directory_synced_ = true;
  }
  return status;
}

Status UndoWriter::add(const TextDateRewrite* rewrites, size_t count) {
  if (!failure_.ok() || file_ == nullptr) return refusal();
  bool fits = count <= REWRITE_BATCH_SIZE - batch_rewrites_;
  if (fits && !base_line_gathered_) {
    size_t before = gathered_length_;
    if (!gather(base_)) {
      // A base path too long for a line: the batch gathered so far stays
      // whole, to be committed without it.
      gathered_length_ = before;
      return status_of(StatusCode::UNDO_NOT_WRITTEN, "File name too long");
    }
    fits = batch_bases_ < UNDO_BATCH_BASES;
    base_line_gathered_ = true;
    ++batch_bases_;
  }
  UndoLine line;
  line.kind = UNDO_REWRITE;
  for (size_t i = 0; fits && i < count; ++i) {
    line.rewrite = rewrites[i];
    fits = gather(line);
  }
  if (!fits) {
    // A batch bigger than it may be: nothing of it is written.
    return fail(status_of(StatusCode::UNDO_NOT_WRITTEN, "too many rewrites or bases in a batch"));
  }
  batch_rewrites_ += count;
  return Status{};
}

Status UndoWriter::commit() {
  if (!failure_.ok() || file_ == nullptr) return refusal();
  if (batch_rewrites_ == 0) return Status{};
  UndoLine commit;
  commit.kind = UNDO_COMMIT;
  commit.number = batch_rewrites_;
  // The buffer keeps room for the commit line beyond the batch's lines.
  gather(commit);
  batch_rewrites_ = 0;
  batch_bases_ = 0;
  return append_gathered();
}

Status UndoWriter::finish() {
  if (!failure_.ok() || file_ == nullptr) {
    Status refused = refusal();
    abandon();
    return refused;
  }
  // Lines gathered and not committed were never synced, so none of their
  // fields was written: none of them goes to the file.
  gathered_length_ = 0;
  batch_rewrites_ = 0;
  UndoLine complete;
  complete.kind = UNDO_RUN_COMPLETE;
  gather(complete);
  Status written = append_gathered();
  std::unique_ptr<File> file = std::move(file_);
  Status closed = file->close();
  return written.ok() ? closed : written;
}

void UndoWriter::abandon() {
  if (file_ == nullptr) return;
  file_->close();
  file_.reset();
}

}  // namespace velorund
