// container_host.h
//
// A container host for the player control, built the way a client program would be: it
// links only the host side of the component layer, loads libzelvio.so by its path to
// register it into a registry file, and then finds and creates the control through that file
// alone (by CLSID and by ProgID), scripts it through IDispatch, reads its type information,
// its event source and its property page, and finds it in the component categories.
//
// One thread: everything runs on the caller's.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/os/dynamic_library.h"

namespace zelvio_host {

// libzelvio.so as the host loads it for registration.
class ServerLibrary {
 public:
  // Loads the library at `absolute_path`; false when it or one of its entry points is missing,
  // and Error() then says why.
  bool Open(const std::string& absolute_path);
  const std::string& Error() const { return error_; }
  HRESULT Register();
  HRESULT Unregister();
  HRESULT CanUnloadNow();

 private:
  platform::os::DynamicLibrary library_;
  HRESULT (*register_)() = nullptr;
  HRESULT (*unregister_)() = nullptr;
  HRESULT (*can_unload_now_)() = nullptr;
  std::string error_;
};

// CLSIDFromProgID, then CoCreateInstance.
HRESULT CreateByProgID(const char* prog_id, const IID& iid, void** object);

// What one run of the container found.
struct HostReport {
  std::string load_error;  // why the library could not be loaded; empty when it was
  HRESULT registered = E_FAIL;
  HRESULT created_by_clsid = E_FAIL;
  HRESULT created_by_progid = E_FAIL;
  HRESULT events_point = E_FAIL;  // FindConnectionPoint of the event interface
  HRESULT advised = E_FAIL;
  std::vector<std::string> members;  // _DZelvio's members as its type information lists them
  size_t names_resolved = 0;         // of those, found by GetIDsOfNames in mixed case
  std::string set_focus_help;
  std::vector<std::string> events;  // _DZelvioEvents' members
  std::string page_title;
  long page_width = 0;
  long page_height = 0;
  std::string page_text;
  bool in_safe_for_initializing = false;
  bool in_safe_for_scripting = false;
  HRESULT c_face = E_FAIL;  // the C caller's run over the tables
  LONG c_sound_state = 0;   // what the C caller read back after writing 1
  HRESULT can_unload_after = E_FAIL;
  HRESULT unregistered = E_FAIL;
  HRESULT progid_after_unregister = S_OK;
};

// Runs the whole container: register `library_path` into the registry file at
// `registry_path`, create, query and release the control and its page, unregister. A library
// that cannot be loaded ends the run with only `load_error` set.
HostReport RunContainer(const std::string& library_path, const std::string& registry_path);
// A camera to show in the control's own window.
struct CameraRun {
  std::string ip;
  int port = 80;
  std::string user = "admin";
  std::string password;
  int stream_id = 0;
  double seconds = 3;
  bool full_screen = false;  // ShowMax for the middle third of the run, then ShowNormal
};
// Registers the library, creates the control by ProgID, advises a sink that prints every
// event, activates the control without a host window (it opens its own), searches, plays the
// camera for `run.seconds` while turning the control's queue, takes a snapshot, stops,
// releases and unregisters, printing each result. 0 when the library could be unloaded after;
// 1, with one line on `error` saying why, when it could not be loaded or registered.
int RunCamera(const std::string& library_path, const std::string& registry_path,
              const CameraRun& run, std::ostream& out, std::ostream& error);

// The report as text, one finding a line.
void PrintReport(const HostReport& report, std::ostream& out);

}  // namespace zelvio_host

// The C caller (c_face.c): writes SoundState through IDispatch, reads it back, looks up a name
// in mixed case and asks the control's misc status, all through the function tables.
extern "C" HRESULT zelvio_host_drive_from_c(IUnknown* control, LONG* sound_state,
                                            DISPID* play_video_id, DWORD* misc_status);
