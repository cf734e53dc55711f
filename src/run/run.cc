#include "run/run.h"

#include <deque>
#include <map>
#include <memory>
#include <string>

#include "msg/msg_repair.h"
#include "run/areas.h"
#include "run/echo_tags.h"
#include "run/help.h"
#include "run/left_alone.h"
#include "run/platform.h"
#include "run/progress.h"
#include "run/read_ahead.h"
#include "squish/restore.h"
#include "undo/undo_run.h"

namespace velorund {

namespace {

// Adds the result of one selected area's repair to *totals.
void add_to_totals(RunTotals* totals, const WalkResult& result) {
  ++totals->areas;
  totals->updated += result.updated;
  totals->kept += result.kept;
  totals->undated += result.undated;
  // A damaged base is counted apart from the bases failed.
  if (!result.status.ok() || result.files_failed != 0) {
    ++totals->failed;
  } else if (result.damage.kind != DAMAGE_NONE) {
    ++totals->damaged;
  }
}

// Repairs the base whose data file is `data_file` (a *.MSG area: whose
// directory) as `line` asks, found by `lookup`, recording its rewrites in
// the run's undo file, if it keeps one.
WalkResult repair_one(const char* data_file, bool message_area, const CommandLine& line,
                      NameLookup lookup, FileSystem* files, RewriteObserver* observer,
                      RunUndo* undo) {
  RepairOptions options = {.mode = line.mode,
                           .lock_wait_seconds = line.lock_wait_seconds,
                           .rule = line.rule,
                           .lookup = lookup,
                           .journal = undo_journal(undo)};
  if (message_area) return repair_msg_area(data_file, files, options, observer);
  undo_base_started(undo, data_file);
  return repair_base(data_file, files, options, observer);
}

// Reads the log named `path` into *log_tags: OK, or NOT_OPENED or
// READ_FAILED with the reason. A close that fails after the log was read
// loses nothing: it is not a failure, and only said with --verbose.
Status read_log(FileSystem* files, const char* path, EchoTagList* log_tags, Report* report) {
  std::unique_ptr<File> file;
  Status opened = files->open(path, OPEN_READ, NAME_AS_GIVEN, &file);
  if (!opened.ok()) return opened;
  LogReader reader(file.get());
  Status status = load_echo_tags(&reader, log_tags);
  Status closed = file->close();
  if (!closed.ok() && status.ok()) report_log_not_closed(report, path, closed);
  return status;
}

// True when `area` can be repaired as `line` asks: a Squish base (with -m,
// or a *.MSG area) with a usable tag and path.
bool repairable(const Area& area, const CommandLine& line) {
  bool kind =
      area.base_type == BASE_TYPE_SQUISH || (line.msg_areas && area.base_type == BASE_TYPE_MSG);
  return kind && area.tag != nullptr && area.path != nullptr;
}

// An area whose turn has come: one the scan selected in MAREA.DAT, or a
// base --bases names.
struct AreaTurn {
  std::string tag;        // its echo tag; none for a base --bases names, which
  bool has_tag;           // the status line then names by its data file
  std::string data_file;  // a *.MSG area's: its directory
  bool message_area;
  NameLookup lookup;  // how its data file is found
  uint64_t done;      // how far along the run is before it, of `all`
  uint64_t all;       // (0: not known), for the status line
};

class AreaReports;
struct AreaLines;

// Tells the report of each text date the walk of an area rewrites and of
// each wait for its base's lock, and hands every event on to the status
// line's watcher.
class WalkWatcher final : public RewriteObserver {
 public:
  void text_date_rewritten(const TextDateRewrite& rewrite) override;
  void message_rewritten(const char* name, const TextDateRewrite& rewrite) override;
  void message_file_failed(const char* name, const Status& status) override;
  void message_file_short(const char* name, uint64_t length) override;
  void walked(uint64_t walked, uint64_t size) override;
  void files_walked(uint64_t done, uint64_t found) override;
  void waiting_for_lock(long waited_milliseconds, long limit_seconds) override;

  AreaReports* reports = nullptr;
  AreaLines* area = nullptr;
};

// An area walked or being walked whose lines are not all told yet: its
// base is pending in the undo file's batch, or one before it is. Its lines
// come in the order of the areas, each area's whole, so they wait for the
// areas before them.
struct AreaLines {
  AreaTurn turn;
  uint64_t number = 0;  // of the areas walked, the first 0
  bool said = false;    // its first lines are in the report
  bool walked = false;  // its result is its last: the base was released
  WalkResult result;
  WalkWatcher watcher;
};

// The bases a batch of the undo file may hold pending, each an open file,
// where the process may have `allowed` files open at once (0: no limit):
// UNDO_PENDING_BASES, or fewer, so that the files the run opens besides
// (the log, MAREA.DAT, the undo file, the base walked and those read
// ahead, the standard streams) still fit.
size_t pending_bases_allowed(size_t allowed) {
  constexpr size_t OTHER_FILES = READ_AHEAD_THREADS + 24;
  if (allowed == 0 || allowed >= UNDO_PENDING_BASES + OTHER_FILES) return UNDO_PENDING_BASES;
  return allowed > OTHER_FILES ? allowed - OTHER_FILES : 1;
}

// The most areas whose lines wait at once: the bases pending in a batch,
// and the areas walked after the first of them, which the run bounds so
// (repair_area), and the area being walked.
constexpr size_t AREAS_WAITING_MOST = UNDO_PENDING_BASES + 1;

// The report's side of the areas walked: each area's lines in the order
// of the areas, told as soon as the areas before it are, and each result
// added to the run's totals. An area pending in the undo file's batch is
// told once its batch is recorded and its base written. The areas waiting
// are kept in a ring made once.
class AreaReports final : public PendingBaseObserver {
 public:
  AreaReports(Report* report, ProgressLine* progress, RunTotals* totals)
      : report_(report),
        progress_(progress),
        status_line_(progress),
        totals_(totals),
        ring_(std::make_unique<AreaLines[]>(AREAS_WAITING_MOST)) {}

  // The areas whose lines wait.
  size_t waiting() const { return count_; }

  // The area `turn` is walked next, with AREAS_WAITING_MOST - 1 areas
  // waiting at most: its first lines at once, when no area before it
  // waits.
  AreaLines* start(AreaTurn&& turn) {
    AreaLines* area = &ring_[(first_ + count_) % AREAS_WAITING_MOST];
    ++count_;
    area->turn = std::move(turn);
    area->number = next_number_++;
    area->said = false;
    area->walked = false;
    area->watcher.reports = this;
    area->watcher.area = area;
    say_if_first(area);
    const AreaTurn& started = area->turn;
    progress_area(progress_, started.has_tag ? started.tag.c_str() : started.data_file.c_str(),
                  started.data_file.c_str(), started.done, started.all);
    return area;
  }
  // The walk of the area numbered `number` (start) ended with `result`.
  void walk_ended(uint64_t number, const WalkResult& result) {
    // An area pending whose batch was recorded before its walk returned
    // was told already.
    if (number < told_ || result.pending) return;
    AreaLines* area = &ring_[(first_ + count_ - 1) % AREAS_WAITING_MOST];
    area->result = result;
    area->walked = true;
    tell_walked();
  }

  RewriteObserver* pending_base_writing() override {
    tell_walked();
    AreaLines* area = front();
    say_if_first(area);
    return &area->watcher;
  }
  void pending_base_written(const WalkResult& result) override {
    front()->result = result;
    front()->walked = true;
    tell_walked();
  }

  // The first lines of `area`, if no area before it waits.
  void say_if_first(AreaLines* area) {
    if (area->said || area != front()) return;
    const AreaTurn& turn = area->turn;
    report_area(report_, turn.has_tag ? turn.tag.c_str() : nullptr, turn.data_file.c_str());
    area->said = true;
  }
  Report* report() { return report_; }
  ProgressWatcher* status_line() { return &status_line_; }

 private:
  AreaLines* front() { return count_ == 0 ? nullptr : &ring_[first_]; }

  // Tells the areas at the front whose walks have ended, in turn.
  void tell_walked() {
    for (AreaLines* area = front(); area != nullptr && area->walked; area = front()) {
      say_if_first(area);
      report_base_result(report_, area->result);
      add_to_totals(totals_, area->result);
      // The status line shows the area started last until it is done.
      if (count_ == 1) {
        progress_area_done(progress_, totals_->updated);
      } else {
        progress_updated(progress_, totals_->updated);
      }
      first_ = (first_ + 1) % AREAS_WAITING_MOST;
      --count_;
      ++told_;
    }
  }

  Report* report_;
  ProgressLine* progress_;
  ProgressWatcher status_line_;
  RunTotals* totals_;
  std::unique_ptr<AreaLines[]> ring_;  // AREAS_WAITING_MOST
  size_t first_ = 0;                   // the ring's first area waiting
  size_t count_ = 0;                   // and how many wait
  uint64_t next_number_ = 0;
  uint64_t told_ = 0;  // areas told, from the first
};

void WalkWatcher::text_date_rewritten(const TextDateRewrite& rewrite) {
  reports->say_if_first(area);
  report_rewrite(reports->report(), rewrite);
  reports->status_line()->text_date_rewritten(rewrite);
}

void WalkWatcher::message_rewritten(const char* name, const TextDateRewrite& rewrite) {
  reports->say_if_first(area);
  report_message_rewrite(reports->report(), name, rewrite);
  reports->status_line()->text_date_rewritten(rewrite);
}

void WalkWatcher::message_file_failed(const char* name, const Status& status) {
  reports->say_if_first(area);
  report_message_file_failed(reports->report(), name, status);
}

void WalkWatcher::message_file_short(const char* name, uint64_t length) {
  reports->say_if_first(area);
  report_message_file_short(reports->report(), name, length);
}

void WalkWatcher::walked(uint64_t walked, uint64_t size) {
  reports->status_line()->walked(walked, size);
}

void WalkWatcher::files_walked(uint64_t done, uint64_t found) {
  reports->status_line()->files_walked(done, found);
}

void WalkWatcher::waiting_for_lock(long waited_milliseconds, long limit_seconds) {
  // The bases pending were written before the wait: the areas before this
  // one are told.
  reports->say_if_first(area);
  report_waiting(reports->report());
  reports->status_line()->waiting_for_lock(waited_milliseconds, limit_seconds);
}

// Repairs the area `turn` as `line` asks: its lines in the report, the
// status line on it, the repair, its result reported and added to the
// run's totals, now or once its batch is recorded. The batch is recorded
// first when as many areas wait as a batch holds bases, so that no base
// stays pending through the walks of more. When the undo file could not
// record that batch, the run has stopped: the area is not walked, and is
// counted in *totals as not reached.
void repair_area(AreaTurn&& turn, const CommandLine& line, FileSystem* files, AreaReports* reports,
                 RunUndo* undo, RunTotals* totals) {
  if (reports->waiting() >= undo->pending_bases()) undo->settle();
  if (undo->stopped) {
    ++totals->not_reached;
    return;
  }
  AreaLines* area = reports->start(std::move(turn));
  uint64_t number = area->number;
  WalkResult result = repair_one(area->turn.data_file.c_str(), area->turn.message_area, line,
                                 area->turn.lookup, files, &area->watcher, undo);
  reports->walk_ended(number, result);
}

// A selected area, read from MAREA.DAT before its turn comes.
struct SelectedArea {
  std::string tag;
  std::string data_file;  // a *.MSG area's: its directory
  bool message_area;
  uint64_t offset;  // of its record
};

// Reads MAREA.DAT record by record and repairs each area that `line`
// selects (with --all every repairable one, otherwise those `log_tags`
// name) before the next record is read, its result told through
// `reports`; with --verbose, then says why each log tag that selected no
// area was left alone (with a log). A read failure or a last record cut
// short is one failure of the run more, and then the tags are not told
// of, as the scan did not see every area. A run the undo file stopped
// reads on only to count the areas selected that it did not reach.
void scan_areas(File* area_file, const EchoTagList& log_tags, const CommandLine& line,
                FileSystem* files, AreaReports* reports, ProgressLine* progress, RunUndo* undo,
                ReadAhead* read_ahead, RunTotals* totals) {
  Report* report = reports->report();
  AreaReader reader(area_file);
  // How far through the file the scan is, for the status line.
  uint64_t area_file_size = 0;
  if (progress != nullptr) area_file->size(&area_file_size);
  LeftAlone left_alone;
  bool explain = report->notes && !line.all;
  if (explain) start_left_alone(&left_alone, log_tags);
  Area area;
  ReadResult scan = {READ_MORE, 0};
  // The scan reads up to READ_AHEAD_AREAS selected areas ahead of the one
  // repaired, each offered to be read ahead as it is read; without
  // reading ahead, one.
  const size_t ahead_most = line.no_read_ahead ? 1 : READ_AHEAD_AREAS;
  std::deque<SelectedArea> ahead;
  for (;;) {
    while (scan.end == READ_MORE && (undo->stopped || ahead.size() < ahead_most)) {
      scan = reader.next_area(&area);
      if (scan.end != READ_MORE) break;
      bool selected = repairable(area, line) && (line.all || list_selects(log_tags, area.tag));
      if (explain) note_area(&left_alone, log_tags, area, selected, line.msg_areas);
      if (!selected) continue;
      if (undo->stopped) {
        ++totals->not_reached;
        continue;
      }
      // A *.MSG area's files are many and small: they are not read ahead.
      if (area.base_type == BASE_TYPE_MSG) {
        ahead.push_back(SelectedArea{area.tag, area.path, true, area.offset});
      } else {
        ahead.push_back(SelectedArea{area.tag, data_file_name(area.path), false, area.offset});
        read_ahead->offer(ahead.back().data_file);
      }
    }
    if (undo->stopped) {
      totals->not_reached += static_cast<long long>(ahead.size());
      ahead.clear();
    }
    if (ahead.empty()) break;
    SelectedArea& selected = ahead.front();
    AreaTurn turn = {std::move(selected.tag),
                     true,
                     std::move(selected.data_file),
                     selected.message_area,
                     NAME_IGNORING_CASE,
                     selected.offset,
                     area_file_size};
    ahead.pop_front();
    repair_area(std::move(turn), line, files, reports, undo, totals);
  }
  // The last batch, before the lines that follow the areas'.
  undo->settle();
  if (scan.end == READ_FAILED) report_area_file_not_read(report, reader.failure());
  if (scan.end == READ_CUT_SHORT) report_area_file_cut_short(report, scan.offset);
  if (scan.end != READ_END_OF_FILE) {
    ++totals->run_failures;
  } else {
    // Only a scan that went to the end of the file knows every area.
    for (size_t i = 0; explain && i < log_tags.tags.size(); ++i) {
      TagVerdict verdict = tag_verdict(left_alone, log_tags, i);
      if (verdict.outcome != TAG_SELECTED && verdict.outcome != TAG_REPEATED) {
        report_tag_left_alone(report, log_tags.tags[i].text, verdict);
      }
    }
  }
}

// True when `name`, as given, names a directory.
bool names_directory(FileSystem* files, const char* name) {
  std::unique_ptr<DirectoryListing> listing;
  std::string found;
  return files->list_directory(name, NAME_AS_GIVEN, &listing, &found).ok();
}

// Repairs the bases `line` names (--bases) in the order given, each data
// file by its name as given, its result told through `reports`. A base
// that is a file walked already, by the same path or another, is not
// walked again (and with --verbose said so); a name that cannot be looked
// up is walked, and so reported. A run the undo file stopped counts the
// names it did not reach.
void repair_named_bases(const CommandLine& line, FileSystem* files, AreaReports* reports,
                        RunUndo* undo, ReadAhead* read_ahead, RunTotals* totals) {
  // The file each base walked is, and the first name it was walked by:
  // one entry for each operand at most.
  std::map<FileIdentity, std::string> walked;
  // The bases are known: each is offered READ_AHEAD_AREAS bases before
  // its turn.
  const size_t count = line.base_names.size();
  const size_t ahead = line.no_read_ahead ? 0 : READ_AHEAD_AREAS;
  for (size_t i = 0; i < count && i < ahead; ++i) {
    read_ahead->offer(named_data_file(line.base_names[i]));
  }
  for (size_t i = 0; i < count; ++i) {
    if (!undo->stopped && ahead != 0 && i + ahead < count) {
      read_ahead->offer(named_data_file(line.base_names[i + ahead]));
    }
    const char* name = line.base_names[i];
    std::string data_file = named_data_file(name);
    // A directory is a *.MSG area's, unless it is named as a data file or
    // the base path's data file is there beside it, as before -m.
    FileIdentity identity;
    bool data_file_found = files->identify(data_file.c_str(), &identity).ok();
    bool message_area = data_file != name && !data_file_found && names_directory(files, name);
    if (message_area) data_file = name;
    if (message_area ? files->identify(data_file.c_str(), &identity).ok() : data_file_found) {
      auto [place, first] = walked.try_emplace(identity, data_file);
      if (!first) {
        // Its line follows those of the bases before it.
        if (reports->report()->notes) undo->settle();
        if (!undo->stopped) {
          report_base_walked_once(reports->report(), data_file.c_str(), place->second.c_str());
        }
        continue;
      }
    }
    // A stopped run counts the bases it does not reach, each once.
    if (undo->stopped) {
      ++totals->not_reached;
      continue;
    }
    // The status line counts the bases done of those named.
    AreaTurn turn = {"", false, std::move(data_file), message_area, NAME_AS_GIVEN, i, count};
    repair_area(std::move(turn), line, files, reports, undo, totals);
  }
  undo->settle();
}

// With -u, creates the run's undo file as `line` names it, in *undo;
// false, saying why, when it cannot be created: then the run writes
// nothing.
bool start_undo_file(const CommandLine& line, FileSystem* files, Report* report, RunUndo* undo,
                     RunTotals* totals) {
  if (line.undo_file == nullptr) return true;
  Status created = create_undo_file(files, line.undo_file, PROGRAM_AND_VERSION, undo);
  if (!created.ok()) {
    report_undo_file_not_created(report, line.undo_file, created);
    ++totals->run_failures;
    return false;
  }
  return true;
}

// Closes the run's undo file, if it keeps one, and says how to take the
// run back; a run stopped for its undo file, or whose undo file could not
// be written to its end, has failed, and a stopped one says so first,
// with the areas (or bases) it did not reach.
void end_undo_file(const CommandLine& line, Report* report, RunUndo* undo, RunTotals* totals) {
  RunUndoEnding ending = close_undo_file(undo);
  if (ending.end == RUN_UNDO_NONE) return;
  if (ending.end == RUN_UNDO_STOPPED) report_run_stopped(report, totals->not_reached);
  totals->areas += totals->not_reached;
  if (ending.end == RUN_UNDO_NOT_WRITTEN) {
    report_undo_file_not_written(report, line.undo_file, ending.status);
  }
  if (ending.end != RUN_UNDO_COMPLETE) ++totals->run_failures;
  report_undo_hint(report, line.undo_file);
}

// Tells the report of each step of an undo of the undo file `name`.
class UndoWatcher final : public UndoRunObserver {
 public:
  UndoWatcher(Report* report, const char* name) : report_(report), name_(name) {}
  void tail_ignored(long lines) override { report_undo_tail_ignored(report_, name_, lines); }
  void base_started(const char* path) override {
    message_file_ = is_message_file_path(path);
    report_area(report_, nullptr, path);
  }
  void field_changed(const TextDateRewrite& field, const uint8_t* now) override {
    if (message_file_) {
      report_message_field_changed(report_, field, now);
    } else {
      report_field_changed(report_, field, now);
    }
  }
  void base_restored(const RestoreResult& result) override {
    report_restore_result(report_, result);
  }

 private:
  Report* report_;
  const char* name_;
  bool message_file_ = false;  // the base restored is a message file
};

// --undo: puts back what the run that wrote the undo file `line` names
// rewrote (take_back_run), adding each base to *totals, and says how it
// ended; the summary only once the whole file was checked.
void undo_run(const CommandLine& line, FileSystem* files, Report* report, RunTotals* totals) {
  UndoWatcher watcher(report, line.undo);
  TakeBackResult result =
      take_back_run(files, line.undo, line.mode, line.lock_wait_seconds, &watcher);
  const Status& status = result.status;
  if (status.code == StatusCode::NOT_OPENED) {
    report_undo_file_not_opened(report, line.undo, status);
  } else if (status.code == StatusCode::NOT_UNDO_FILE) {
    report_not_undo_file(report, line.undo);
  } else if (status.code == StatusCode::UNDO_DAMAGED) {
    report_undo_file_damaged(report, line.undo, result.line);
  } else if (!status.ok()) {
    report_undo_file_not_read(report, line.undo, status);
  }
  if (!status.ok()) ++totals->run_failures;
  if (!result.checked) return;
  totals->areas += result.bases;
  totals->failed += result.failed;
  totals->restored += result.restored;
  totals->already += result.already;
  totals->changed += result.changed;
  report_undo_summary(report, *totals);
}

// The run `line` asks for, as run_with_report says, with its report to
// `report`, its status line to `progress` (null: none) and what it did
// added to *totals; `program` is argv[0], or null.
void run_velorund(const CommandLine& line, const char* program, FileSystem* files, Report* report,
                  ProgressLine* progress, RunTotals* totals) {
  // --help and --version alone, before anything is printed or opened.
  if (line.command == COMMAND_HELP) {
    report_help(report);
    return;
  }
  if (line.command == COMMAND_VERSION) {
    report_version(report);
    return;
  }
  report_banner(report);
  if (line.command == COMMAND_WRONG) {
    report_wrong_command_line(report, line, program);
    ++totals->run_failures;
    return;
  }
  if (line.mode == REPAIR_DRY_RUN) report_dry_run(report);
  if (line.command == COMMAND_UNDO) {
    undo_run(line, files, report, totals);
    return;
  }
  // With --bases there is no log, and no MAREA.DAT.
  AreaReports reports(report, progress, totals);
  if (line.bases) {
    RunUndo undo(REWRITE_BATCH_SIZE, pending_bases_allowed(open_files_allowed()));
    undo.pending_observer = &reports;
    if (!start_undo_file(line, files, report, &undo, totals)) return;
    {
      // Every worker has ended when the bases are done.
      ReadAhead read_ahead(files, !line.no_read_ahead);
      repair_named_bases(line, files, &reports, &undo, &read_ahead, totals);
    }
    end_undo_file(line, report, &undo, totals);
    report_summary(report, *totals);
    return;
  }
  // With --all there is no log, and every Squish area is selected.
  EchoTagList log_tags;
  if (!line.all) {
    Status log = read_log(files, line.log, &log_tags, report);
    if (!log.ok()) {
      report_log_failed(report, line.log, log);
      ++totals->run_failures;
      return;
    }
  }
  std::unique_ptr<File> area_file;
  Status opened = files->open(AREA_FILE_NAME, OPEN_READ, NAME_IGNORING_CASE, &area_file);
  if (!opened.ok()) {
    report_area_file_not_opened(report, files->current_directory().c_str(), opened);
    ++totals->run_failures;
    return;
  }
  RunUndo undo(REWRITE_BATCH_SIZE, pending_bases_allowed(open_files_allowed()));
  undo.pending_observer = &reports;
  if (!start_undo_file(line, files, report, &undo, totals)) return;
  {
    // Every worker has ended when the scan has.
    ReadAhead read_ahead(files, !line.no_read_ahead);
    scan_areas(area_file.get(), log_tags, line, files, &reports, progress, &undo, &read_ahead,
               totals);
  }
  // All of it was read: a close that fails loses nothing, and is no
  // failure.
  Status closed = area_file->close();
  if (!closed.ok()) report_area_file_not_closed(report, closed);
  end_undo_file(line, report, &undo, totals);
  report_summary(report, *totals);
}

}  // namespace

int run_status(const RunTotals& totals) {
  long long failures = totals.failed + totals.damaged + totals.run_failures + totals.changed;
  return failures > -LOWEST_RUN_STATUS ? LOWEST_RUN_STATUS : static_cast<int>(-failures);
}

int run_with_report(int argc, char** argv, FileSystem* files, std::FILE* out, std::FILE* errors) {
  CommandLine line = parse_command_line(argc, argv);
  Report report = make_report(line, out, errors);
  // The status line, as plan_progress decides. Where the report goes to the
  // same screen, its stream holds each line until it is whole, so that no
  // line's start stands under the status line.
  ProgressLine progress;
  ProgressMakesWay way(&progress);
  ProgressPlan plan =
      plan_progress(line, StreamFacts{is_terminal(errors), is_pipe(out), is_terminal(out)});
  if (plan.drawn) {
    progress.out = errors;
    progress.width = terminal_width(errors);
    progress.start_milliseconds = monotonic_milliseconds();
    progress.state.dry_run = line.mode == REPAIR_DRY_RUN;
  }
  if (plan.report_on_screen) {
    std::setvbuf(out, nullptr, _IOFBF, BUFSIZ);
    report.shared_screen = &way;
  }
  RunTotals totals;
  run_velorund(line, argc > 0 ? argv[0] : nullptr, files, &report, plan.drawn ? &progress : nullptr,
               &totals);
  progress_clear(&progress);
  if (!close_report(&report).ok()) ++totals.run_failures;
  return run_status(totals);
}

}  // namespace velorund
