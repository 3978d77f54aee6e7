// Registration into the registry file, and when the module may be unloaded.
#include "player/control/zelvio_app.h"

#include <gtest/gtest.h>

#include "platform/com/registry_file.h"
#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"
#include "player/api/zelvio_com.h"
#include "player/control/zelvio_lib.h"

namespace zelvio {
namespace {

using platform::com::RegistryFile;

// Absolute, since RegisterServer refuses a module path that does not start with "/".
constexpr char kModule[] = "/opt/zelvio/lib/libzelvio.so.1.0.3.0";
constexpr char kCtrl[] = "CLSID\\{91D47772-CF16-44B1-95C0-AE6C91284640}";
constexpr char kPage[] = "CLSID\\{4BE7F4D9-BDB0-4638-A7B8-80AA361A1EC0}";
constexpr char kInit[] = "{7DD95802-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kScript[] = "{7DD95801-9882-11CF-9FA9-00AA006C42C4}";
constexpr char kLib[] = "TypeLib\\{2303B2D8-A932-4BD2-BBA6-593F227156BE}";

// "<missing>" stands for an absent file, so comparing the text before and after also catches a
// file that was created.
std::string Read(const std::string& path) {
  return platform::os::ReadFileBytes(path).value_or("<missing>");
}

TEST(Registration, WritesEveryEntryOnceAndTwiceGivesTheSameFile) {
  platform::os::TestTempDir dir;
  const std::string path = dir.Join("zelvio/registry.ini");
  // The test does not make the "zelvio" subfolder; registration succeeding shows the save creates
  // it along with the file.
  ASSERT_EQ(RegisterServer(path, kModule), S_OK);
  const std::string first = Read(path);

  RegistryFile reg(path);
  struct Entry {
    std::string key;
    const char* name;
    const char* value;  // nullptr: the key exists without that value
  };
  const std::string ctrl = kCtrl;
  const std::string page = kPage;
  const std::string lib = kLib;
  // Every key registration must produce, with "" as the default value's name; a nullptr value
  // checks only that the key exists.
  const Entry entries[] = {
      {ctrl, "", "Zelvio Control"},
      {ctrl + "\\InprocServer32", "", kModule},
      {ctrl + "\\InprocServer32", "ThreadingModel", "Apartment"},
      {ctrl + "\\ProgID", "", "ZELVIO.ZelvioCtrl.1"},
      {"ZELVIO.ZelvioCtrl.1", "", "Zelvio Control"},
      {"ZELVIO.ZelvioCtrl.1\\CLSID", "", "{91D47772-CF16-44B1-95C0-AE6C91284640}"},
      {ctrl + "\\Control", "", nullptr},
      {ctrl + "\\ToolboxBitmap32", "", "/opt/zelvio/lib/libzelvio.so.1.0.3.0, 1"},
      {ctrl + "\\MiscStatus", "", "0"},
      {ctrl + "\\MiscStatus\\1", "", "131473"},  // 0x00020191
      {ctrl + "\\TypeLib", "", "{2303B2D8-A932-4BD2-BBA6-593F227156BE}"},
      {ctrl + "\\Version", "", "1.0"},
      {ctrl + "\\Implemented Categories\\" + kInit, "", nullptr},
      {ctrl + "\\Implemented Categories\\" + kScript, "", nullptr},
      {page, "", "Zelvio Property Page"},
      {page + "\\InprocServer32", "", kModule},
      {lib + "\\1.0", "", "ZelvioLib"},
      {lib + "\\1.0\\409\\win32", "", kModule},
      {lib + "\\1.0\\FLAGS", "", "2"},
      {lib + "\\1.0\\HELPDIR", "", "/opt/zelvio/lib"},
      {"Interface\\{418FD8C4-22F3-40BB-A2E9-5F0C96AC37BD}", "", "_DZelvio"},
      {"Interface\\{5BB67E72-DF1B-4FDA-8745-972B19C92AA3}", "", "_DZelvioEvents"},
      {"Interface\\{5BB67E72-DF1B-4FDA-8745-972B19C92AA3}\\TypeLib", "",
       "{2303B2D8-A932-4BD2-BBA6-593F227156BE}"},
      {"Interface\\{5BB67E72-DF1B-4FDA-8745-972B19C92AA3}\\TypeLib", "Version", "1.0"},
      {std::string("Component Categories\\") + kInit, "409",
       "Controls safely initializable from persistent data!"},
      {std::string("Component Categories\\") + kScript, "409", "Controls safely scriptable!"},
  };
  for (const Entry& e : entries) {
    // Names the failing entry in the output, since one loop covers every key.
    SCOPED_TRACE(e.key + " " + e.name);
    EXPECT_TRUE(reg.KeyExists(e.key));
    if (e.value) {
      EXPECT_EQ(reg.GetValue(e.key, e.name), e.value);
    }
  }
  // No threading model for the page, no ProgID, no insertion mark.
  EXPECT_FALSE(reg.GetValue(page + "\\InprocServer32", "ThreadingModel"));
  // Only the control gets a ProgID and a threading model; the page has neither, and no Insertable
  // key is written for the control.
  EXPECT_FALSE(reg.KeyExists(page + "\\ProgID"));
  EXPECT_FALSE(reg.KeyExists(ctrl + "\\Insertable"));

  ASSERT_EQ(RegisterServer(path, kModule), S_OK);
  // A second registration over the first must leave the file byte for byte the same.
  EXPECT_EQ(Read(path), first);
}

TEST(Registration, UnregisterRemovesMarksAndClassesButKeepsCategories) {
  platform::os::TestTempDir dir;
  const std::string path = dir.Join("registry.ini");
  // Another control's entries share the file and must survive.
  {
    RegistryFile reg(path);
    // A mark under another CLSID in the scripting category: unregistering must remove only this
    // control's marks.
    reg.SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}\\Implemented Categories\\" +
                     std::string(kScript),
                 "", "");
    ASSERT_TRUE(reg.Save());
  }
  ASSERT_EQ(RegisterServer(path, kModule), S_OK);
  ASSERT_EQ(UnregisterServer(path), S_OK);
  RegistryFile reg(path);
  EXPECT_FALSE(reg.KeyExists(kCtrl));
  EXPECT_FALSE(reg.KeyExists(kPage));
  EXPECT_FALSE(reg.KeyExists("ZELVIO.ZelvioCtrl.1"));
  EXPECT_FALSE(reg.KeyExists(kLib));
  EXPECT_FALSE(reg.KeyExists("Interface\\{418FD8C4-22F3-40BB-A2E9-5F0C96AC37BD}"));
  // The category descriptions written at registration outlive unregistration.
  EXPECT_EQ(reg.GetValue(std::string("Component Categories\\") + kInit, "409"),
            "Controls safely initializable from persistent data!");
  EXPECT_EQ(reg.GetValue(std::string("Component Categories\\") + kScript, "409"),
            "Controls safely scriptable!");
  EXPECT_TRUE(
      reg.KeyExists("CLSID\\{00000000-1111-2222-3333-444444444444}\\Implemented "
                    "Categories\\" +
                    std::string(kScript)));

  // Again: nothing is registered, nothing is written.
  const std::string before = Read(path);
  // Nothing is left to remove, so the file must not be rewritten.
  ASSERT_EQ(UnregisterServer(path), S_OK);
  EXPECT_EQ(Read(path), before);
  // Unregistering into a file that never existed returns S_OK and creates nothing.
  ASSERT_EQ(UnregisterServer(dir.Join("never-written.ini")), S_OK);
  EXPECT_FALSE(platform::os::FileExists(dir.Join("never-written.ini")));
}

TEST(Registration, AFailedWriteReturnsItsStepsCodeAndKeepsTheEarlierSteps) {
  struct Case {
    int fail_at;  // the save that fails, from 1
    HRESULT hr;
    bool lib_on_disk;
    bool class_on_disk;
  };
  // Each case fails one save: the type library's, the classes', the safe-for-initialising group's
  // or the safe-for-scripting group's. With fail_at 2 the library's save succeeds and the classes'
  // fails, so SELFREG_E_CLASS comes back with the library on disk and the control's key absent.
  const Case cases[] = {
      {1, SELFREG_E_TYPELIB, false, false},
      {2, SELFREG_E_CLASS, true, false},
      {3, E_FAIL, true, true},
      {4, E_FAIL, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fail_at);
    platform::os::TestTempDir dir;
    const std::string path = dir.Join("registry.ini");
    int saves = 0;
    // The fail_at-th call returns false without writing; the calls before it save normally.
    auto save = [&](const RegistryFile& reg) { return ++saves != c.fail_at && reg.Save(); };
    EXPECT_EQ(RegisterServer(path, kModule, save), c.hr);
    // RegisterServer stops at the failing save, so no later save is attempted.
    EXPECT_EQ(saves, c.fail_at);
    RegistryFile reg(path);
    EXPECT_EQ(reg.KeyExists(kLib), c.lib_on_disk);
    EXPECT_EQ(reg.KeyExists(kCtrl), c.class_on_disk);
  }
  // Unregistering: marks, type library, classes.
  const Case unregister_cases[] = {
      {1, E_FAIL, true, true},
      {2, SELFREG_E_TYPELIB, true, true},
      {3, SELFREG_E_CLASS, false, true},
  };
  // Unregister cases in the same way: with fail_at 3 the marks and the type library removal are
  // saved and the classes' save fails, so the library key is gone while the control's key remains.
  for (const Case& c : unregister_cases) {
    SCOPED_TRACE(c.fail_at);
    platform::os::TestTempDir dir;
    const std::string path = dir.Join("registry.ini");
    // Each case starts from a complete registration.
    ASSERT_EQ(RegisterServer(path, kModule), S_OK);
    int saves = 0;
    auto save = [&](const RegistryFile& reg) { return ++saves != c.fail_at && reg.Save(); };
    EXPECT_EQ(UnregisterServer(path, save), c.hr);
    RegistryFile reg(path);
    EXPECT_EQ(reg.KeyExists(kLib), c.lib_on_disk);
    EXPECT_EQ(reg.KeyExists(kCtrl), c.class_on_disk);
  }
}

TEST(Registration, AnUnwritablePlaceGivesTheTypeLibraryCode) {
  platform::os::TestTempDir dir;
  // A file where the folder should be: not writable by anyone, root included.
  ASSERT_TRUE(platform::os::WriteFileAtomically(dir.Join("zelvio"), "not a folder"));
  // A plain file sits where the registry's folder would be, so the first save, the type library's,
  // cannot write; its code comes back and the blocking file is untouched.
  EXPECT_EQ(RegisterServer(dir.Join("zelvio/registry.ini"), kModule), SELFREG_E_TYPELIB);
  EXPECT_EQ(Read(dir.Join("zelvio")), "not a folder");
  EXPECT_EQ(UnregisterServer(dir.Join("zelvio/registry.ini")), S_OK);  // nothing to remove
  // A relative module path is refused with the class code before any write.
  EXPECT_EQ(RegisterServer(dir.Join("registry.ini"), "relative/libzelvio.so"), SELFREG_E_CLASS);
}

TEST(Module, CanUnloadOnlyWithoutControlsPagesOrLocks) {
  // The case table starts from no live objects and no locks.
  ASSERT_EQ(DllCanUnloadNow(), S_OK);
  struct Case {
    const char* what;
    CLSID clsid;
    bool lock_only;
  };
  const Case cases[] = {
      {"a control", CLSID_Zelvio, false},
      {"a page", CLSID_ZelvioPropPage, false},
      {"a lock", CLSID_Zelvio, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IClassFactory* factory = nullptr;
    // Each case takes a fresh factory reference and releases it at its end.
    ASSERT_EQ(DllGetClassObject(c.clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    IUnknown* object = nullptr;
    if (c.lock_only)
      factory->LockServer(TRUE);
    else
      ASSERT_EQ(factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object)),
                S_OK);
    // One live object or one lock is enough to block unloading.
    EXPECT_EQ(DllCanUnloadNow(), S_FALSE);
    if (c.lock_only)
      factory->LockServer(FALSE);
    else
      object->Release();
    // Once the object or lock and the factory are released, unloading is allowed again.
    factory->Release();
    EXPECT_EQ(DllCanUnloadNow(), S_OK);
  }
  // A CLSID matching neither of the module's classes.
  const CLSID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  void* none = nullptr;
  EXPECT_EQ(DllGetClassObject(other, IID_IClassFactory, &none), CLASS_E_CLASSNOTAVAILABLE);
}

}  // namespace
}  // namespace zelvio
