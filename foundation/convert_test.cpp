// Integer conversion of text, shared by the options reader, option files and address parsing.
#include "foundation/convert.h"

#include <gtest/gtest.h>

namespace {

TEST(Convert, TryStrToInt) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // The cases sit at the exact decimal edges and one hex digit past the 32-bit range, and reject
  // trailing blanks and fractions.
  const Case cases[] = {
      {"0", true, 0},
      {"42", true, 42},
      {"-7", true, -7},
      {"+7", true, 7},
      {"  12", true, 12},
      {"$1F", true, 31},
      {"0x1f", true, 31},
      {"0X10", true, 16},
      {"$FFFFFFFF", true, -1},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"$100000000", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"$", false, 0},
      {"12 ", false, 0},
      {"1.5", false, 0},
      {"abc", false, 0},
      {"0x", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // 99 is a sentinel showing that a failed call leaves `value` as it was.
    int value = 99;
    EXPECT_EQ(Convert::TryStrToInt(c.text, value), c.ok);
    EXPECT_EQ(value, c.ok ? c.value : 99);
    // The default -5 appears only where TryStrToInt fails.
    EXPECT_EQ(Convert::StrToIntDef(c.text, -5), c.ok ? c.value : -5);
  }
  EXPECT_THROW(Convert::StrToInt("x1"), EConvertError);
  EXPECT_EQ(Convert::StrToInt("300"), 300);
}

}  // namespace
