// Built against the installed GoogleTest when a build with VELORUND_GTEST
// set to auto is configured (cmake/googletest.cmake): it links only where
// that GoogleTest was built for this build's standard library, since
// std::string crosses the library's interface here.
#include <gtest/gtest.h>

#include <string>

TEST(GTestCheck, Strings) { EXPECT_EQ(std::string("velorund"), std::string("velorund")); }
