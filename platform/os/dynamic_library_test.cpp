// Tests of DynamicLibrary against a tiny shared object built beside the tests.
#include "platform/os/dynamic_library.h"

#include <gtest/gtest.h>

#include <utility>

namespace platform::os {
namespace {

TEST(DynamicLibrary, LoadsAndCallsExports) {
  DynamicLibrary lib;
  // TINY_LIBRARY_PATH must expand to an absolute path, because Open refuses any other.
  ASSERT_TRUE(lib.Open(TINY_LIBRARY_PATH)) << lib.Error();
  EXPECT_TRUE(lib.IsOpen());
  auto add = lib.Function<int(int, int)>("TinyAdd");
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add(2, 40), 42);

  // A missing export gives nullptr, and Error() carries dlerror's text, which is expected to name
  // the symbol.
  EXPECT_EQ(lib.Symbol("NoSuchExport"), nullptr);
  EXPECT_NE(lib.Error().find("NoSuchExport"), std::string::npos) << lib.Error();

  // Moving hands over the library; the source is left closed.
  DynamicLibrary moved(std::move(lib));
  // The move constructor takes the handle and leaves the source with nullptr, so only one
  // destructor calls dlclose.
  EXPECT_FALSE(lib.IsOpen());
  auto name = moved.Function<const char*()>("TinyName");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name(), "tiny");
  moved.Close();
  EXPECT_FALSE(moved.IsOpen());
  // After Close, Symbol fails with a non-empty error instead of calling dlsym on a stale handle.
  EXPECT_EQ(moved.Symbol("TinyAdd"), nullptr);
  EXPECT_FALSE(moved.Error().empty());
}

// The first three paths fail Open's absolute-path check before dlopen runs. The last two reach
// dlopen and fail there.
TEST(DynamicLibrary, RefusesWhatItCannotOrMayNotLoad) {
  struct Case {
    const char* what;
    std::string path;
  };
  const Case cases[] = {
      {"relative path", "libplatform_os_tiny_library.so"},
      {"dot-relative path", "./libplatform_os_tiny_library.so"},
      {"empty", ""},
      {"missing file", "/nonexistent/folder/lib.so"},
      {"not a library", "/etc/hostname"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DynamicLibrary lib;
    EXPECT_FALSE(lib.Open(c.path));
    EXPECT_FALSE(lib.IsOpen());
    EXPECT_FALSE(lib.Error().empty());
  }
}

}  // namespace
}  // namespace platform::os
