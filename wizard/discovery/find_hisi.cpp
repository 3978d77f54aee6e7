/*
 * Binds a camera search library loaded from below the program's folder, looking up each export by
 * name at the time of the call, so a library lacking one just makes that call report false. The
 * library reports each camera through HisiFoundCallback with this object as the user pointer.
 * HisiRecord converts the C arguments into a TDevInfo, and Deliver hands it to the callback stored
 * by SetCallback. The mutex guards only that stored callback, since the library may call back on
 * its own thread.
 */
#include "wizard/discovery/find_hisi.h"

#include <optional>

#include "platform/os/mutex.h"
#include "platform/os/paths.h"
#include "platform/os/thread_check.h"
#include "wizard/discovery/search_protocols.h"

namespace {

std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : ""; }

// A std::string may carry embedded NULs that c_str() would silently cut off: "sec\0ret" (7
// characters) would reach the library as "sec".
bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

}  // namespace

TFind_Hisi::TFind_Hisi() : TFind_Hisi(platform::os::ProgramFolder()) {}

TFind_Hisi::TFind_Hisi(const std::string& program_folder) {
  // A missing library is normal (the family is optional) and reported nowhere.
  const std::optional<std::string> path =
      platform::os::FindCaseInsensitive(program_folder, kLibraryPath);
  if (path) library_.Open(*path);
}

TFind_Hisi::~TFind_Hisi() {
  if (!library_.IsOpen()) return;
  if (auto stop = reinterpret_cast<DVSNET_StopSearch_t>(library_.Symbol("DVSNET_StopSearch"))) {
    stop();
  }
  library_.Close();
}

void TFind_Hisi::SetCallback(TFoundCallback callback) {
  platform::os::MutexLock lock(mutex_);
  callback_ = std::move(callback);
}

bool TFind_Hisi::Search() {
  CHECK_ON_MAIN_THREAD();
  if (!library_.IsOpen()) return false;
  auto search = reinterpret_cast<DVSNET_SearchServers_t>(library_.Symbol("DVSNET_SearchServers"));
  if (search == nullptr) return false;
  // Returns true only for result 0; with a library that reports inline, every callback has already
  // run by the time this returns.
  return search(3000, 1, &HisiFoundCallback, this, 0) == 0;
}

bool TFind_Hisi::Config(const TDevInfo& record) {
  CHECK_ON_MAIN_THREAD();
  if (!library_.IsOpen()) return false;
  auto config = reinterpret_cast<DVSNET_ConfigServer_t>(library_.Symbol("DVSNET_ConfigServer"));
  if (config == nullptr) return false;
  for (const std::string* text :
       {&record.User, &record.Password, &record.DevName, &record.IP, &record.NetMask,
        &record.Gateway, &record.LibText, &record.Dns1}) {
    if (HoldsNul(*text)) return false;
  }
  uint8_t mac[6];
  // Accepts lower-case hex text too, as the tests show "001a2b3c4d5e" reaching the library as
  // bytes 00 1A 2B 3C 4D 5E.
  HexTextToBytes(record.Mac, mac, 6);
  // IPMode 1 becomes dhcp 1, and any other value, such as 0 or 2, becomes 0.
  return config(mac, record.User.c_str(), record.Password.c_str(), record.DevName.c_str(),
                record.IP.c_str(), record.HttpPort, record.DataPort, record.NetMask.c_str(),
                record.Gateway.c_str(), record.LibText.c_str(), record.Dns1.c_str(), record.LibPort,
                record.IPMode == 1 ? 1 : 0) == 0;
}

void TFind_Hisi::Deliver(const TDevInfo& record) {
  // Copying the function lets a SetCallback on the main thread replace callback_ without
  // destroying the one being called.
  TFoundCallback callback;
  {
    platform::os::MutexLock lock(mutex_);
    callback = callback_;
  }
  // Called outside the lock: the owner waits here for the main thread, which may be setting a
  // new callback meanwhile.
  if (callback) callback(record);
}

TDevInfo HisiRecord(const char* name, const char* ip, const uint8_t* mac, int32_t http_port,
                    int32_t data_port, const char* netmask, const char* gateway,
                    const char* lib_text, const char* dns, int32_t lib_port, int32_t lib_value,
                    int32_t ip_mode) {
  TDevInfo record;
  record.SubType = 0;
  record.Kind = DevKind::kLibrary;
  record.DevName = TextOrEmpty(name);
  record.IP = TextOrEmpty(ip);
  if (mac != nullptr) record.Mac = MacToHexText(mac);
  // The cast to uint16_t keeps only the low 16 bits, as it does for DataPort and LibPort below: a
  // lib_port of 0x12345 becomes 0x2345.
  record.HttpPort = static_cast<uint16_t>(http_port);
  record.DataPort = static_cast<uint16_t>(data_port);
  record.NetMask = TextOrEmpty(netmask);
  record.Gateway = TextOrEmpty(gateway);
  record.LibText = TextOrEmpty(lib_text);
  record.Dns1 = TextOrEmpty(dns);
  record.LibPort = static_cast<uint16_t>(lib_port);
  record.LibValue = lib_value;
  record.IPMode = ip_mode == 1 ? 1 : 2;
  return record;
}

extern "C" void HisiFoundCallback(intptr_t unused1, const char* name, intptr_t unused3,
                                  const char* ip, const uint8_t* mac, int32_t http_port,
                                  int32_t data_port, const char* netmask, const char* gateway,
                                  const char* lib_text, const char* dns, int32_t lib_port,
                                  int32_t lib_value, int32_t ip_mode, void* user) {
  (void)unused1;
  (void)unused3;
  // A null user leaves no instance to deliver to, so the camera is dropped.
  if (user == nullptr) return;
  // No exception may unwind into the library's C frames.
  try {
    // An exception from building the record or from the owner's callback is swallowed, so that
    // camera is simply lost.
    const TDevInfo record = HisiRecord(name, ip, mac, http_port, data_port, netmask, gateway,
                                       lib_text, dns, lib_port, lib_value, ip_mode);
    static_cast<TFind_Hisi*>(user)->Deliver(record);
  } catch (...) {
  }
}
