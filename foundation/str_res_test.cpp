// Language files: names, reading rules, escapes, the message-text cache, the text code page.
#include "foundation/str_res.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/str_res_test_fixture.h"
#include "platform/os/code_page.h"

namespace {

// "错误" and "简体中文" in code page 936.
const std::string kGbkError = "\xB4\xED\xCE\xF3";
const std::string kGbkSimplified = "\xBC\xF2\xCC\xE5\xD6\xD0\xCE\xC4";

TEST(StrResUnescape, Rules) {
  struct Case {
    const char* stored;
    const char* read;
  };
  const Case cases[] = {
      {"a$$nb", "a$\r\nb"}, {"x$$ty", "x\ty"}, {"50$c60", "50=60"},
      {"$B$N$C", "$B$N$C"}, {"a$bb", "a b"},   {"line1$nline2", "line1\r\nline2"},
      {"$$b", "$ "},        {"$$$$", "$$"},    {"cost 5$", "cost 5$"},
      {"$$c", "$="},        {"$t$b", "\t "},   {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    EXPECT_EQ(StrRes::Unescape(c.stored), c.read);
  }
}

using StrResFile = LanguageFolder;

TEST_F(StrResFile, NameComesFromTheProgram) {
  EXPECT_EQ(StrRes::LanguageFileName(), dir_ + "quorvin.len");
  StrRes::SetCurLangForTesting("cn");
  EXPECT_EQ(StrRes::LanguageFileName(), dir_ + "quorvin.lcn");
  EXPECT_EQ(StrRes::ModuleFileName(), "/opt/quorvin/quorvin");
}

TEST_F(StrResFile, ReadingRules) {
  WriteLanguage("en", "[StrRes]\r\nIDS_ERROR=Error \r\nIDS_Q = \"quoted\" \r\nIDS_LONG=" +
                          std::string(3000, 'x') +
                          "\r\n[Form_frmMain]\r\nCaption=Camera$bWizard\r\n");
  EXPECT_EQ(StrRes::GetString("IDS_ERROR"), "Error");
  EXPECT_EQ(StrRes::GetString("ids_q"), "quoted");
  EXPECT_EQ(StrRes::GetString("IDS_LONG"), std::string(2047, 'x'));
  EXPECT_EQ(StrRes::GetString("IDS_MISSING"), "");
  EXPECT_EQ(StrRes::GetString(""), "");
  EXPECT_EQ(StrRes::ReadLangString("form_frmmain", "caption"), "Camera Wizard");
  EXPECT_EQ(StrRes::ReadLangString("", "Caption"), "");
  EXPECT_EQ(StrRes::ReadLangString("Form_frmMain", ""), "");
}

TEST_F(StrResFile, CacheSharesOneEntryAcrossCaseAndRereadsEmptyTexts) {
  WriteLanguage("en", "[StrRes]\r\nIDS_ERROR=Error\r\nIDS_EMPTY=\r\n");
  EXPECT_EQ(StrRes::GetString("ids_error"), "Error");
  EXPECT_EQ(StrRes::GetString("IDS_EMPTY"), "");
  // The file changes behind the cache: cached texts stay, empty ones are read again.
  WriteLanguage("en", "[StrRes]\r\nIDS_ERROR=Changed\r\nIDS_EMPTY=Filled\r\n");
  EXPECT_EQ(StrRes::GetString("IDS_ERROR"), "Error");
  EXPECT_EQ(StrRes::GetString("IDS_EMPTY"), "Filled");
}

TEST_F(StrResFile, SetLanguageFallsBackToEnglishAndEmptiesTheCache) {
  WriteLanguage("en", "[StrRes]\r\nIDS_ERROR=Error\r\n");
  WriteLanguage("cn", "[Global]\r\nName_cn=" + kGbkSimplified +
                          "\r\n[StrRes]\r\nIDS_ERROR=" + kGbkError + "\r\n");
  EXPECT_EQ(StrRes::GetString("IDS_ERROR"), "Error");
  StrRes::SetLanguage("de");
  EXPECT_EQ(StrRes::CurLang, "en");
  StrRes::SetLanguage("cn");
  EXPECT_EQ(StrRes::CurLang, "cn");
  EXPECT_EQ(StrRes::GetString("IDS_ERROR"), kGbkError);  // bytes as stored, not converted
  EXPECT_EQ(StrRes::ReadLangString("Global", "Name_cn"), kGbkSimplified);
  EXPECT_EQ(platform::os::TextCodePage(), 936);
}

// A CD made for another system spells the file in other case; it is found all the same, and
// an exact name wins over one in other case.
TEST_F(StrResFile, FileNameInOtherCaseIsFound) {
  std::ofstream(dir_ + "QUORVIN.LB5", std::ios::binary) << "[StrRes]\r\nIDS_ERROR=b5\r\n";
  StrRes::SetLanguage("b5");
  EXPECT_EQ(StrRes::CurLang, "b5");
  EXPECT_EQ(StrRes::LanguageFileName(), dir_ + "QUORVIN.LB5");
  EXPECT_EQ(StrRes::GetString("IDS_ERROR"), "b5");
  WriteLanguage("b5", "[StrRes]\r\nIDS_ERROR=exact\r\n");
  StrRes::SetLanguage("b5");
  EXPECT_EQ(StrRes::GetString("IDS_ERROR"), "exact");
  StrRes::SetLanguage("pl");  // no file in any case
  EXPECT_EQ(StrRes::CurLang, "en");
}

// Readers on worker threads while the main thread switches languages: every text is of one of
// the two languages, and right after a switch no reader can put the old language back.
TEST_F(StrResFile, ReadersRacingSetLanguage) {
  WriteLanguage("en", "[StrRes]\r\nIDS_X=english\r\n");
  WriteLanguage("cn", "[StrRes]\r\nIDS_X=" + kGbkError + "\r\n");
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&, t] {
      while (!stop) {
        std::string s = StrRes::GetString(t % 2 ? "IDS_X" : "ids_x");
        if (s != "english" && s != kGbkError) ++bad;
      }
    });
  }
  int stale = 0;
  for (int i = 0; i < 300; ++i) {
    bool cn = i % 2 == 0;
    StrRes::SetLanguage(cn ? "cn" : "en");
    for (int k = 0; k < 3; ++k) {
      if (StrRes::GetString("IDS_X") != (cn ? kGbkError : "english")) ++stale;
    }
  }
  stop = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(stale, 0);
}

}  // namespace
