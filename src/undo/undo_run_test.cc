// The undo file over a run: the path it records for each base, which is
// where --undo puts the fields back.
#include "undo/undo_run.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "testing/memory_file.h"
#include "undo/undo_reader.h"

namespace velorund {
namespace {

struct PathCase {
  const char* directory;  // the run's current directory
  const char* data_file;  // as the run opens it
  const char* recorded;
};

// Each case prints as its data file in a failure.
void PrintTo(const PathCase& c, std::ostream* out) { *out << c.directory << " " << c.data_file; }

class UndoRunPath : public testing::TestWithParam<PathCase> {};

TEST_P(UndoRunPath, IsTheDataFilesFullPath) {
  const PathCase& c = GetParam();
  MemoryFileSystem files;
  files.directory = c.directory;
  RunUndo undo;
  FailureReason reason = {};
  ASSERT_TRUE(create_undo_file(&files, "run.undo", "velorund 0.8.0", &undo, &reason));
  undo_base_started(&undo, c.data_file);
  MemoryEntry base;
  MemoryFile base_file(&base);
  TextDateRewrite rewrite = {1, 3920, {}, {}};
  std::memcpy(rewrite.old_text, "16 Dec 126 08:30:04", 20);
  std::memcpy(rewrite.new_text, "16 Dec 26  08:30:04", 20);
  ASSERT_TRUE(undo_journal(&undo)->record(&base_file, &rewrite, 1, &reason));
  undo_base_walked(&undo, WalkResult{});
  ASSERT_EQ(close_undo_file(&undo).end, RUN_UNDO_COMPLETE);

  MemoryFile file(&files.entries.at("run.undo"));
  UndoCheck check = check_undo_file(&file);
  ASSERT_EQ(check.end, UNDO_FILE_GOOD);
  UndoRecordReader records(&file, check.committed_lines);
  UndoBase recorded;
  ASSERT_EQ(records.next_base(&recorded), UNDO_NEXT_ONE);
  EXPECT_EQ(recorded.path, c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, UndoRunPath,
    testing::Values(PathCase{"/bbs", "msg/echo.sqd", "/bbs/msg/echo.sqd"},
                    PathCase{"/", "msg/echo.sqd", "/msg/echo.sqd"},
                    PathCase{"/bbs", "/other/echo.sqd", "/other/echo.sqd"},
                    PathCase{"C:\\BBS", "MSG\\ECHO.SQD", "C:\\BBS\\MSG\\ECHO.SQD"},
                    PathCase{"C:\\", "ECHO.SQD", "C:\\ECHO.SQD"},
                    PathCase{"C:\\BBS", "\\MSG\\ECHO.SQD", "\\MSG\\ECHO.SQD"},
                    PathCase{"C:\\BBS", "d:MSG\\ECHO.SQD", "d:MSG\\ECHO.SQD"},
                    PathCase{"C:\\BBS", "D:\\MSG\\ECHO.SQD", "D:\\MSG\\ECHO.SQD"}));

}  // namespace
}  // namespace velorund
