// A report that cannot be written: the run still does all its work, then
// says so on standard error, with the error of the write that failed, and
// counts one more failure. Streams whose writes fail: an output stream on
// a descriptor open for reading only (everywhere) and /dev/full (where it
// exists); in process through an in-memory file system, and once end to
// end.
#include <fcntl.h>
#include <gtest/gtest.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "run/run.h"
#include "testing/builders.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

const char* const CANNOT_WRITE = "velorund: cannot write the report: ";
const std::string FRESH_FIELD = std::string("16 Dec 26  23:59:58") + std::string(1, '\0');

// /dev/full, where every write fails with "no space left": Linux, the BSDs.
bool have_dev_full() {
  std::error_code error;
  return fs::exists("/dev/full", error) && !fs::is_regular_file("/dev/full", error);
}

// Where a report goes.
enum ReportStream {
  WRITABLE,   // a file in the scratch directory
  READ_ONLY,  // an output stream on a descriptor open for reading only:
              // the system refuses every write
  FULL,       // /dev/full
};

// What the C library calls the error of a write to a descriptor open for
// reading only (EBADF).
const char* const BAD_DESCRIPTOR = "Bad file descriptor";

// A stream opened for writing on the file `path`, whose descriptor is then
// replaced by one open for reading only; null if that could not be done.
std::FILE* stream_refusing_writes(const std::string& path) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return nullptr;
#ifdef _WIN32
  int read_only = _open(path.c_str(), _O_RDONLY | _O_BINARY);
  bool replaced = read_only >= 0 && _dup2(read_only, _fileno(out)) == 0;
  if (read_only >= 0) _close(read_only);
#else
  int read_only = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  bool replaced = read_only >= 0 && dup2(read_only, fileno(out)) >= 0;
  if (read_only >= 0) close(read_only);
#endif
  if (!replaced) {
    std::fclose(out);
    return nullptr;
  }
  return out;
}

// One stale base for ECHO1, repaired by every run, and `missing` more
// listed areas whose bases do not exist.
MemoryFileSystem inputs(int missing) {
  MemoryFileSystem files;
  BuiltBase base = build_squish_base(
      {MessageSpec{LOCAL, WRITTEN_BEFORE_MIDNIGHT, text_field("16 Dec 126 23:59:58"), 100}});
  files.add("echo1.sqd", base.bytes);
  std::vector<Bytes> records = {make_area_record({"ECHO1", "echo1"})};
  std::string log = "ECHO1\n";
  for (int i = 0; i < missing; ++i) {
    std::string tag = "MISSING" + std::to_string(i);
    records.push_back(make_area_record({tag, "missing" + std::to_string(i)}));
    log += tag + "\n";
  }
  files.add("marea.dat", make_area_file(records));
  files.add("echotoss.log", Bytes(log.begin(), log.end()));
  return files;
}

// One run whose report goes to a stream of some kind.
struct Case {
  const char* name;
  ReportStream stream;
  const char* option;  // --help, --version, or null for a run on the log
  int missing;         // listed areas without a base
  int status;          // returned, the lost report included
  const char* reason;  // the system's text, for a report that was lost
};

class LostReport : public ProgramTest {
 protected:
  // Runs `c` in process and checks its status, what it said on the error
  // stream and that it did all its work.
  void check(const Case& c) {
    SCOPED_TRACE(c.name);
    MemoryFileSystem files = inputs(c.missing);
    std::FILE* out = nullptr;
    if (c.stream == WRITABLE) out = std::fopen(path("report.txt").c_str(), "wb");
    if (c.stream == READ_ONLY) out = stream_refusing_writes(path("readonly.txt"));
    if (c.stream == FULL) out = std::fopen("/dev/full", "w");
    ASSERT_NE(out, nullptr);
    std::string program = "velorund";
    std::string argument = c.option != nullptr ? c.option : "echotoss.log";
    char* argv[] = {program.data(), argument.data(), nullptr};
    TempStream errors;
    EXPECT_EQ(run_with_report(2, argv, &files, out, errors.get()), c.status);
    std::string said = errors.text();
    EXPECT_EQ(said, c.reason == nullptr ? "" : std::string(CANNOT_WRITE) + c.reason + "\n");
    // The run did all its work, whatever became of its report.
    if (c.option == nullptr) {
      EXPECT_EQ(text_date_at(files.entries["echo1.sqd"].disk, 256), FRESH_FIELD);
    }
  }
};

}  // namespace

TEST_F(LostReport, AReportThatCannotBeWrittenIsOneMoreFailure) {
  const Case cases[] = {
      {"written", WRITABLE, nullptr, 0, 0, nullptr},
      {"written, one base missing", WRITABLE, nullptr, 1, -1, nullptr},
      {"read-only descriptor", READ_ONLY, nullptr, 0, -1, BAD_DESCRIPTOR},
      {"read-only descriptor, one base missing", READ_ONLY, nullptr, 1, -2, BAD_DESCRIPTOR},
      {"read-only descriptor, 253 bases missing", READ_ONLY, nullptr, 253, -254, BAD_DESCRIPTOR},
      {"read-only descriptor, 254 bases missing", READ_ONLY, nullptr, 254, -255, BAD_DESCRIPTOR},
      {"read-only descriptor, 255 bases missing", READ_ONLY, nullptr, 255, -255, BAD_DESCRIPTOR},
      {"--help to a read-only descriptor", READ_ONLY, "--help", 0, -1, BAD_DESCRIPTOR},
      {"--version to a read-only descriptor", READ_ONLY, "--version", 0, -1, BAD_DESCRIPTOR},
  };
  for (const Case& c : cases) check(c);
  // The report written is the run's own.
  Bytes written = read_file(path("report.txt"));
  EXPECT_EQ(std::string(written.begin(), written.end()),
            std::string(EXPECTED_BANNER) +
                "Echotag: ECHO1\n"
                "Processing echo1.sqd... 1 messages updated\n"
                "\n"
                "Echotag: MISSING0\n"
                "Processing missing0.sqd... could not open\n"
                "\n");
}

TEST_F(LostReport, AReportToAFullDeviceIsOneMoreFailure) {
  if (!have_dev_full()) GTEST_SKIP() << "no /dev/full on this system";
  // A short report fails at the final flush; a long one already while the
  // run writes it, and again at the flush.
  const Case cases[] = {
      {"full device, short report", FULL, nullptr, 0, -1, "No space left on device"},
      {"full device, long report", FULL, nullptr, 100, -101, "No space left on device"},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(LostReport, EndToEndAReportToAFullDeviceExitsWith255) {
  if (!have_dev_full()) GTEST_SKIP() << "no /dev/full on this system";
  struct Case {
    bool missing;
    int exit_status;
  } cases[] = {{false, 255}, {true, 254}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing ? "one base missing" : "every base there");
    BuiltBase base = build_squish_base(
        {MessageSpec{LOCAL, WRITTEN_BEFORE_MIDNIGHT, text_field("16 Dec 126 23:59:58"), 100}});
    write("echo1.sqd", base.bytes);
    write("marea.dat", make_area_file({make_area_record({"ECHO1", "echo1"}),
                                       make_area_record({"ECHO2", "missing"})}));
    ASSERT_TRUE(write_text(path("echotoss.log"), c.missing ? "ECHO1\nECHO2\n" : "ECHO1\n"));
    ProcessResult run = run_built_program_into({"echotoss.log"}, "/dev/full", path("errors.txt"));
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exit_code, c.exit_status);
    Bytes errors = read_file(path("errors.txt"));
    EXPECT_EQ(std::string(errors.begin(), errors.end()),
              "velorund: cannot write the report: No space left on device\n");
    EXPECT_EQ(text_date_at(read_file(path("echo1.sqd")), base.frames[0]), FRESH_FIELD);
  }
}

}  // namespace velorund
