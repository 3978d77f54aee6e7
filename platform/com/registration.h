// registration.h
//
// What a serving library writes into the registry file about itself, and removes again: its
// control and property-page classes, their ProgIDs, its type library and its component
// category marks. Each function changes a RegistryFile snapshot in memory; the caller saves
// it, so the caller decides which step a failed write belongs to.
//
// Not thread-safe (the snapshot has one owner).
#pragma once

#include <string>

#include "platform/com/com.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/registry_file.h"

namespace platform::com {

struct ControlClassEntry {
  GUID clsid;
  const char* prog_id;
  const char* type_name;
  int toolbox_bitmap;     // the library's bitmap resource number
  const char* threading;  // "Apartment", or nullptr for none
  DWORD misc_status;
  GUID libid;
  WORD major;
  WORD minor;
};

// The class, its in-process server (`module_path`, absolute), its ProgID both ways, the
// control marks, its toolbox bitmap, misc status, type library and version. False when an
// entry could not be held.
bool RegisterControlClass(RegistryFile& reg, const std::string& module_path,
                          const ControlClassEntry& entry);
// A property page: the class with its type name and its in-process server, no threading model.
bool RegisterPropertyPageClass(RegistryFile& reg, const std::string& module_path, const GUID& clsid,
                               const char* type_name);
// Removes the class's key and, when given, its ProgID's. True when something was removed.
bool UnregisterClass(RegistryFile& reg, const GUID& clsid, const char* prog_id);

// The library under TypeLib\{LIBID}\<major.minor> with the module's path, and its
// dispinterfaces under Interface\{IID}.
bool RegisterTypeLib(RegistryFile& reg, const TypeLibInfo& lib, const std::string& module_path);
// Removes that version and the interfaces that name the library. True when something went.
bool UnregisterTypeLib(RegistryFile& reg, const TypeLibInfo& lib);
// The registered path of the library's version, or "" when it is not registered.
std::string QueryPathOfRegTypeLib(const RegistryFile& reg, const GUID& libid, WORD major,
                                  WORD minor);

// Creates or updates a component category's description for `lcid` (at most 127 characters).
bool CreateComponentCategory(RegistryFile& reg, const CATID& catid, LCID lcid,
                             std::string_view description);
// Marks the class as implementing the category, or removes the mark. Unmarking what is not
// marked changes nothing and returns false.
bool RegisterClassImplCategory(RegistryFile& reg, const GUID& clsid, const CATID& catid);
bool UnregisterClassImplCategory(RegistryFile& reg, const GUID& clsid, const CATID& catid);

}  // namespace platform::com
