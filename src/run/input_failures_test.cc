// Failures of the run's own files once they are open: MAREA.DAT whose read
// or seek fails in mid-scan, a log whose read fails after the open
// succeeded, and a base that exists but cannot be opened for writing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "run/areas.h"
#include "run/echo_tags.h"
#include "testing/builders.h"
#include "testing/failing_stream.h"
#include "testing/memory_file.h"
#include "testing/program_test.h"
#include "testing/temp_stream.h"

namespace velorund {

namespace fs = std::filesystem;

namespace {

const char* const NO_FAILING_STREAMS =
    "no way to make a stdio stream fail mid-read on this platform (glibc's fopencookie)";

std::string as_text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// True when reading the file at `name` fails right away although it opens:
// /proc/self/mem on Linux, whose first page is never mapped.
bool read_fails_after_open(const char* name) {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  char byte = 0;
  bool failed = std::fread(&byte, 1, 1, file) != 1 && std::ferror(file) != 0;
  std::fclose(file);
  return failed;
}

}  // namespace

TEST(ScanAreas, AReadOrSeekFailureInMidScanEndsTheScanAsFailed) {
  // Three listed Squish areas; the second record has extra entries to skip.
  const Bytes first = make_area_record({"ECHO1", "one"});
  const Bytes second = make_area_record({"ECHO2", "two", 2, 3});
  const Bytes file = make_area_file({first, second, make_area_record({"ECHO3", "three"})});
  const size_t second_at = AREA_FILE_PREFIX_SIZE + first.size();
  struct Case {
    const char* name;
    size_t read_fails_at;
    size_t seeks_fail_after;
  } cases[] = {
      {"read fails where the second record starts", second_at, std::string::npos},
      {"read fails inside the second fixed part", second_at + 30, std::string::npos},
      {"read fails inside the second string block", second_at + 66 + 24 + 3, std::string::npos},
      {"seek over the extra entries fails", std::string::npos, AREA_FILE_PREFIX_SIZE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FailingStream input;
    input.bytes = as_text(file);
    input.read_fails_at = c.read_fails_at;
    input.seeks_fail_after = c.seeks_fail_after;
    std::FILE* stream = open_failing_stream(&input);
    if (stream == nullptr) GTEST_SKIP() << NO_FAILING_STREAMS;
    ASSERT_EQ(std::fseek(stream, AREA_FILE_PREFIX_SIZE, SEEK_SET), 0);
    EchoTagList list;
    for (const char* tag : {"ECHO1", "ECHO2", "ECHO3"}) add_echo_tag(&list, tag);
    RecordingFiles files(OPEN_NONE);
    TempStream out;
    ScanResult result = scan_areas(stream, list, &files, out.get());
    std::fclose(stream);
    EXPECT_EQ(result.end, SCAN_READ_FAILED);
    EXPECT_EQ(result.sum, -1);
    EXPECT_EQ(files.names, std::vector<std::string>{"one.sqd"});
    EXPECT_EQ(out.text(), "Echotag: ECHO1\nProcessing one.sqd... could not open\n\n");
  }
}

TEST(EchoTagLog, AReadErrorInMidLogEndsTheLogAsFailed) {
  for (size_t fails_at : {size_t{6}, size_t{8}, size_t{12}}) {
    SCOPED_TRACE("read fails at byte " + std::to_string(fails_at));
    FailingStream input;
    input.bytes = "ECHO1\nECHO2\nECHO3\n";
    input.read_fails_at = fails_at;
    std::FILE* file = open_failing_stream(&input);
    if (file == nullptr) GTEST_SKIP() << NO_FAILING_STREAMS;
    auto stream = std::make_unique<LogStream>();
    open_log_stream(stream.get(), file);
    EchoTagList list;
    EXPECT_EQ(load_echo_tags(stream.get(), &list), -1);
    EXPECT_TRUE(stream->at_end);
    ASSERT_FALSE(list.tags.empty());
    EXPECT_STREQ(list.tags[0].text, "ECHO1");
    std::fclose(file);
  }
}

class InputFailures : public ProgramTest {};

TEST_F(InputFailures, ALogThatFailsToReadEndsTheRun) {
  const char* const log = "/proc/self/mem";
  if (!read_fails_after_open(log)) GTEST_SKIP() << "no file here opens and then fails to read";
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "echo1"})}));
  ProgramRun result = run_velorund(log);
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not open /proc/self/mem\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(InputFailures, AnAreaFileThatFailsToReadIsOneMoreFailure) {
  const char* const target = "/proc/self/mem";
  if (!read_fails_after_open(target)) {
    GTEST_SKIP() << "no file here opens and then fails to read";
  }
  std::error_code error;
  fs::create_symlink(target, path("marea.dat"), error);
  if (error) GTEST_SKIP() << "cannot make a symbolic link here: " << error.message();
  write("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n'});
  ProgramRun result = run_velorund("echotoss.log");
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) + "Could not read MAREA.DAT\n");
  EXPECT_EQ(result.status, 255);
}

TEST_F(InputFailures, ABaseThatCannotBeOpenedForWritingIsNotOpened) {
  BuiltBase base = build_squish_base(
      {MessageSpec{LOCAL, pack_date(2026, 12, 16, 8, 30, 4), text_field("stale"), 100}});
  write("echo1.sqd", base.bytes);
  write("marea.dat", make_area_file({make_area_record({"ECHO1", "echo1"})}));
  write("echotoss.log", {'E', 'C', 'H', 'O', '1', '\n'});
  // Read-only for everyone (on Windows: the read-only attribute).
  fs::permissions(path("echo1.sqd"),
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  std::FILE* probe = std::fopen(path("echo1.sqd").c_str(), "r+b");
  if (probe != nullptr) {
    std::fclose(probe);
    fs::permissions(path("echo1.sqd"), fs::perms::owner_write, fs::perm_options::add);
    GTEST_SKIP() << "running as a user who may write read-only files (root, say); run the "
                    "suite as another user to test this";
  }
  ProgramRun result = run_velorund("echotoss.log");
  fs::permissions(path("echo1.sqd"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(result.out, std::string(EXPECTED_BANNER) +
                            "Echotag: ECHO1\nProcessing echo1.sqd... could not open\n\n");
  EXPECT_EQ(result.status, 255);
  EXPECT_EQ(read_file(path("echo1.sqd")), base.bytes);
}

}  // namespace velorund
