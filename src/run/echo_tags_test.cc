#include "run/echo_tags.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "run/left_alone.h"
#include "testing/allocation_count.h"
#include "testing/builders.h"
#include "testing/memory_file.h"

namespace velorund {

namespace {

// The log `text`, added to *files and opened for reading; its reads fail
// from byte `reads_fail_from` on.
std::unique_ptr<File> open_log(MemoryFileSystem* files, const std::string& text,
                               uint64_t reads_fail_from = UINT64_MAX) {
  files->add("echotoss.log", Bytes(text.begin(), text.end()))->faults.reads_fail_from =
      reads_fail_from;
  std::unique_ptr<File> file;
  EXPECT_EQ(files->open("echotoss.log", OPEN_READ, NAME_AS_GIVEN, &file).code, StatusCode::OK);
  return file;
}

// Loads the tags of a log whose bytes are `text`.
std::vector<std::string> tags_of(const std::string& text, Status* status = nullptr,
                                 uint64_t reads_fail_from = UINT64_MAX) {
  MemoryFileSystem files;
  std::unique_ptr<File> log = open_log(&files, text, reads_fail_from);
  LogReader reader(log.get());
  EchoTagList list;
  Status result = load_echo_tags(&reader, &list);
  if (status != nullptr) *status = result;
  std::vector<std::string> tags;
  for (const EchoTag& tag : list.tags) tags.emplace_back(tag.text);
  return tags;
}

using Tags = std::vector<std::string>;

}  // namespace

TEST(EchoTagLog, ReadsTagsAsADosTextFile) {
  const std::string forty(40, 'A');
  struct Case {
    const char* name;
    std::string log;
    Tags tags;
  } cases[] = {
      {"empty log", "", {}},
      {"only empty lines", "\n\r\n\n", {}},
      {"LF line ends", "ECHO1\nECHO2\n", {"ECHO1", "ECHO2"}},
      {"CR LF line ends", "ECHO1\r\nECHO2\r\n", {"ECHO1", "ECHO2"}},
      {"last line without LF", "ECHO1\nECHO2", {"ECHO1", "ECHO2"}},
      {"duplicates kept in order", "B\nA\nB\n", {"B", "A", "B"}},
      {"nothing trimmed", " ECHO1\nEC HO\t\n", {" ECHO1", "EC HO\t"}},
      {"a 40-character line gives 20", forty + "\nNEXT\n", {std::string(20, 'A'), "NEXT"}},
      {"a 29-character line gives 20",
       std::string(29, 'B') + "\r\nC\n",
       {std::string(20, 'B'), "C"}},
      {"Ctrl-Z ends the text",
       "ECHO1\n\x1A"
       "ECHO2\n",
       {"ECHO1"}},
      {"Ctrl-Z inside a line",
       "ECHO1\x1A"
       "ECHO2\n",
       {"ECHO1"}},
      {"carriage returns inside a line", "EC\rHO\r\r\n", {"ECHO"}},
      {"NUL ends a line's text", std::string("AB\0CD\n\0EF\nG\n", 12), {"AB", "G"}},
      {"lower case kept", "echo1\n", {"echo1"}},
  };
  for (const Case& c : cases) {
    Status status = status_of(StatusCode::READ_FAILED, nullptr);
    EXPECT_EQ(tags_of(c.log, &status), c.tags) << c.name;
    EXPECT_EQ(status.code, StatusCode::OK) << c.name;
  }
}

TEST(EchoTagLog, LongLinesCostNoMemory) {
  if (!allocation_counted()) GTEST_SKIP() << "this build counts no allocation";
  // A line far longer than the chunk size is skipped past without being
  // kept: reading a log with a 1 MiB line takes no more memory than the
  // list of its three tags and its index.
  std::string log = "FIRST\n" + std::string(1024 * 1024 + 7, 'x') + "\r\nLAST";
  MemoryFileSystem files;
  std::unique_ptr<File> file = open_log(&files, log);
  LogReader reader(file.get());
  EchoTagList list;
  // Room for the in-memory file's note of each read, made before counting.
  FileCounters& counters = files.entries["echotoss.log"].counters;
  counters.reads_made.reserve(1024);
  counters.trace.reserve(1024);
  files.steps.reserve(1024);
  reset_peak_allocation();
  size_t before = allocated_bytes();
  EXPECT_EQ(load_echo_tags(&reader, &list).code, StatusCode::OK);
  size_t taken = peak_allocated_bytes() - before;
  std::vector<std::string> tags;
  for (const EchoTag& tag : list.tags) tags.emplace_back(tag.text);
  EXPECT_EQ(tags, (Tags{"FIRST", std::string(20, 'x'), "LAST"}));
  EXPECT_LT(taken, 4096u);
}

TEST(EchoTagLog, NextLineKeepsAtMostCapacityLessOne) {
  std::string text = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ\nnext\n";
  MemoryFileSystem files;
  std::unique_ptr<File> log = open_log(&files, text);
  LogReader reader(log.get());
  char line[LINE_BUFFER_SIZE];
  EXPECT_TRUE(reader.next_line(line, sizeof line));
  EXPECT_EQ(std::string(line), "0123456789ABCDEFGHIJKLMNOPQRS");
  EXPECT_TRUE(reader.next_line(line, sizeof line));
  EXPECT_EQ(std::string(line), "next");
  EXPECT_FALSE(reader.next_line(line, sizeof line));
  EXPECT_EQ(std::string(line), "");
  EXPECT_EQ(reader.end(), READ_END_OF_FILE);
}

TEST(EchoTagLog, NextLineTellsHowTheTextEnded) {
  // Lines are read until next_line says the text had ended; then the
  // reader tells how: the end of the file or a Ctrl-Z, or a failed read,
  // which a Ctrl-Z in the bytes before it does not hide.
  const std::string CTRL_Z_TEXT =
      "A\x1A"
      "B\n";
  struct Case {
    const char* name;
    std::string text;
    uint64_t reads_fail_from;
    Tags lines;
    ReadEnd end;
  } cases[] = {
      {"end of file", "A\nB", UINT64_MAX, {"A", "B"}, READ_END_OF_FILE},
      {"Ctrl-Z", CTRL_Z_TEXT, UINT64_MAX, {"A"}, READ_END_OF_FILE},
      {"failed read", "ABCDEF\n", 3, {"ABC"}, READ_FAILED},
      {"Ctrl-Z before a failed read", CTRL_Z_TEXT, 3, {"A"}, READ_FAILED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files;
    std::unique_ptr<File> log = open_log(&files, c.text, c.reads_fail_from);
    LogReader reader(log.get());
    char line[LINE_BUFFER_SIZE];
    Tags lines;
    while (reader.next_line(line, sizeof line)) lines.emplace_back(line);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(reader.end(), c.end);
  }
}

TEST(EchoTagLog, AReadFailureEndsTheLogAsFailed) {
  // The tags before the failing byte are kept; the load fails.
  const std::string log = "ECHO1\nECHO2\nECHO3\n";
  struct Case {
    uint64_t fails_from;
    Tags tags;
  } cases[] = {
      {0, {}},                            // the first byte
      {8, {"ECHO1", "EC"}},               // in the middle of a line
      {17, {"ECHO1", "ECHO2", "ECHO3"}},  // the last byte, the line end
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("reads fail from byte " + std::to_string(c.fails_from));
    Status status;
    EXPECT_EQ(tags_of(log, &status, c.fails_from), c.tags);
    EXPECT_EQ(status.code, StatusCode::READ_FAILED);
    EXPECT_STREQ(status.reason.text, "Input/output error");
  }
}

TEST(TagMatching, ListTagsSelectByTheirFirstTwentyCharacters) {
  const std::string twenty = "ABCDEFGHIJKLMNOPQRST";
  struct Case {
    std::string list_tag;
    std::string area_tag;
    bool match;
  } cases[] = {
      {"ECHO1", "ECHO1", true},
      {"ECHO1", "ECHO10", false},
      {"ECHO10", "ECHO1", false},
      {"echo1", "ECHO1", false},
      {" ECHO1", "ECHO1", false},
      {twenty, twenty, true},
      {twenty, twenty + "UVW", true},
      {twenty, twenty.substr(0, 19), false},
      {twenty.substr(0, 19), twenty, false},
      {"", "", true},
  };
  for (const Case& c : cases) {
    EchoTagList list;
    add_echo_tag(&list, c.list_tag.c_str());
    add_echo_tag(&list, "UNRELATED");
    EXPECT_EQ(list_selects(list, c.area_tag.c_str()), c.match) << c.list_tag << " / " << c.area_tag;
  }
}

TEST(TagMatching, IndexHoldsManyTagsAndDuplicates) {
  EchoTagList list;
  for (int i = 0; i < 5000; ++i) add_echo_tag(&list, ("AREA." + std::to_string(i % 4000)).c_str());
  EXPECT_EQ(list.tags.size(), 5000u);
  for (int i = 0; i < 4000; ++i) {
    EXPECT_TRUE(list_selects(list, ("AREA." + std::to_string(i)).c_str())) << i;
  }
  EXPECT_FALSE(list_selects(list, "AREA.4000"));
  EXPECT_FALSE(list_selects(list, "AREA."));
  EXPECT_FALSE(list_selects(EchoTagList{}, "AREA.1"));
}

TEST(TagMatching, EveryListLengthAnswersForTagsItLacks) {
  // However full the index is, a lookup of an absent tag ends.
  EchoTagList list;
  for (int n = 1; n <= 200; ++n) {
    add_echo_tag(&list, ("T" + std::to_string(n)).c_str());
    EXPECT_TRUE(list_selects(list, ("T" + std::to_string(n)).c_str())) << n;
    EXPECT_TRUE(list_selects(list, "T1")) << n;
    EXPECT_FALSE(list_selects(list, "ABSENT")) << n;
  }
}

TEST(TagMatching, ALongerListedTagIsNotTheTagItBeginsWith) {
  // Each list holds 62 tags that begin with one tag and not that tag, so
  // that its lookup meets some of them on its way through the index.
  const std::string suffixes = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  for (int n = 0; n < 16; ++n) {
    const std::string tag = "AREA." + std::to_string(n);
    SCOPED_TRACE(tag);
    EchoTagList list;
    for (char suffix : suffixes) add_echo_tag(&list, (tag + suffix).c_str());
    EXPECT_EQ(find_echo_tag(list, tag.c_str()), -1);
    EXPECT_EQ(find_echo_tag(list, (tag + "Z").c_str()), 51);
  }
}

TEST(TagVerdicts, EveryLetterIsFoldedForTheCaseHint) {
  // Log tags in small letters; the areas' tags, in capitals, differ from
  // them only in case, the first and the last letters of the alphabet
  // among them.
  const char* const small[] = {"abcdefghijklm", "nopqrstuvwxyz", "a-z_09"};
  const char* const capital[] = {"ABCDEFGHIJKLM", "NOPQRSTUVWXYZ", "A-Z_09"};
  EchoTagList list;
  for (const char* tag : small) add_echo_tag(&list, tag);
  LeftAlone notes;
  start_left_alone(&notes, list);
  for (const char* tag : capital) {
    note_area(&notes, list, Area{tag, "msg/base", BASE_TYPE_SQUISH, 4}, false, false);
  }
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(small[i]);
    TagVerdict verdict = tag_verdict(notes, list, i);
    EXPECT_EQ(verdict.outcome, TAG_CASE_DIFFERS);
    EXPECT_STREQ(verdict.other_tag, capital[i]);
  }
}

}  // namespace velorund
