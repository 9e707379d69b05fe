// A fresh temporary directory that is the current directory for one test,
// with the connection table emptied and the system calls restored afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "files/connection.h"
#include "files/file_system_posix.h"
#include "test_window.h"

namespace norvi::testing {

class scratch_directory : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = std::filesystem::current_path();
    char pattern[] = "/tmp/norvi-files-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    std::filesystem::current_path(directory_);
    reset_test_window();
  }

  void TearDown() override {
    files::restore_posix_file_calls();
    reset_test_window();
    files::close_all_files();
    files::forget_closed_files();
    std::filesystem::current_path(home_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  static std::string content_of(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  static void write_content(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  std::filesystem::path home_;
  std::filesystem::path directory_;
};

}  // namespace norvi::testing
