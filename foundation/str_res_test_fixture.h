// str_res_test_fixture.h
//
// For the language tests: a temporary language folder, the program named "quorvin", and
// language files written there byte for byte. Restores the language state at the end.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "foundation/str_res.h"
#include "platform/os/paths.h"

class LanguageFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "strres-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern + "/";
    platform::os::SetProgramFileForTesting("/opt/quorvin/quorvin");
    StrRes::LangDir = dir_;
    StrRes::SetCurLangForTesting("en");
  }
  void TearDown() override {
    StrRes::SetCurLangForTesting("en");
    StrRes::LangDir.clear();
    platform::os::SetProgramFileForTesting("");
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  // Writes <dir>quorvin.l<code> with exactly these bytes.
  void WriteLanguage(const std::string& code, const std::string& bytes) {
    std::ofstream out(dir_ + "quorvin.l" + code, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  std::string dir_;
};
