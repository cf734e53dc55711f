// Runs with -k (--keep-agreeing) in process: text dates that name the
// packed moment in another way are neither listed nor written, and the
// summary counts them; without -k every text that is not the made one is
// rewritten, as always.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/report_capture.h"

namespace velorund {

namespace {

// One area, ECHO1, whose base holds, in file order, Local messages written
// on Sunday 4 Sep 2022 at 08:00:52 whose text dates are: the made text; odd
// seconds; the weekday form; a three-digit year; a wrong weekday; and a
// message that is not Local with a three-digit year.
MemoryFileSystem board() {
  const uint32_t written = pack_date(2022, 9, 4, 8, 0, 52);
  const char* const texts[] = {"04 Sep 22  08:00:52", "04 Sep 22  08:00:53", "Sun  4 Sep 22 08:00",
                               "04 Sep 122 08:00:52", "Mon  4 Sep 22 08:00", "04 Sep 122 08:00:52"};
  std::vector<MessageSpec> messages;
  for (const char* text : texts) messages.push_back({LOCAL, written, text_field(text), 40});
  messages.back().attributes = 0;
  MemoryFileSystem files;
  files.add("echotoss.log", Bytes{'E', 'C', 'H', 'O', '1', '\n'});
  files.add("MAREA.DAT", make_area_file({make_area_record({"ECHO1", "msg/one"})}));
  files.add("msg/one.sqd", build_squish_base(messages).bytes);
  return files;
}

// Frames of board()'s base: 256 + 306 * place.
const char* const WRONG_ONES =
    "  message 4 (frame at 1174): \"04 Sep 122 08:00:52\" -> \"04 Sep 22  08:00:52\"\n"
    "  message 5 (frame at 1480): \"Mon  4 Sep 22 08:00\" -> \"04 Sep 22  08:00:52\"\n";

}  // namespace

TEST(KeepAgreeing, ListsAndRewritesOnlyTheWrongOnes) {
  const std::string area = "Echotag: ECHO1\nProcessing msg/one.sqd...\n";
  struct Case {
    std::vector<std::string> args;
    std::string out;      // after the banner and the dry run's line
    std::string written;  // the places of the text dates changed
  } cases[] = {
      {{"velorund", "-k", "-n", "-l", "-v", "echotoss.log"},
       area + WRONG_ONES + "2 messages to update\n\n" +
           "1 area selected, 2 messages to update, 0 bases failed, 0 damaged, 2 kept as "
           "agreeing\n",
       ""},
      {{"velorund", "--keep-agreeing", "-lv", "echotoss.log"},
       area + WRONG_ONES + "2 messages updated\n\n" +
           "1 area selected, 2 messages updated, 0 bases failed, 0 damaged, 2 kept as "
           "agreeing\n",
       "45"},
      // Without -k the two that agree are rewritten too, and nothing is
      // said of keeping.
      {{"velorund", "-lv", "echotoss.log"},
       area + "  message 2 (frame at 562): \"04 Sep 22  08:00:53\" -> \"04 Sep 22  08:00:52\"\n" +
           "  message 3 (frame at 868): \"Sun  4 Sep 22 08:00\" -> \"04 Sep 22  08:00:52\"\n" +
           WRONG_ONES + "4 messages updated\n\n" +
           "1 area selected, 4 messages updated, 0 bases failed, 0 damaged\n",
       "2345"},
      // Quiet and in a group: nothing to say.
      {{"velorund", "-qk", "echotoss.log"}, "", "45"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(shown_args(c.args));
    MemoryFileSystem files = board();
    const Bytes before = files.entries["msg/one.sqd"].disk;
    InProcessRun run = run_in_process(&files, c.args);
    std::string out = run.out;
    size_t start = out.find("Echotag:");
    EXPECT_EQ(start == std::string::npos ? "" : out.substr(start), c.out);
    EXPECT_EQ(run.status, 0);
    const Bytes& after = files.entries["msg/one.sqd"].disk;
    std::string changed;
    for (int place = 1; place <= 6; ++place) {
      uint32_t frame = 256 + 306 * (place - 1);
      if (text_date_at(after, frame) == text_date_at(before, frame)) continue;
      changed += std::to_string(place);
      EXPECT_EQ(text_date_at(after, frame), std::string("04 Sep 22  08:00:52") + '\0');
    }
    EXPECT_EQ(changed, c.written);
  }
}

}  // namespace velorund
