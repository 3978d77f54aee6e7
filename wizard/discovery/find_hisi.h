// find_hisi.h
//
// The binding of the outside search library that finds and configures one camera family
// (kind 4). The library, Brix/DVSNETClient.so beside the program (names matched without regard
// to case), is loaded when the binding is made and unloaded when it goes; without it the wizard
// runs without that family and Search and Config report false.
//
// Every camera the library reports becomes a TDevInfo handed to the owner's callback, on the
// library's thread or inside Search: the callback must move the record to the main thread
// synchronously (it is valid only during the call). Destruction stops the library's search
// before unloading it, so no callback follows.
//
// Search, Config and destruction run on the owner's (main) thread; SetCallback may race the
// library's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "platform/os/dynamic_library.h"
#include "platform/os/mutex.h"
#include "wizard/camera/dev_info.h"
#include "wizard/discovery/find_hisi_abi.h"
#include "wizard/discovery/search_library.h"

class TFind_Hisi : public SearchLibrary {
 public:
  using TFoundCallback = std::function<void(const TDevInfo&)>;

  // Loads the library from the program's folder.
  TFind_Hisi();
  // Loads it from `program_folder` (an absolute path) instead.
  explicit TFind_Hisi(const std::string& program_folder);
  ~TFind_Hisi() override;
  TFind_Hisi(const TFind_Hisi&) = delete;
  TFind_Hisi& operator=(const TFind_Hisi&) = delete;

  // Stores the owner's method that receives each camera found.
  void SetCallback(TFoundCallback callback);
  // False without the library or its search export; else starts a search and returns whether
  // the library accepted it (result 0).
  bool Search() override;
  // Writes `record`'s network settings (and its User and Password as the login) through the
  // library. False without the library or its export, for a text holding a NUL (it would be
  // cut), or when the library reports failure (non-zero).
  bool Config(const TDevInfo& record) override;
  bool Loaded() const { return library_.IsOpen(); }

  // Hands one found camera to the callback; called by HisiFoundCallback.
  void Deliver(const TDevInfo& record);

  // Where the library lies below the program's folder.
  static constexpr const char* kLibraryPath = "Brix/DVSNETClient.so";

 private:
  platform::os::DynamicLibrary library_;
  platform::os::Mutex mutex_;
  TFoundCallback callback_ GUARDED_BY(mutex_);
};

// The record the library's found-callback describes: kind 4, sub-type 0, MAC as 12 upper-case
// hex digits, address mode 1 for DHCP (1), else 2. Null texts read as empty.
TDevInfo HisiRecord(const char* name, const char* ip, const uint8_t* mac, int32_t http_port,
                    int32_t data_port, const char* netmask, const char* gateway,
                    const char* lib_text, const char* dns, int32_t lib_port, int32_t lib_value,
                    int32_t ip_mode);

// The found-callback given to the library; `user` is the TFind_Hisi that started the search.
extern "C" void HisiFoundCallback(intptr_t unused1, const char* name, intptr_t unused3,
                                  const char* ip, const uint8_t* mac, int32_t http_port,
                                  int32_t data_port, const char* netmask, const char* gateway,
                                  const char* lib_text, const char* dns, int32_t lib_port,
                                  int32_t lib_value, int32_t ip_mode, void* user);
