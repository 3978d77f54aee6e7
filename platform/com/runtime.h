// runtime.h
//
// The host's side of the component layer: it finds classes in the registry file and creates
// them. A class's in-process server is the shared object named (by absolute path) in its
// InprocServer32 key; it is loaded once, asked for the class object through its exported
// DllGetClassObject, and unloaded again by FreeUnusedLibraries when its DllCanUnloadNow
// agrees. Every call reads the registry file afresh; a damaged entry reads as not registered.
//
// Calls come on the host's thread that creates the objects; nothing is marshalled. The table
// of loaded libraries is locked, so other threads may call too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/com/com.h"

namespace platform::com {

// ProgID → CLSID: REGDB_E_CLASSNOTREG when the ProgID or its CLSID entry is missing or damaged.
HRESULT CLSIDFromProgID(std::string_view prog_id, CLSID* clsid);
// CLSID → ProgID, or "" when none is registered.
std::string ProgIDFromCLSID(const CLSID& clsid);

// The class object of a registered in-process class.
HRESULT CoGetClassObject(const CLSID& clsid, const IID& iid, void** object);
// A new object of the class, queried for `iid`.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, const IID& iid, void** object);
// Unloads the libraries whose DllCanUnloadNow answers S_OK.
void CoFreeUnusedLibraries();
// How many server libraries are loaded now.
size_t LoadedLibraryCount();

// The classes marked as implementing the category, in registry order.
std::vector<CLSID> ClassesImplementing(const CATID& catid);
// The category's description for `lcid`, or "" when it is not registered.
std::string CategoryDescription(const CATID& catid, LCID lcid);

}  // namespace platform::com
