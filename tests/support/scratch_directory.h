// A fresh directory under /tmp for files a test writes. It must be empty again at the end: the
// fixture removes its `path` file and then the directory, and fails when anything else is left.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace quorvex {

class ScratchDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quorvex-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
    path = directory + "/run.json";
  }
  void TearDown() override {
    std::remove(path.c_str());
    EXPECT_EQ(rmdir(directory.c_str()), 0) << "a file was left behind in " << directory;
  }
  std::string directory;
  std::string path;  // a file name inside directory, removed at the end if it was written
};

}  // namespace quorvex
