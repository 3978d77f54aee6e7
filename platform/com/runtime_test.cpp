// The host's side: classes found through the registry file, served by a real shared object.
#include "platform/com/runtime.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/com/registration.h"
#include "platform/com/registry_file.h"
#include "platform/os/test_temp_dir.h"

namespace platform::com {
namespace {

// Must equal the class id that the fake server's DllGetClassObject accepts.
const CLSID kAdder{0x6F1C2E2A, 0x0B7D, 0x4C55, {0x9E, 0x1B, 0x3D, 0x2A, 0x5B, 0x6C, 0x7D, 0x8E}};
const CATID kCategory{0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

// A temporary registry file for the whole test, with the fake server registered.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Points the registry variable at a file in dir_, so each default RegistryFile, here and in
    // the runtime, uses it. The fake server, a category described for 0x409 and the class's
    // membership in that category are registered and saved.
    setenv("ZELVIO_REGISTRY", dir_.Join("registry.ini").c_str(), 1);
    RegistryFile reg;
    ASSERT_TRUE(
        RegisterControlClass(reg, FAKE_SERVER_PATH,
                             {kAdder, "Fake.Adder.1", "Adder", 1, "Apartment", 0, CLSID{}, 1, 0}));
    ASSERT_TRUE(CreateComponentCategory(reg, kCategory, 0x409, "Controls safely scriptable!"));
    ASSERT_TRUE(RegisterClassImplCategory(reg, kAdder, kCategory));
    ASSERT_TRUE(reg.Save());
  }
  void TearDown() override {
    // Unloads whatever the test's objects no longer hold, so LoadedLibraryCount starts from zero
    // in the next test.
    CoFreeUnusedLibraries();
    unsetenv("ZELVIO_REGISTRY");
  }
  // Replaces the default value of the class's InprocServer32; failures to write are not checked.
  static void SetServerPath(const std::string& path) {
    RegistryFile reg;
    reg.SetValue("CLSID\\" + GuidToString(kAdder) + "\\InprocServer32", "", path);
    reg.Save();
  }
  os::TestTempDir dir_;
};

// Calls DISPID 1 (Add) through Invoke. IDispatch takes positional arguments last first, so b goes
// in args[0].
int32_t Add(IDispatch* adder, int32_t a, int32_t b) {
  VARIANT args[2] = {MakeI4(b), MakeI4(a)};
  // Two positional arguments and no named ones.
  DISPPARAMS params{args, nullptr, 2, 0};
  VARIANT result;
  VariantInit(&result);
  EXPECT_EQ(adder->Invoke(1, IID_NULL, 0x409, DISPATCH_METHOD, &params, &result, nullptr, nullptr),
            S_OK);
  return result.u.lVal;
}

TEST_F(RuntimeTest, CreatesByProgIdAndUnloadsWhenUnused) {
  CLSID clsid{};
  // The lower-case ProgID finds the mixed-case registration.
  ASSERT_EQ(CLSIDFromProgID("fake.adder.1", &clsid), S_OK);
  EXPECT_EQ(clsid, kAdder);
  EXPECT_EQ(ProgIDFromCLSID(kAdder), "Fake.Adder.1");

  ComPtr<IDispatch> adder;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, IID_IDispatch, adder.out_void()), S_OK);
  EXPECT_EQ(Add(adder.get(), 40, 2), 42);
  EXPECT_EQ(LoadedLibraryCount(), 1u);

  CoFreeUnusedLibraries();  // an object lives: the library stays
  EXPECT_EQ(LoadedLibraryCount(), 1u);
  EXPECT_EQ(Add(adder.get(), 1, 2), 3);

  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kAdder, IID_IClassFactory, factory.out_void()), S_OK);
  // LockServer keeps the module busy even after every object is gone.
  factory->LockServer(TRUE);
  adder.Reset();
  CoFreeUnusedLibraries();  // a lock holds it
  EXPECT_EQ(LoadedLibraryCount(), 1u);
  factory->LockServer(FALSE);
  // The factory's code lives in the library, so it is released before the library may be unloaded.
  factory.Reset();
  CoFreeUnusedLibraries();
  EXPECT_EQ(LoadedLibraryCount(), 0u);
}

TEST_F(RuntimeTest, NotRegisteredAndBadEntries) {
  struct Case {
    const char* what;
    std::string server_path;  // "" keeps the registered one
    const char* prog_id;
    HRESULT progid_hr;
    HRESULT create_hr;
  };
  // The cases run in order against one registry file, so a changed server path stays for later
  // cases; create_hr is checked only when progid_hr is S_OK.
  const Case cases[] = {
      {"unknown ProgID", "", "Fake.Other.1", REGDB_E_CLASSNOTREG, S_OK},
      {"a ProgID that is a key path", "", "Fake.Adder.1\\CLSID", CO_E_CLASSSTRING, S_OK},
      {"relative server path", "libfake.so", "Fake.Adder.1", S_OK, CO_E_DLLNOTFOUND},
      {"missing server", "/nonexistent/libfake.so", "Fake.Adder.1", S_OK, CO_E_DLLNOTFOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.server_path.empty()) SetServerPath(c.server_path);
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromProgID(c.prog_id, &clsid), c.progid_hr);
    if (c.progid_hr == S_OK) {
      ComPtr<IDispatch> object;
      EXPECT_EQ(CoCreateInstance(clsid, nullptr, IID_IDispatch, object.out_void()), c.create_hr);
      // The failing call leaves object null.
      EXPECT_FALSE(object);
    }
  }
  const CLSID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  ComPtr<IUnknown> none;
  EXPECT_EQ(CoCreateInstance(unknown, nullptr, IID_IUnknown, none.out_void()), REGDB_E_CLASSNOTREG);

  // A damaged ProgID entry reads as not registered.
  RegistryFile reg;
  // Writes a value that does not parse as a GUID over the ProgID's CLSID entry.
  reg.SetValue("Fake.Adder.1\\CLSID", "", "{not a guid}");
  reg.Save();
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("Fake.Adder.1", &clsid), REGDB_E_CLASSNOTREG);
}

TEST_F(RuntimeTest, AggregationIsRefused) {
  ComPtr<IUnknown> outer;
  ComPtr<IClassFactory> factory;
  ASSERT_EQ(CoGetClassObject(kAdder, IID_IClassFactory, factory.out_void()), S_OK);
  ComPtr<IUnknown> object;
  // The factory stands in as a non-null outer IUnknown, and any outer must be refused.
  EXPECT_EQ(factory->CreateInstance(factory.get(), IID_IUnknown, object.out_void()),
            CLASS_E_NOAGGREGATION);
}

TEST_F(RuntimeTest, ListsACategory) {
  EXPECT_EQ(ClassesImplementing(kCategory), std::vector<CLSID>{kAdder});
  EXPECT_EQ(CategoryDescription(kCategory, 0x409), "Controls safely scriptable!");
  // No description is stored for 0x804, so the call reads "".
  EXPECT_EQ(CategoryDescription(kCategory, 0x804), "");
  const CATID other{9, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
  EXPECT_TRUE(ClassesImplementing(other).empty());
}

}  // namespace
}  // namespace platform::com
