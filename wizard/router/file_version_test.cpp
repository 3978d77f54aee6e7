// The version a plug-in file states, read without loading it.
#include "wizard/router/file_version.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/os/test_temp_dir.h"
#include "wizard/router/router_test_util.h"

namespace {

TEST(FileVersionText, ReadsTheNoteOrGivesEmptyText) {
  platform::os::TestTempDir dir;
  const std::string whole = routertest::ReadFile(FAKE_ROUTER_PATH);
  ASSERT_FALSE(whole.empty());
  routertest::WriteFile(dir.Join("head.so"), whole.substr(0, 64));
  routertest::WriteFile(dir.Join("text.so"), "MZ not an ELF file");
  struct Case {
    const char* what;
    std::string file;
    std::string version;
  };
  const Case cases[] = {
      {"1.2.0.0", FAKE_ROUTER_PATH, "1.2.0.0"},
      {"two-digit part", FAKE_ROUTER_V1_10_PATH, "1.10.0.0"},
      {"no note", FAKE_ROUTER_UNVERSIONED_PATH, ""},
      {"cut after the header", dir.Join("head.so"), ""},
      {"not ELF", dir.Join("text.so"), ""},
      {"missing", dir.Join("missing.so"), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FileVersionText(c.file), c.version);
  }
}

// Offsets and sizes that point outside the bytes are refused, wherever they sit.
TEST(FileVersionText, CorruptTablesNeverReadOutside) {
  const std::string whole = routertest::ReadFile(FAKE_ROUTER_PATH);
  ASSERT_EQ(ElfVersionText(whole), "1.2.0.0");
  // Cuts of the file, each a copy of its own size so that a read past the cut is caught: through
  // the header, through the section table at the file's end (a cut before it leaves no table to
  // follow to the notes) and a spread between. Then a byte flipped to 0xFF at a spread of
  // offsets, in place and put back. (A copy of the whole file for every 97th cut and every 13th
  // flip made the test run out of time under the sanitizers.)
  ASSERT_EQ(whole.substr(4, 2), std::string("\x02\x01", 2)) << "64-bit, little-endian";
  uint64_t table = 0;  // e_shoff
  std::memcpy(&table, whole.data() + 0x28, sizeof table);
  ASSERT_LT(table, whole.size());
  std::vector<size_t> cuts;
  for (size_t cut = 0; cut <= 64; ++cut) cuts.push_back(cut);
  for (size_t cut = table - 64; cut <= whole.size(); cut += 11) cuts.push_back(cut);
  for (size_t cut = 0; cut < whole.size(); cut += whole.size() / 64) cuts.push_back(cut);
  for (size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const std::string part = whole.substr(0, cut);
    const std::string v = ElfVersionText(part);
    EXPECT_TRUE(v.empty() || v == "1.2.0.0");
  }
  std::string bent = whole;
  for (size_t at = 0; at < bent.size(); at += 13) {
    const char was = bent[at];
    bent[at] = '\xFF';
    (void)ElfVersionText(bent);
    bent[at] = was;
  }
}

}  // namespace
