/*
 * Loads a component library by absolute path, registers it, and drives the control it serves the
 * way a container or page would, recording each step's result in a HostReport that PrintReport
 * writes out. ServerLibrary holds the library and its three exported entry points. RunContainer
 * creates the control by CLSID and by ProgID, then reads its type information, name lookup, event
 * source, property page and category membership, and calls it from C. It then releases everything,
 * asks whether the library can unload, unregisters it, and records what creating by ProgID gives
 * afterwards.
 */
#include "testing/zelvio_host/container_host.h"

#include <stdio.h>
#include <stdlib.h>

#include "platform/com/event_sink.h"
#include "platform/com/runtime.h"
#include "player/api/zelvio_com.h"

namespace zelvio_host {

using platform::com::Bstr;
using platform::com::ComPtr;

bool ServerLibrary::Open(const std::string& absolute_path) {
  error_.clear();
  if (!library_.Open(absolute_path)) {
    error_ = library_.Error();
    return false;
  }
  // The three entry points are looked up first, then all four names are checked as symbols; a
  // missing one clears every pointer, so Register, Unregister and CanUnloadNow then return
  // E_UNEXPECTED rather than call into a partly found library.
  register_ = library_.Function<HRESULT()>("DllRegisterServer");
  unregister_ = library_.Function<HRESULT()>("DllUnregisterServer");
  can_unload_now_ = library_.Function<HRESULT()>("DllCanUnloadNow");
  for (const char* name :
       {"DllRegisterServer", "DllUnregisterServer", "DllCanUnloadNow", "DllGetClassObject"}) {
    if (library_.Symbol(name) == nullptr) {
      error_ = absolute_path + " has no " + name + ": it is no component library";
      register_ = unregister_ = can_unload_now_ = nullptr;
      return false;
    }
  }
  return true;
}

// Before a successful Open, or after a failed one, the pointer is null and E_UNEXPECTED comes
// back.
HRESULT ServerLibrary::Register() { return register_ ? register_() : E_UNEXPECTED; }

HRESULT ServerLibrary::Unregister() { return unregister_ ? unregister_() : E_UNEXPECTED; }

HRESULT ServerLibrary::CanUnloadNow() { return can_unload_now_ ? can_unload_now_() : E_UNEXPECTED; }

// Cleared first, so a failed ProgID lookup leaves the caller's pointer null rather than whatever
// it held.
HRESULT CreateByProgID(const char* prog_id, const IID& iid, void** object) {
  *object = nullptr;
  CLSID clsid{};
  HRESULT hr = platform::com::CLSIDFromProgID(prog_id, &clsid);
  if (FAILED(hr)) return hr;
  return platform::com::CoCreateInstance(clsid, nullptr, iid, object);
}

namespace {

// "PlayVideo" → "pLaYvIdEo".
std::u16string MixedCase(const std::string& name) {
  std::u16string out = platform::com::Utf8ToUtf16(name);
  for (size_t i = 0; i < out.size(); ++i) {
    char16_t c = out[i];
    // Even positions go to lower case and odd ones to upper case; 32 is the distance between an
    // ASCII capital and its small letter, and characters outside A-Z and a-z stay as they are.
    if (i % 2 == 0 && c >= 'A' && c <= 'Z') out[i] = c + 32;
    if (i % 2 == 1 && c >= 'a' && c <= 'z') out[i] = c - 32;
  }
  return out;
}

// Lists the function names of a type description by index; a member whose description or name
// cannot be read is skipped, and ids, when given, gets each kept member's id, so names[i] and
// (*ids)[i] always describe the same member.
std::vector<std::string> MemberNames(ITypeInfo* info, std::vector<DISPID>* ids) {
  std::vector<std::string> names;
  TYPEATTR attr{};
  // Type attributes that cannot be read give an empty list.
  if (FAILED(info->GetTypeAttr(&attr))) return names;
  for (UINT i = 0; i < attr.cFuncs; ++i) {
    MEMBERDESC desc{};
    BSTR name = nullptr;
    UINT count = 0;
    if (FAILED(info->GetMemberDesc(i, &desc)) ||
        FAILED(info->GetNames(desc.memid, &name, 1, &count)) || count != 1)
      continue;
    names.push_back(Bstr::Attach(name).Utf8());
    if (ids) ids->push_back(desc.memid);
  }
  return names;
}

bool Contains(const std::vector<CLSID>& list, const CLSID& clsid) {
  for (const CLSID& c : list)
    if (c == clsid) return true;
  return false;
}

}  // namespace

HostReport RunContainer(const std::string& library_path, const std::string& registry_path) {
  HostReport r;
  setenv("ZELVIO_REGISTRY", registry_path.c_str(), 1);
  const CLSID control_clsid = ZELVIO_CLSID_ZELVIO;
  const IID events_iid = ZELVIO_DIID_DZELVIOEVENTS;
  const CATID safe_init = ZELVIO_CATID_SAFE_FOR_INITIALIZING;
  const CATID safe_script = ZELVIO_CATID_SAFE_FOR_SCRIPTING;

  ServerLibrary server;
  if (!server.Open(library_path)) {
    r.load_error = server.Error();
    return r;
  }
  r.registered = server.Register();
  {
    ComPtr<IUnknown> by_clsid;
    r.created_by_clsid =
        platform::com::CoCreateInstance(control_clsid, nullptr, IID_IUnknown, by_clsid.out_void());
    ComPtr<IDispatch> control;
    r.created_by_progid = CreateByProgID(ZELVIO_PROGID_CTRL, IID_IDispatch, control.out_void());
    // Without both objects nothing further is tried, and the report holds only the load,
    // registration and creation results.
    if (FAILED(r.created_by_progid) || FAILED(r.created_by_clsid)) return r;

    // Type information and names.
    ComPtr<ITypeInfo> info;
    // Names are looked up in the locale the type information was read in; a member counts as
    // resolved only when its mixed-case name, such as "pLaYvIdEo", gives S_OK and the same id the
    // type information lists.
    if (SUCCEEDED(control->GetTypeInfo(0, 0x804, info.out()))) {
      std::vector<DISPID> ids;
      r.members = MemberNames(info.get(), &ids);
      for (size_t i = 0; i < r.members.size(); ++i) {
        std::u16string name = MixedCase(r.members[i]);
        LPOLESTR names[1] = {name.data()};
        DISPID id = DISPID_UNKNOWN;
        if (control->GetIDsOfNames(IID_NULL, names, 1, 0x804, &id) == S_OK && id == ids[i])
          ++r.names_resolved;
      }
      Bstr doc;
      // Reads the help string of member id 3, which the report keeps as set_focus_help.
      if (SUCCEEDED(info->GetDocumentation(3, nullptr, doc.out()))) r.set_focus_help = doc.Utf8();
    }
    ComPtr<IControlInfo> control_info;
    ComPtr<ITypeInfo> events_info;
    if (SUCCEEDED(control.As(IID_IControlInfo, &control_info)) &&
        SUCCEEDED(control_info->GetEventTypeInfo(0x409, events_info.out())))
      r.events = MemberNames(events_info.get(), nullptr);

    // The event source.
    ComPtr<IConnectionPointContainer> container;
    ComPtr<IConnectionPoint> point;
    if (SUCCEEDED(control.As(IID_IConnectionPointContainer, &container)))
      r.events_point = container->FindConnectionPoint(events_iid, point.out());
    if (point) {
      // The sink a page script would be: it takes any event and keeps nothing.
      ComPtr<platform::com::EventSink> sink = platform::com::EventSink::Create(events_iid, nullptr);
      DWORD cookie = 0;
      r.advised = point->Advise(sink.get(), &cookie);
      if (SUCCEEDED(r.advised)) point->Unadvise(cookie);
    }

    // The property page, by the CLSID the control names.
    CAUUID pages{};
    // Only a control that names exactly one page is tried; the page is given the control with
    // SetObjects, and given none again before it is released.
    if (control_info && SUCCEEDED(control_info->GetPages(&pages)) && pages.cElems == 1) {
      ComPtr<IPropertyPage> page;
      if (SUCCEEDED(platform::com::CoCreateInstance(pages.pElems[0], nullptr, IID_IPropertyPage,
                                                    page.out_void()))) {
        IUnknown* objects[1] = {control.get()};
        page->SetObjects(1, objects);
        PROPPAGEINFO pinfo{};
        if (SUCCEEDED(page->GetPageInfo(&pinfo))) {
          r.page_title = Bstr::Attach(pinfo.pszTitle).Utf8();
          r.page_width = pinfo.size.cx;
          r.page_height = pinfo.size.cy;
        }
        Bstr text;
        RECT where{};
        if (SUCCEEDED(page->GetStaticText(0, text.out(), &where))) r.page_text = text.Utf8();
        page->SetObjects(0, nullptr);
      }
    }
    // pages was zero-initialised, so when GetPages did not run, free receives null.
    free(pages.pElems);

    // Each flag is true only when the category's list of classes holds the control's CLSID.
    r.in_safe_for_initializing =
        Contains(platform::com::ClassesImplementing(safe_init), control_clsid);
    r.in_safe_for_scripting =
        Contains(platform::com::ClassesImplementing(safe_script), control_clsid);

    DISPID play_video = DISPID_UNKNOWN;
    DWORD misc = 0;
    // The C caller gets the object made by CLSID. Its success stands only if PlayVideo resolves to
    // id 1 and GetMiscStatus gives 0x00020191; otherwise E_FAIL is recorded.
    r.c_face = zelvio_host_drive_from_c(by_clsid.get(), &r.c_sound_state, &play_video, &misc);
    if (SUCCEEDED(r.c_face) && (play_video != 1 || misc != 0x00020191)) r.c_face = E_FAIL;
  }
  // Every ComPtr of the block has been released by here, so nothing the host made is still held
  // when CanUnloadNow is asked.
  platform::com::CoFreeUnusedLibraries();
  r.can_unload_after = server.CanUnloadNow();
  r.unregistered = server.Unregister();
  ComPtr<IUnknown> after;
  // Made after unregistering, this creation's result shows whether the ProgID still leads to a
  // class.
  r.progid_after_unregister = CreateByProgID(ZELVIO_PROGID_CTRL, IID_IUnknown, after.out_void());
  return r;
}

void PrintReport(const HostReport& r, std::ostream& out) {
  // Formats an HRESULT as eight hex digits, S_OK as 0x00000000.
  auto hr = [](HRESULT value) {
    char text[16];
    snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return std::string(text);
  };
  out << "DllRegisterServer: " << hr(r.registered) << "\n"
      << "create by CLSID: " << hr(r.created_by_clsid) << "\n"
      << "create by ProgID " << ZELVIO_PROGID_CTRL << ": " << hr(r.created_by_progid) << "\n"
      << "members: " << r.members.size() << ", found by name in mixed case: " << r.names_resolved
      << "\n"
      << "SetFocus help: " << r.set_focus_help << "\n"
      << "events: " << r.events.size() << "\n"
      << "event source: " << hr(r.events_point) << ", Advise: " << hr(r.advised) << "\n"
      << "property page: \"" << r.page_title << "\" " << r.page_width << "x" << r.page_height
      << ": " << r.page_text << "\n"
      << "safe for initialising: " << (r.in_safe_for_initializing ? "yes" : "no")
      << ", safe for scripting: " << (r.in_safe_for_scripting ? "yes" : "no") << "\n"
      << "C caller: " << hr(r.c_face) << ", SoundState read back " << r.c_sound_state << "\n"
      << "DllCanUnloadNow after release: " << hr(r.can_unload_after) << "\n"
      << "DllUnregisterServer: " << hr(r.unregistered) << "\n"
      << "create by ProgID after: " << hr(r.progid_after_unregister) << "\n";
}

}  // namespace zelvio_host
