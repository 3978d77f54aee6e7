// The distributor options reader against files the test writes with the scrambler and hex text,
// the way a distributor's tool must write them.
#include "foundation/oem_options.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/base64.h"
#include "foundation/encrypt_it.h"
#include "foundation/str_res.h"
#include "foundation/test_temp_dir.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"

namespace {

using Options = std::vector<std::pair<std::string, std::string>>;

// Scrambles text with EncryptIt under a fixed key and writes the result as hex text, the form that
// every section name, key and value takes in the options files built below.
std::string Hex(const std::string& text) {
  return Base64::StrToHex(EncryptIt::Encrypt(text, 50814));
}

// An options file: the section and each "key=value" given as raw hex text.
std::string OemFileText(const std::vector<std::pair<std::string, std::string>>& raw_lines) {
  // The section header is scrambled hex too; each line ends in CR LF.
  std::string text = "[" + Hex("Setting") + "]\r\n";
  // Keys and values go in as given, so a test can write lower-case, odd-length or non-hex text
  // that a correct tool never would.
  for (const auto& [key, value] : raw_lines) text += key + "=" + value + "\r\n";
  return text;
}

std::string OemFileFor(const Options& options) {
  std::vector<std::pair<std::string, std::string>> lines;
  // Scrambles both sides of every pair before OemFileText adds the section.
  for (const auto& [name, value] : options) lines.emplace_back(Hex(name), Hex(value));
  return OemFileText(lines);
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST(OemOptions, SectionNameAndKey) {
  EXPECT_EQ(oemopt::OemSectionName(), "9519A26D459789");
  // Two hex digits stand for each scrambled byte, so 14 digits are seven bytes.
  EXPECT_EQ(oemopt::OemSectionName().size(), 14u);
  EXPECT_EQ(oemopt::OemEncodeText("website"), "B1835344243A6C");
}

TEST(OemOptions, FileNamePerLanguage) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    const char* lang;
    const char* name;
  };
  // Each row gives the files present, the language and the expected name. A language's file is
  // taken only when it exists; otherwise the plain name is used, in the spelling found on disk
  // when there is one.
  const Case cases[] = {
      {"both, cn", {"oemopt.dat", "oemopt_cn.dat"}, "cn", "oemopt_cn.dat"},
      {"both, en", {"oemopt.dat", "oemopt_cn.dat"}, "en", "oemopt.dat"},
      {"only cn, en", {"oemopt_cn.dat"}, "en", "oemopt.dat"},
      {"none", {}, "cn", "oemopt.dat"},
      {"CD spelling", {"OEMOPT.DAT", "OEMOPT_B5.DAT"}, "b5", "OEMOPT_B5.DAT"},
      {"CD spelling, fallback", {"OEMOPT.DAT"}, "pl", "OEMOPT.DAT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestTempDir tmp;
    for (const std::string& f : c.files) tmp.Write(f, "");
    // A file whose name only begins with the language file's name; it must never be taken for that
    // file.
    tmp.Write("oemopt_" + std::string(c.lang) + ".dat.bak", "");
    EXPECT_EQ(oemopt::OemFileNameFor(tmp.path(), c.lang), c.name);
    EXPECT_EQ(oemopt::OemFileNameFor(tmp.path() + "/", c.lang), c.name);
  }
}

TEST(OemOptions, ReadsTheFileOfTheLanguage) {
  TestTempDir tmp;
  tmp.Write("oemopt.dat", OemFileFor({{"website", "http://all.example/"}}));
  // The two files carry different sites, so the result shows which one was read.
  tmp.Write("oemopt_cn.dat", OemFileFor({{"website", "http://cn.example/"}}));
  EXPECT_EQ(oemopt::ReadOemStringIn(tmp.path(), "website", "d"), "http://all.example/");
  StrRes::SetCurLangForTesting("cn");
  EXPECT_EQ(oemopt::OemFileName(tmp.path()), "oemopt_cn.dat");
  EXPECT_EQ(oemopt::ReadOemStringIn(tmp.path(), "website", "d"), "http://cn.example/");
  // CurLang is global; setting it back to "en" lets later tests read the plain file.
  StrRes::SetCurLangForTesting("en");
}

TEST(OemOptions, TextOptions) {
  TestTempDir tmp;
  const std::string non_ascii = "\xb9\xd8\xd3\xda\x01\xff";  // CP936 bytes and more
  // 3000 bytes scramble to 6000 hex digits, far more than one read returns.
  const std::string long_value(3000, 'v');
  // "odd" keeps five of six hex digits and "nonhex" begins with a G, so neither is valid hex.
  tmp.Write("oemopt.dat",
            OemFileText({
                {Hex("website"), Hex("http://oem.example/")},
                {Lower(Hex("jishu")), Hex("http://oem.example/cn/support")},  // lower-case key
                {Hex("guanyu"), Lower(Hex("http://oem.example/about"))},      // lower-case value
                {Hex("empty"), ""},
                {Hex("odd"), Hex("abc").substr(1)},
                {Hex("nonhex"), "4G" + Hex("x")},
                {Hex("bytes"), Hex(non_ascii)},
                {Hex("long"), Hex(long_value)},
                {Hex("  spaced  "), Hex("kept")},
            }));
  struct Case {
    const char* name;
    std::string expected;  // with default "dflt"
  };
  // Names match in any case. A missing key or an empty value gives the default, but broken hex
  // gives an empty text, and so does an empty name.
  const Case cases[] = {
      {"website", "http://oem.example/"},
      {"WebSite", "http://oem.example/"},
      {"JISHU", "http://oem.example/cn/support"},
      {"guanyu", "http://oem.example/about"},
      {"OnlineCD", "dflt"},  // no such key
      {"empty", "dflt"},
      {"odd", ""},
      {"nonhex", ""},
      {"bytes", non_ascii},
      {"long", ""},  // cut at 2047 hex digits: an odd length
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(oemopt::ReadOemStringIn(tmp.path(), c.name, "dflt"), c.expected);
  }
}

TEST(OemOptions, IntegerOptions) {
  TestTempDir tmp;
  tmp.Write("oemopt.dat", OemFileText({
                              {Hex("mvideoid"), Hex("42")},
                              {Hex("hex"), Hex("$1F")},
                              {Hex("negative"), Hex("-3")},
                              {Hex("text"), Hex("abc")},
                              {Hex("empty"), ""},
                              {Hex("odd"), "123"},
                              {Hex("nonhex"), "ZZ"},
                          }));
  struct Case {
    const char* name;
    int expected;  // with default 7
  };
  // Decimal and "$" hex are both read ("$1F" is 31, and "-3" stays negative). Text that isn't a
  // number and broken hex give 0; only a missing key or an empty value gives the default 7.
  const Case cases[] = {
      {"MVideoId", 42}, {"hex", 31}, {"negative", -3}, {"text", 0}, {"MPhoneId", 7},
      {"empty", 7},     {"odd", 0},  {"nonhex", 0},    {"", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(oemopt::ReadOemIntIn(tmp.path(), c.name, 7), c.expected);
  }
}

TEST(OemOptions, MissingOrBrokenFilesGiveDefaults) {
  TestTempDir tmp;
  EXPECT_EQ(oemopt::ReadOemStringIn(tmp.path(), "website", "d"), "d") << "no file";
  // A folder that doesn't exist gives the default as well.
  EXPECT_EQ(oemopt::ReadOemIntIn(tmp / "missing-folder", "MVideoId", 5), 5);

  // A file cut in the middle of a value: the value is odd-length hex, or a prefix of it.
  const std::string whole = OemFileFor({{"guanyu", "http://oem.example/about"}});
  // Every cut from zero bytes to one short of the whole file is tried; where the cut lands decides
  // which of the three outcomes appears, and each one is accepted.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    tmp.Write("oemopt.dat", whole.substr(0, cut));
    const std::string value = oemopt::ReadOemStringIn(tmp.path(), "guanyu", "d");
    EXPECT_TRUE(value == "d" || value.empty() ||
                std::string("http://oem.example/about").starts_with(value))
        << value;
  }

  // Random bytes: a defined result, never a crash.
  std::string junk;
  // 7919 is odd, so any 256 consecutive i give every byte value once (i = 0 gives 13; i = 1 gives
  // 7932 mod 256 = 252). The 4096 bytes are 16 such rounds.
  for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 7919 + 13) % 256));
  tmp.Write("oemopt.dat", junk);
  EXPECT_EQ(oemopt::ReadOemStringIn(tmp.path(), "website", "d"), "d");
  EXPECT_EQ(oemopt::ReadOemIntIn(tmp.path(), "MVideoId", 3), 3);
}

TEST(OemOptions, ProgramFolderForms) {
  TestTempDir tmp;
  tmp.Write("app/quorvin", "");
  // The key is written as "mvideoid" but read as "MVideoId", so the program-folder lookup also
  // ignores case.
  tmp.Write("app/oemopt.dat", OemFileFor({{"website", "yes"}, {"mvideoid", "12"}}));
  platform::os::SetProgramFileForTesting(tmp / "app/quorvin");
  EXPECT_EQ(oemopt::ReadOemString("website", ""), "yes");
  EXPECT_EQ(oemopt::ReadOemInt("MVideoId", 0), 12);
  platform::os::SetProgramFileForTesting("");
}

}  // namespace
