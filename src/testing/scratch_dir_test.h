// A GoogleTest fixture with a scratch directory of its own, made before
// each test and removed after it. Its name carries a random number, so
// runs of the suite side by side do not meet.
#ifndef VELORUND_TESTING_SCRATCH_DIR_TEST_H_
#define VELORUND_TESTING_SCRATCH_DIR_TEST_H_

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace velorund {

class ScratchDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("velorund-" + std::string(test->test_suite_name()) + "-" +
            std::to_string(std::random_device{}()) + "-" + test->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The path of `name` inside the scratch directory.
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

}  // namespace velorund

#endif  // VELORUND_TESTING_SCRATCH_DIR_TEST_H_
