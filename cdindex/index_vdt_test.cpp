// The outline reader and the Files.vdt lookups, on bytes as a CD carries them.
#include "cdindex/index_vdt.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cdindex/files_vdt.h"

namespace {

using Entries = std::vector<TIndexEntry>;

// Each case compares both the entries and ErrorLine, so a case that stops early also proves that
// the entries before the faulty line are kept.
TEST(IndexVdt, Outlines) {
  struct Case {
    const char* what;
    std::string bytes;
    Entries entries;
    int error_line;
  };
  const Case cases[] = {
      {"children under the first of two top-level entries",
       "1\r\n\t2\r\n\t3\r\n4\r\n",
       {{0, "1"}, {1, "2"}, {1, "3"}, {0, "4"}},
       0},
      {"two TABs after a top-level line stop the reading",
       "1\r\n\t2\r\n3\r\n\t\t4\r\n5\r\n",
       {{0, "1"}, {1, "2"}, {0, "3"}},
       4},
      {"a blank counts one level like a TAB",
       "1\n 2\n \t3\n\t 4\n  5\n",
       {{0, "1"}, {1, "2"}, {2, "3"}, {2, "4"}, {2, "5"}},
       0},
      {"LF, CR and CR LF mixed; no line end at the close",
       "1\r\t2\n\t3\r\n4",
       {{0, "1"}, {1, "2"}, {1, "3"}, {0, "4"}},
       0},
      {"CR CR is an empty line between two", "1\r\r2\r", {{0, "1"}, {0, "2"}}, 0},
      {"a drop of two levels goes to the ancestor's level",
       "a\n\tb\n\t\tc\nd\n\te\n",
       {{0, "a"}, {1, "b"}, {2, "c"}, {0, "d"}, {1, "e"}},
       0},
      {"a drop to a middle level",
       "a\n\tb\n\t\tc\n\td\n",
       {{0, "a"}, {1, "b"}, {2, "c"}, {1, "d"}},
       0},
      // The first line is top-level whatever its indentation, and the next line compares with
      // the level it got, not with how it was indented.
      {"an indented first line is level 0", "\t\t1\n\t2\n3\n", {{0, "1"}, {1, "2"}, {0, "3"}}, 0},
      {"after an indented first line its indentation is no level", "\t\t1\n\t\t2\n", {{0, "1"}}, 2},
      {"empty and blank lines are skipped",
       "\n1\n\n \t\n\t2\n\r\n3\n",
       {{0, "1"}, {1, "2"}, {0, "3"}},
       0},
      {"IDs keep inner and trailing blanks", "007\n\tabc def \n", {{0, "007"}, {1, "abc def "}}, 0},
      {"an empty file", "", {}, 0},
      {"an error on the second line keeps the first", "1\n\t\t2\n", {{0, "1"}}, 2},
  };
  // SCOPED_TRACE tags any failure with the case description, since all cases share one loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TIndexOutline outline = ReadIndexOutline(c.bytes);
    EXPECT_EQ(outline.Entries, c.entries);
    EXPECT_EQ(outline.ErrorLine, c.error_line);
  }
}

// The sign cases cover the step before from_chars. "+4" loses its plus. "+-4" keeps it, so
// from_chars fails. A lone "+" is not stripped because nothing follows it, so it also gives 0.
TEST(IndexVdt, EntryNumbers) {
  struct Case {
    const char* id;
    int32_t number;
  };
  // "2147483648" is one above the int32_t maximum, so from_chars reports out of range and the
  // result is 0. In "12 " the trailing blank leaves ptr short of the end, which also gives 0.
  const Case cases[] = {
      {"007", 7},
      {"12", 12},
      {"abc", 0},
      {"", 0},
      {"-3", -3},
      {"+4", 4},
      {"+-4", 0},
      {"+", 0},
      {"-", 0},
      {"1a", 0},
      {"12 ", 0},
      {"99999999999", 0},
      {"2147483647", 2147483647},
      {"2147483648", 0},
      {"-2147483648", INT32_MIN},
      {"0x10", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(EntryNumber(c.id), c.number);
  }
}

// The text holds both section "007" and section "7". Captions for ID "007" come from the first;
// descriptions and files for number 7 come from the second. Section "12" mixes empty, present and
// missing language keys.
const char kFiles[] =
    "[Lans]\r\nen=0\r\ncn=1\r\nb5=2\r\n"
    "[007]\r\ntext_en=Seven\r\n"
    "[7]\r\ntext_en=Not the caption\r\ndesc_en=One$nTwo$NThree$bfour$B5\r\ndesc_cn=\r\n"
    "file_en=doc\\manual.pdf\r\nfile_en_param=-x\r\nfile_cn=\r\nfile_cn_param=-cn\r\n"
    "[12]\r\ntext_en=Twelve\r\ntext_cn=\r\ntext_b5=Twelve b5\r\n"
    "desc_en=$$n and $nn\r\ndesc_b5=b5 text\r\n"
    "file_en=a.exe\r\nfile_b5=b.exe\r\n"
    "[0]\r\ndesc_en=No number\r\n";

TEST(FilesVdt, Lookups) {
  TFilesVdt files = TFilesVdt::FromText(kFiles);
  // Languages keep the key order of section Lans. "pl" is absent there, so LanguageLine returns
  // the default 0.
  EXPECT_EQ(files.Languages(), (std::vector<std::string>{"en", "cn", "b5"}));
  EXPECT_EQ(files.LanguageLine("cn", 0), 1);
  EXPECT_EQ(files.LanguageLine("pl", 0), 0);

  struct Caption {
    const char* id;
    const char* lang;
    const char* text;
  };
  // There is no section "13", so both the text_en read and its English fallback come back empty.
  const Caption captions[] = {
      {"007", "cn", "Seven"},  // under the ID as written
      {"12", "cn", "Twelve"},  // empty text_cn: English
      {"12", "b5", "Twelve b5"}, {"12", "pl", "Twelve"}, {"13", "en", ""},
  };
  for (const Caption& c : captions) {
    SCOPED_TRACE(std::string(c.id) + " " + c.lang);
    EXPECT_EQ(files.Caption(c.id, c.lang), c.text);
  }

  struct Entry {
    int32_t number;
    const char* lang;
    const char* desc;
    const char* file;
    const char* params;
  };
  // For 12/en, "$$n and $nn" becomes "$", CR LF, " and ", CR LF, "n". For 12/b5, file_b5 is
  // present but file_b5_param is not, so params stays empty and is not taken from English. Section
  // "0" has no file keys, and section "99" does not exist.
  const Entry entries[] = {
      {7, "cn", "One\r\nTwo\r\nThree four 5", "doc\\manual.pdf", "-x"},  // file_cn empty
      {12, "b5", "b5 text", "b.exe", ""},
      {12, "en", "$\r\n and \r\nn", "a.exe", ""},
      {0, "en", "No number", "", ""},
      {99, "en", "", "", ""},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(std::to_string(e.number) + " " + e.lang);
    EXPECT_EQ(files.Description(e.number, e.lang), e.desc);
    std::string file, params;
    files.EntryFile(e.number, e.lang, file, params);
    EXPECT_EQ(file, e.file);
    EXPECT_EQ(params, e.params);
  }
}

// Values are read as a profile read returns them: at most 2047 characters.
TEST(FilesVdt, LongValuesAreCut) {
  // Both values are 3000 characters long, so each is cut to 2047 by the read, before any "$"
  // rewriting.
  TFilesVdt files = TFilesVdt::FromText("[5]\r\ntext_en=" + std::string(3000, 'c') +
                                        "\r\ndesc_en=" + std::string(3000, 'd') + "\r\n");
  EXPECT_EQ(files.Caption("5", "en"), std::string(2047, 'c'));
  EXPECT_EQ(files.Description(5, "en"), std::string(2047, 'd'));
}

TEST(FilesVdt, MissingFileReadsEmpty) {
  // A path that does not exist leaves the IniFile empty, so every lookup returns an empty result.
  TFilesVdt files("/nonexistent/Files.vdt");
  EXPECT_TRUE(files.Languages().empty());
  EXPECT_EQ(files.Caption("1", "en"), "");
}

}  // namespace
