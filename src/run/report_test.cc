// The report's words: each kind of result a run meets, and the line it
// becomes in a run, a dry run and a run with --list.
#include "run/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "squish/repair.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace {

// The report to `out` of a run with these options: -n, -l, -v, -q and a
// wait of `wait` seconds (-w).
Report report_to(std::FILE* out, RepairMode mode, bool list, bool verbose, bool quiet,
                 long wait = 10) {
  // Every option not set below keeps its initial value, so the reports made here tell of areas,
  // not of bases named by --bases. The error stream handed on at the end is null: use this helper
  // for functions that write to `out`, not for ones that print on `errors`, such as
  // report_wrong_command_line.
  CommandLine line = {};
  line.mode = mode;
  line.list_rewrites = list;
  line.verbose = verbose;
  line.quiet = quiet;
  // Reaches the output through the verbose words for a lock held by another program, which name
  // the seconds waited; the other expected lines don't depend on it.
  line.lock_wait_seconds = wait;
  return make_report(line, out, nullptr);
}

// What one area's report says, in one kind of run.
std::string area_report(RepairMode mode, bool list, const WalkResult& result, bool verbose = false,
                        long wait = 10) {
  // Each call gets its own stream, so the text returned is that of one area and can be compared
  // whole.
  TempStream out;
  Report report = report_to(out.get(), mode, list, verbose, false, wait);
  // Must come before report_base_result, which finishes the "Processing" line begun here. As the
  // run isn't quiet, these lines are written at once and not kept back.
  report_area(&report, "ECHO1", "msg/echo1.sqd");
  report_base_result(&report, result);
  return out.text();
}

// A result: stopped by `code` (OK: not stopped) or ended in `damage`, at
// `offset`; each says why the file did not open, which only a verbose
// report of a walk that failed tells.
WalkResult walk(StatusCode code, WalkDamage damage, uint64_t offset, long updated) {
  WalkResult result;
  // The reason is filled in even for OK and for damage, where the expected verbose text has none:
  // a report that printed it there would fail the comparison. The offset is dropped for OK, so a
  // damaged base that was walked carries its offset in `damage` alone.
  result.status = status_of(code, "Permission denied", code == StatusCode::OK ? 0 : offset);
  result.damage.kind = damage;
  // With a failing code and a damage kind together, both get the same offset: CLOSE_FAILED with
  // DAMAGE_LOOP at 256 stores 256 twice, and the expected line shows neither the damage nor the
  // number.
  result.damage.offset = damage == DAMAGE_NONE ? 0 : offset;
  result.updated = updated;
  // Differs from the updated count on purpose of the comparison: no expected area line mentions
  // kept text dates, so a count of them that slipped into the area's lines would show up as a
  // mismatch.
  result.kept = updated + 1;
  return result;
}

}  // namespace

// Checks whole texts, empty line included, so the table pins the exact wording that batch files
// may read. Note the plurals: a run's count line says "1 messages updated", while a dry run says
// "1 message to update" and a failure line says "1 message updated before it". One shared plural
// rule for all three would break these cases.
TEST(ReportLines, EachResultHasItsLine) {
  // The two openings differ in their last character alone: a space when the result follows on the
  // same line, a newline when --list gives the result a line of its own.
  const char* const run_start = "Echotag: ECHO1\nProcessing msg/echo1.sqd... ";
  const char* const list_start = "Echotag: ECHO1\nProcessing msg/echo1.sqd...\n";
  WalkResult refused = walk(StatusCode::LOCK_REFUSED, DAMAGE_NONE, 0, 0);
  // Copied from `refused`, then given another code and an emptied reason. The verbose words for a
  // held lock are made from the wait, not from the system's reason, so leaving "Permission denied"
  // in place would blur which of the two the report used.
  WalkResult held = refused;
  held.status.code = StatusCode::LOCK_HELD;
  held.status.reason.text[0] = '\0';
  // walk() has no parameter for the frame type, so it is set afterwards; the words for
  // DAMAGE_NOT_MESSAGE show it in brackets.
  WalkResult free_frame = walk(StatusCode::OK, DAMAGE_NOT_MESSAGE, 622, 1);
  free_frame.damage.frame_type = 1;
  WalkResult odd_frame = free_frame;
  // The largest 16-bit value: it must be printed as 65535, not as -1.
  odd_frame.damage.frame_type = 65535;
  // The line for a wrong message count is built from `visited` and `header_value`, here "3 of the
  // header's 6 messages", and names no offset. The updated count, 2, differs from both so that a
  // mix-up of the numbers would show.
  WalkResult short_chain = walk(StatusCode::OK, DAMAGE_MESSAGE_COUNT, 0, 2);
  short_chain.visited = 3;
  short_chain.damage.header_value = 6;
  // The noun follows the header's count and not the visited one: 0 visited of 1 gives "0 of the
  // header's 1 message".
  WalkResult one_of_one = walk(StatusCode::OK, DAMAGE_MESSAGE_COUNT, 0, 0);
  one_of_one.visited = 0;
  one_of_one.damage.header_value = 1;
  // Here `header_value` holds an offset, the header's last frame, where the message count case
  // above holds a number of messages in it. 988 is where the chain ended; 4294967295, the largest
  // 32-bit value, must come out unsigned.
  WalkResult elsewhere = walk(StatusCode::OK, DAMAGE_LAST_FRAME, 988, 3);
  elsewhere.damage.header_value = 4294967295u;
  // A null `verbose` means -v changes nothing for that result, so the plain text is expected
  // again. Cases that leave out the last two members get null and 10 seconds.
  struct Case {
    WalkResult result;
    const char* run;                // after "Processing NAME... ", as a run says it
    const char* dry_run;            // the same, as a dry run says it
    const char* verbose = nullptr;  // the same, as -v says it, where it differs
    long wait = 10;                 // -w: seconds a lock is waited for
  } cases[] = {
      {walk(StatusCode::NOT_OPENED, DAMAGE_NONE, 0, 0), "could not open\n\n", "could not open\n\n",
       "could not open: Permission denied\n\n"},
      {refused, "could not lock\n\n", "could not lock\n\n",
       "could not lock: Permission denied\n\n"},
      {held, "could not lock\n\n", "could not lock\n\n",
       "could not lock: held by another program for 10 s\n\n"},
      {held, "could not lock\n\n", "could not lock\n\n",
       "could not lock: held by another program for 0 s\n\n", 0},
      {held, "could not lock\n\n", "could not lock\n\n",
       "could not lock: held by another program for 3600 s\n\n", 3600},
      {walk(StatusCode::OK, DAMAGE_NO_SIGNATURE, 898, 1),
       "1 messages updated\nDamaged frame chain at offset 898: no frame signature\n\n",
       "1 message to update\nDamaged frame chain at offset 898: no frame signature\n\n"},
      {free_frame,
       "1 messages updated\nDamaged frame chain at offset 622: not a message frame (type 1)\n\n",
       "1 message to update\nDamaged frame chain at offset 622: not a message frame (type "
       "1)\n\n"},
      {odd_frame,
       "1 messages updated\nDamaged frame chain at offset 622: not a message frame (type "
       "65535)\n\n",
       "1 message to update\nDamaged frame chain at offset 622: not a message frame (type "
       "65535)\n\n"},
      {walk(StatusCode::OK, DAMAGE_FRAME_TOO_SHORT, 256, 0),
       "0 messages updated\nDamaged frame chain at offset 256: frame too short for a message "
       "header\n\n",
       "0 messages to update\nDamaged frame chain at offset 256: frame too short for a message "
       "header\n\n"},
      {walk(StatusCode::OK, DAMAGE_NONE, 0, 0), "0 messages updated\n\n",
       "0 messages to update\n\n"},
      {walk(StatusCode::OK, DAMAGE_NONE, 0, 1), "1 messages updated\n\n",
       "1 message to update\n\n"},
      {walk(StatusCode::OK, DAMAGE_NONE, 0, 2147483647), "2147483647 messages updated\n\n",
       "2147483647 messages to update\n\n"},
      {walk(StatusCode::OK, DAMAGE_BASE_HEADER_SHORT, 0, 0),
       "0 messages updated\nDamaged frame chain at offset 0: base header cut short\n\n",
       "0 messages to update\nDamaged frame chain at offset 0: base header cut short\n\n"},
      {walk(StatusCode::OK, DAMAGE_FRAME_SHORT, 4294967295u, 1),
       "1 messages updated\nDamaged frame chain at offset 4294967295: frame cut short\n\n",
       "1 message to update\nDamaged frame chain at offset 4294967295: frame cut short\n\n"},
      {walk(StatusCode::OK, DAMAGE_FRAME_IN_HEADER, 10, 0),
       "0 messages updated\nDamaged frame chain at offset 10: frame inside the base header\n\n",
       "0 messages to update\nDamaged frame chain at offset 10: frame inside the base header\n\n"},
      {walk(StatusCode::OK, DAMAGE_LOOP, 256, 3),
       "3 messages updated\nDamaged frame chain at offset 256: chain loops back to a frame "
       "already visited\n\n",
       "3 messages to update\nDamaged frame chain at offset 256: chain loops back to a frame "
       "already visited\n\n"},
      {walk(StatusCode::OK, DAMAGE_OVERLAP, 356, 2),
       "2 messages updated\nDamaged frame chain at offset 356: frame overlaps a frame already "
       "visited\n\n",
       "2 messages to update\nDamaged frame chain at offset 356: frame overlaps a frame already "
       "visited\n\n"},
      {walk(StatusCode::OK, DAMAGE_BACK_LINK, 1264, 1),
       "1 messages updated\nDamaged frame chain at offset 1264: back link does not match\n\n",
       "1 message to update\nDamaged frame chain at offset 1264: back link does not match\n\n"},
      {walk(StatusCode::OK, DAMAGE_PAST_END, 988, 2),
       "2 messages updated\nDamaged frame chain at offset 988: frame runs past the end of the "
       "file\n\n",
       "2 messages to update\nDamaged frame chain at offset 988: frame runs past the end of the "
       "file\n\n"},
      {short_chain,
       "2 messages updated\nDamaged frame chain: it holds 3 of the header's 6 messages\n\n",
       "2 messages to update\nDamaged frame chain: it holds 3 of the header's 6 messages\n\n"},
      {one_of_one,
       "0 messages updated\nDamaged frame chain: it holds 0 of the header's 1 message\n\n",
       "0 messages to update\nDamaged frame chain: it holds 0 of the header's 1 message\n\n"},
      {elsewhere,
       "3 messages updated\nDamaged frame chain: it ends at offset 988, the header's last frame "
       "is at 4294967295\n\n",
       "3 messages to update\nDamaged frame chain: it ends at offset 988, the header's last "
       "frame is at 4294967295\n\n"},
      // A failure ends with the system's reason, with -v.
      {walk(StatusCode::READ_FAILED, DAMAGE_NONE, 0, 0),
       "failed: read error at offset 0, 0 messages updated before it\n\n",
       "failed: read error at offset 0, 0 messages to update before it\n\n",
       "failed: read error at offset 0, 0 messages updated before it: Permission denied\n\n"},
      {walk(StatusCode::WRITE_FAILED, DAMAGE_NONE, 868, 1),
       "failed: write error at offset 868, 1 message updated before it\n\n",
       "failed: write error at offset 868, 1 message to update before it\n\n",
       "failed: write error at offset 868, 1 message updated before it: Permission denied\n\n"},
      {walk(StatusCode::WRITE_TORN, DAMAGE_NONE, 868, 1),
       "failed: write error at offset 868, text date may be torn, 1 message updated before "
       "it\n\n",
       "failed: write error at offset 868, text date may be torn, 1 message to update before "
       "it\n\n",
       "failed: write error at offset 868, text date may be torn, 1 message updated before "
       "it: Permission denied\n\n"},
      // A close that fails after the walk found damage says only that.
      {walk(StatusCode::CLOSE_FAILED, DAMAGE_LOOP, 256, 2),
       "failed: close error, 2 messages updated before it\n\n",
       "failed: close error, 2 messages to update before it\n\n",
       "failed: close error, 2 messages updated before it: Permission denied\n\n"},
      {walk(StatusCode::LENGTH_FAILED, DAMAGE_NONE, 0, 0),
       "failed: length error, 0 messages updated before it\n\n",
       "failed: length error, 0 messages to update before it\n\n",
       "failed: length error, 0 messages updated before it: Permission denied\n\n"},
  };
  for (const Case& c : cases) {
    // The refused lock and the three held ones share this text, so a failure among them is told
    // apart by the verbose output, which names the reason or the seconds.
    SCOPED_TRACE(c.run);
    // The one comparison that passes the case's own wait; those below are not verbose, show no
    // seconds and use the default of 10.
    EXPECT_EQ(area_report(REPAIR_WRITE, false, c.result, true, c.wait),
              std::string(run_start) + (c.verbose != nullptr ? c.verbose : c.run));
    EXPECT_EQ(area_report(REPAIR_WRITE, false, c.result), std::string(run_start) + c.run);
    EXPECT_EQ(area_report(REPAIR_DRY_RUN, false, c.result), std::string(run_start) + c.dry_run);
    // With --list the result stands on a line of its own.
    EXPECT_EQ(area_report(REPAIR_WRITE, true, c.result), std::string(list_start) + c.run);
    // No rewrite is reported between the area and its result, so the list form differs here just
    // by the line break after "NAME...".
    EXPECT_EQ(area_report(REPAIR_DRY_RUN, true, c.result), std::string(list_start) + c.dry_run);
  }
}

TEST(ReportLines, ARewriteIsListedOnlyWithList) {
  // The text date field of the frame at 50432.
  TextDateRewrite rewrite = {.field_offset = 50678, .old_text = {}, .new_text = {}, .place = 12};
  // An escape byte and a double quote stand at the end to show how the report prints them inside
  // its quotes: as \x1B and as \". The hex escape in this literal stops at the backslash after it.
  const char old_text[] = "16 Dec 126 08:30:0\x1b\"";  // 20 bytes, no NUL
  // Copies 20 of the array's 21 bytes, leaving out the terminator, so the old field is full to its
  // last byte. The report has to stop by the field's length and can't look for a NUL.
  std::memcpy(rewrite.old_text, old_text, 20);
  // This text is 19 characters long, so the 20 bytes take in its terminator, and the report must
  // end the new date there without printing the NUL.
  std::memcpy(rewrite.new_text, "16 Dec 26  08:30:04", 20);
  for (RepairMode mode : {REPAIR_WRITE, REPAIR_DRY_RUN}) {
    TempStream listed;
    // A rewrite can be reported without an area before it, as this run isn't quiet and has no area
    // lines kept back.
    Report with_list = report_to(listed.get(), mode, true, false, false);
    report_rewrite(&with_list, rewrite);
    // The report is given the offset of the field but prints that of the frame: 50678 less 246 is
    // 50432. The words are the same in a run and a dry run, as the loop expects one text for both.
    EXPECT_EQ(listed.text(),
              "  message 12 (frame at 50432): \"16 Dec 126 08:30:0\\x1B\\\"\" -> "
              "\"16 Dec 26  08:30:04\"\n");
    TempStream unlisted;
    Report without_list = report_to(unlisted.get(), mode, false, false, false);
    report_rewrite(&without_list, rewrite);
    EXPECT_EQ(unlisted.text(), "");
  }
}

TEST(ReportLines, InputFailuresAndTheDryRunLine) {
  const Status reason = status_of(StatusCode::NOT_OPENED, "No such file or directory");
  const Status read_reason = status_of(StatusCode::READ_FAILED, "Input/output error");
  // A null text makes a status without a reason; the report must then leave out the colon as well,
  // even when verbose.
  const Status no_reason = status_of(StatusCode::READ_FAILED, nullptr);
  for (bool verbose : {false, true}) {
    TempStream out;
    // All the calls below write to this one stream, so their order is the order of the lines in
    // the expected text; move a call and its line together.
    Report report = report_to(out.get(), REPAIR_DRY_RUN, false, verbose, false);
    report_dry_run(&report);
    report_syntax(&report, "VELORUND.EXE", FORM_LOG);
    // With no program name from the system, the usage line falls back to "velorund"; a name that
    // is given is printed as it stands, path and letter case included.
    report_syntax(&report, nullptr, FORM_LOG);
    report_syntax(&report, "velorund", FORM_BASES);
    report_syntax(&report, "./velorund", FORM_UNDO);
    report_unknown_option(&report, "-x", "velorund", FORM_LOG);
    report_unknown_option(&report, "-x", "velorund", FORM_BASES);
    report_log_failed(&report, "C:\\BBS\\ECHOTOSS.LOG", reason);
    report_area_file_not_opened(&report, "C:\\BBS", reason);
    // An empty directory drops the " in DIRECTORY" part, while a verbose report still gives the
    // reason.
    report_area_file_not_opened(&report, "", reason);  // the directory is not known
    report_area_file_not_read(&report, read_reason);
    report_area_file_not_read(&report, no_reason);  // the system gave none
    report_area_file_cut_short(&report, 4294967295u);
    report_bad_wait(&report, "ten", "velorund", FORM_LOG);
    // A null value means --wait came last with nothing after it to quote, so the words differ from
    // those for "ten"; the usage line follows in both cases.
    report_bad_wait(&report, nullptr, "velorund", FORM_UNDO);
    // Four lines in the middle depend on verbose. The second "Could not read MAREA.DAT" stands
    // outside the choice because, having no reason, it reads the same both ways.
    EXPECT_EQ(out.text(),
              std::string("Dry run: no base is written\n\n"
                          "Syntax: VELORUND.EXE echotoss.log\n"
                          "Syntax: velorund echotoss.log\n"
                          "Syntax: velorund --bases BASE...\n"
                          "Syntax: ./velorund --undo FILE\n"
                          "Unknown option: -x\nSyntax: velorund echotoss.log\n"
                          "Unknown option: -x\nSyntax: velorund --bases BASE...\n") +
                  (verbose ? "Could not open C:\\BBS\\ECHOTOSS.LOG: No such file or directory\n"
                             "Could not open MAREA.DAT in C:\\BBS: No such file or directory\n"
                             "Could not open MAREA.DAT: No such file or directory\n"
                             "Could not read MAREA.DAT: Input/output error\n"
                           : "Could not open C:\\BBS\\ECHOTOSS.LOG\n"
                             "Could not open MAREA.DAT\n"
                             "Could not open MAREA.DAT\n"
                             "Could not read MAREA.DAT\n") +
                  "Could not read MAREA.DAT\n"
                  "MAREA.DAT is cut short at offset 4294967295\n"
                  "Not a number of seconds from 0 to 3600 for --wait: ten\n"
                  "Syntax: velorund echotoss.log\n"
                  "Option --wait needs a number of seconds\n"
                  "Syntax: velorund --undo FILE\n");
  }
}

TEST(ReportLines, TheSummaryHasTheSameWordsForEveryCount) {
  // The totals are filled by position: areas, updated, failed, damaged, kept. Reordering the first
  // members of RunTotals would shift these numbers without a compile error. The value 4294967296
  // is one more than 32 bits hold, so a count narrowed on its way to the line would print as 0.
  struct Case {
    RunTotals totals;
    RepairMode mode;
    const char* line;
  } cases[] = {
      {{0, 0, 0, 0},
       REPAIR_WRITE,
       "0 areas selected, 0 messages updated, 0 bases failed, 0 damaged\n"},
      {{1, 1, 1, 1},
       REPAIR_WRITE,
       "1 area selected, 1 message updated, 1 base failed, 1 damaged\n"},
      {{1, 1, 1, 1},
       REPAIR_DRY_RUN,
       "1 area selected, 1 message to update, 1 base failed, 1 damaged\n"},
      {{70000, 4294967296LL, 300, 2},
       REPAIR_WRITE,
       "70000 areas selected, 4294967296 messages updated, 300 bases failed, 2 damaged\n"},
      // Text dates -k kept, only when there are any.
      {{2, 1, 0, 0, 1},
       REPAIR_WRITE,
       "2 areas selected, 1 message updated, 0 bases failed, 0 damaged, 1 kept as agreeing\n"},
      {{2, 0, 0, 0, 4294967296LL},
       REPAIR_DRY_RUN,
       "2 areas selected, 0 messages to update, 0 bases failed, 0 damaged, 4294967296 kept as "
       "agreeing\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Only with --verbose, and never in a quiet run.
    for (bool verbose : {false, true}) {
      for (bool quiet : {false, true}) {
        TempStream out;
        Report report = report_to(out.get(), c.mode, false, verbose, quiet);
        report_summary(&report, c.totals);
        // Quiet wins over verbose: of the four combinations, just verbose without quiet prints the
        // line.
        EXPECT_EQ(out.text(), verbose && !quiet ? c.line : "");
      }
    }
  }
}

TEST(ReportLines, TheUndosLinesCountInTheirOwnWords) {
  // Members are set by name here, as the undo's counts stand at the end of RunTotals.
  RunTotals one;
  one.areas = 1;
  one.restored = 1;
  one.already = 1;
  one.changed = 1;
  one.failed = 1;
  // Its `already` and `changed` stay 0 and are still printed, unlike the kept count of a run's
  // summary. Three failures against two bases show that the counts are printed as given, not
  // checked against each other.
  RunTotals many;
  many.areas = 2;
  many.restored = 0;
  many.failed = 3;
  for (RepairMode mode : {REPAIR_WRITE, REPAIR_DRY_RUN}) {
    TempStream out;
    // Verbose has to be on: the undo summary and the line on the ignored tail are notes, which a
    // plain report leaves out.
    Report report = report_to(out.get(), mode, false, true, false);
    report_undo_summary(&report, one);
    report_undo_summary(&report, many);
    report_undo_tail_ignored(&report, "first.undo", 1);
    report_undo_tail_ignored(&report, "first.undo", 36);
    report_not_undo_file(&report, "echotoss.log");
    // The mode changes the words of the first count alone; "already restored" and "changed since"
    // read the same in a dry run.
    const std::string restored = mode == REPAIR_DRY_RUN ? "to restore" : "restored";
    EXPECT_EQ(out.text(),
              "1 base in the undo file, 1 message " + restored +
                  ", 1 already restored, 1 changed since, 1 base failed\n"
                  "2 bases in the undo file, 0 messages " +
                  restored +
                  ", 0 already restored, 0 changed since, 3 bases failed\n"
                  "Undo file first.undo: 1 line after its last commit ignored, never synced\n\n"
                  "Undo file first.undo: 36 lines after its last commit ignored, never synced\n\n"
                  "Undo file echotoss.log is not an undo file\n");
  }
}

TEST(ReportLines, ATagLeftAloneIsToldOnlyWhenVerbose) {
  // In a verdict, the number is the area's base type and the characters are the tag that differs
  // in case. The type also picks the words: type 1 adds the hint about -m, which 65535 doesn't
  // get, and turns "names no base path" into "names no directory". The five letters of ECHO1 leave
  // the rest of the array zero, which ends the text.
  struct Case {
    const char* tag;
    TagVerdict verdict;
    const char* line;
  } cases[] = {
      {"ECHO9", {TAG_NO_AREA, 0, {}}, "Tag \"ECHO9\" selects no area: no area has this tag\n"},
      {" ECHO1\t",
       {TAG_NO_AREA, 0, {}},
       "Tag \" ECHO1\\x09\" selects no area: no area has this tag\n"},
      {"NETMAIL",
       {TAG_NOT_SQUISH, 1, {}},
       "Tag \"NETMAIL\" selects no area: its area is not a Squish base (base type 1); -m would "
       "take it\n"},
      {"ECHO3",
       {TAG_NOT_SQUISH, 65535, {}},
       "Tag \"ECHO3\" selects no area: its area is not a Squish base (base type 65535)\n"},
      {"BROKEN",
       {TAG_NO_BASE_PATH, 0, {}},
       "Tag \"BROKEN\" selects no area: its Squish area names no base path\n"},
      {"NOPATH",
       {TAG_NO_BASE_PATH, 1, {}},
       "Tag \"NOPATH\" selects no area: its *.MSG area names no directory\n"},
      {"echo1",
       {TAG_CASE_DIFFERS, 0, {'E', 'C', 'H', 'O', '1'}},
       "Tag \"echo1\" selects no area: area tag \"ECHO1\" differs from it only in letter case\n"},
      // A tag that selected an area, or repeats one the log had before,
      // is no tag left alone.
      {"ECHO1", {TAG_SELECTED, 0, {}}, ""},
      {"ECHO1", {TAG_REPEATED, 0, {}}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    for (bool verbose : {false, true}) {
      TempStream out;
      Report report = report_to(out.get(), REPAIR_WRITE, false, verbose, false);
      report_tag_left_alone(&report, c.tag, c.verdict);
      // The selected and repeated tags expect an empty text even when verbose, so a caller may
      // pass the verdict of every tag without sorting them first.
      EXPECT_EQ(out.text(), verbose ? c.line : "");
    }
  }
}

}  // namespace velorund
