// The four language files the store carries: complete in every language, each in its code page
// and nothing lost on the way to the screen, and holding every message key the wizard asks for.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "foundation/str_res.h"
#include "platform/os/code_page.h"
#include "platform/os/ini_file.h"
#include "wizard/shell/lang_store.h"

namespace {

namespace fs = std::filesystem;

struct Language {
  const char* code;
  int code_page;
};
const Language kLanguages[] = {{"en", 20127}, {"cn", 936}, {"b5", 950}, {"pl", 1250}};

platform::os::IniFile Load(std::string_view code) {
  platform::os::IniFile ini;
  for (const TLangStoreItem& item : LangStoreItems()) {
    if (code == item.Name) ini.SetText(item.Data);
  }
  return ini;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TEST(LanguageFiles, StoreHoldsTheFourLanguagesInOrder) {
  std::vector<std::string> names;
  for (const TLangStoreItem& item : LangStoreItems()) names.push_back(item.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"b5", "cn", "en", "pl"}));
}

// Windows line ends, no byte-order mark, and each file survives the trip to UTF-8 and back
// unchanged: no byte that its code page cannot show.
TEST(LanguageFiles, EncodedInTheirCodePages) {
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.code);
    std::string_view data;
    for (const TLangStoreItem& item : LangStoreItems()) {
      if (std::string_view(item.Name) == lang.code) data = item.Data;
    }
    ASSERT_FALSE(data.empty());
    EXPECT_NE(data.substr(0, 3), "\xEF\xBB\xBF");
    for (size_t i = 0; i < data.size(); ++i) {
      if (data[i] == '\n') {
        ASSERT_TRUE(i > 0 && data[i - 1] == '\r') << "bare LF at " << i;
      }
    }
    const std::string utf8 = platform::os::CodePageToUtf8(data, lang.code_page);
    EXPECT_EQ(utf8.find("\xEF\xBF\xBD"), std::string::npos);
    EXPECT_EQ(platform::os::Utf8ToCodePage(utf8, lang.code_page), data);
  }
}

// Every key of the English file has a text in the other three, a translated one unless the
// key is listed here (symbols, numbers, names and terms that read the same).
TEST(LanguageFiles, EveryEnglishKeyIsTranslated) {
  const std::set<std::string> same_everywhere = {
      "GLOBAL/NAME_EN", "GLOBAL/NAME_PL", "GLOBAL/ORDER", "FORM_FRMESY_DEVLIST/LISTVIEW1.COLUMNS0.CAPTION"};
  // Polish keeps the ASCII arrows of the short twin buttons, and a few words it shares.
  const std::set<std::string> arrows = {"BTNJPRE.CAPTION", "BTNJNEXT.CAPTION"};
  const std::set<std::string> same_in_polish = {
      "FORM_FRMSEL_MODE/TEBUTTON1.CAPTION",   "FORM_FRMSEL_MODE/BTNEASY.CAPTION",
      "FORM_FRMESY_DEVLIST/LISTVIEW1.COLUMNS4.CAPTION", "FORM_FRMESY_SETDDNS/BTNOK.CAPTION",
      "FORM_FRMAUTHINPUT/BTNOK.CAPTION",     "FORM_FRMPORTFORWARD/BITBTN1.CAPTION",
      "FORM_FRMESY_PORTFORWARD/LABEL2.CAPTION"};
  const platform::os::IniFile en = Load("en");
  ASSERT_FALSE(en.ReadSections().empty());
  for (const char* code : {"cn", "b5", "pl"}) {
    SCOPED_TRACE(code);
    const platform::os::IniFile other = Load(code);
    for (const std::string& section : en.ReadSections()) {
      for (const std::string& key : en.ReadSection(section)) {
        const std::string english = en.ReadString(section, key, "");
        const std::string text = other.ReadString(section, key, "");
        EXPECT_FALSE(text.empty()) << section << "/" << key;
        const std::string id = Upper(section + "/" + key);
        const bool may_match = same_everywhere.count(id) ||
                               (std::string(code) == "pl" && (same_in_polish.count(id) || arrows.count(Upper(key))));
        if (!may_match) {
          EXPECT_NE(text, english) << section << "/" << key;
        }
      }
    }
  }
}

// The upgrade dialog's file filter has a name in each language and keeps the pattern, which the
// dialog turns into package files' for the cameras that take them.
TEST(LanguageFiles, UpgradeFilterNamedInEachLanguage) {
  for (const Language& lang : kLanguages) {
    SCOPED_TRACE(lang.code);
    const std::string filter =
        Load(lang.code).ReadString("Form_frmUpgradeSoft", "OpenDialog1.Filter", "");
    const size_t bar = filter.find('|');
    ASSERT_NE(bar, std::string::npos) << filter;
    EXPECT_GT(bar, 0u);
    EXPECT_EQ(filter.substr(bar), "|*.bin");
  }
}

// Every message key a wizard source asks for by name has an English text. Keys the server of
// the DDNS check answers with are not message texts of the files.
TEST(LanguageFiles, EveryMessageKeyOfTheSourcesIsInEnglish) {
  const char* src = std::getenv("ZV_SOURCE_DIR");
  ASSERT_NE(src, nullptr);
  const std::set<std::string> not_in_files = {"IDS_SERVER_NOID", "IDS_SERVER_OFFLINE",
                                              "IDS_SERVER_NOAUTH"};
  const platform::os::IniFile en = Load("en");
  std::set<std::string> english;
  for (const std::string& key : en.ReadSection("StrRes")) english.insert(Upper(key));

  const std::regex literal("\"(IDS_[A-Za-z0-9_]+)\"");
  size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(std::string(src) + "/wizard")) {
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || path.find("testdata") != std::string::npos) continue;
    if (name.ends_with("_test.cpp") || name.ends_with("_test_util.h")) continue;
    if (!name.ends_with(".cpp") && !name.ends_with(".h")) continue;
    ++files;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string body = text.str();
    for (std::sregex_iterator it(body.begin(), body.end(), literal), end; it != end; ++it) {
      const std::string key = Upper((*it)[1]);
      if (not_in_files.count(key)) continue;
      EXPECT_TRUE(english.count(key)) << key << " in " << path;
    }
  }
  EXPECT_GT(files, 10u);
}

}  // namespace
