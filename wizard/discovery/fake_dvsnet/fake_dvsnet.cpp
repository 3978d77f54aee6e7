// The stand-in search library. Built three times: complete, without DVSNET_SearchServers and
// DVSNET_StopSearch (FAKE_DVSNET_NO_SEARCH), and without DVSNET_ConfigServer
// (FAKE_DVSNET_NO_CONFIG).
#include "wizard/discovery/fake_dvsnet/fake_dvsnet.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "wizard/discovery/find_hisi_abi.h"

// Exports each entry point under its unmangled C name with default visibility, so the binding and
// the tests can look each one up by name in the loaded object.
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Holds everything the exports share in one process-wide object: the mutex guards the cameras,
// mode, results, counts and last arguments, while callbacks and stopping are atomics because the
// worker thread touches them without taking the mutex.
struct State {
  std::mutex mutex;
  std::vector<FakeDvsnetCamera> cameras;
  int32_t mode = kFakeDvsnetInline;
  int32_t search_result = 0;
  int32_t config_result = 0;
  int32_t search_calls = 0;
  FakeDvsnetSearch last_search{};
  int32_t config_calls = 0;
  FakeDvsnetConfig last_config{};
  int32_t stop_calls = 0;
  std::atomic<int32_t> callbacks{0};
  std::atomic<bool> stopping{false};
  std::thread worker;

  // Joining here keeps a still-joinable worker from reaching std::thread's destructor at static
  // teardown, which would call std::terminate.
  ~State() { Join(); }
  // Raises stopping so a repeat-mode worker leaves its loop, waits for it, then lowers the flag so
  // the next worker starts clear; with no worker it only toggles the flag.
  void Join() {
    stopping = true;
    if (worker.joinable()) worker.join();
    stopping = false;
  }
};

// A function-local static, so the state is built on first use from whichever export runs first.
State& TheState() {
  static State state;
  return state;
}

// Calls back once per camera, in order, with fixed values in the two slots the binding ignores. It
// runs without the mutex, so a callback may call the locking controls without deadlock. It is
// maybe_unused because the build without the search exports never calls it.
[[maybe_unused]] void Report(const std::vector<FakeDvsnetCamera>& cameras,
                             DVSNET_FoundCallback callback, void* user) {
  State& s = TheState();
  for (const FakeDvsnetCamera& c : cameras) {
    callback(0x11, c.name, 0x33, c.ip, c.mac, c.http_port, c.data_port, c.netmask, c.gateway,
             c.lib_text, c.dns, c.lib_port, c.lib_value, c.ip_mode, user);
    ++s.callbacks;
  }
}

// Records a null text as the literal "(null)"; snprintf truncates to size-1 characters and always
// terminates, so a 70-character user is kept as its first 63 in the 64-byte field. It is
// maybe_unused because the build without the config export never calls it.
[[maybe_unused]] void Copy(char* out, size_t size, const char* text) {
  std::snprintf(out, size, "%s", text != nullptr ? text : "(null)");
}

}  // namespace

#ifndef FAKE_DVSNET_NO_SEARCH
// Counts the call and stores its arguments even when the set result is non-zero; in that case it
// returns the result at once, with no callbacks and no thread.
FAKE_EXPORT int32_t DVSNET_SearchServers(int32_t a, int32_t b, DVSNET_FoundCallback callback,
                                         void* user, int32_t c) {
  State& s = TheState();
  std::vector<FakeDvsnetCamera> cameras;
  int32_t mode;
  int32_t result;
  {
    // Copies the cameras and mode under the lock and reports from the copy, so controls called
    // meanwhile cannot change a search in progress.
    std::lock_guard<std::mutex> lock(s.mutex);
    ++s.search_calls;
    s.last_search = FakeDvsnetSearch{a, b, c, user};
    cameras = s.cameras;
    mode = s.mode;
    result = s.search_result;
  }
  if (result != 0) return result;
  if (mode == kFakeDvsnetInline) {
    Report(cameras, callback, user);
    return 0;
  }
  // Joins any earlier worker first, because assigning to a still-joinable std::thread would call
  // std::terminate.
  s.Join();
  // The worker captures the copy by value. In thread mode the loop body runs once; in repeat mode
  // it reports every 1 ms until Join raises stopping.
  s.worker = std::thread([cameras, callback, user, mode] {
    State& st = TheState();
    do {
      Report(cameras, callback, user);
      if (mode == kFakeDvsnetRepeat) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    } while (mode == kFakeDvsnetRepeat && !st.stopping);
  });
  return 0;
}

// Joins before counting, so when this returns no worker callback is still running.
FAKE_EXPORT int32_t DVSNET_StopSearch(void) {
  State& s = TheState();
  s.Join();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.stop_calls;
  return 0;
}
#endif

#ifndef FAKE_DVSNET_NO_CONFIG
FAKE_EXPORT int32_t DVSNET_ConfigServer(const uint8_t* mac, const char* user, const char* password,
                                        const char* name, const char* ip, int32_t http_port,
                                        int32_t data_port, const char* netmask, const char* gateway,
                                        const char* lib_text, const char* dns, int32_t lib_port,
                                        int32_t dhcp) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  ++s.config_calls;
  FakeDvsnetConfig& c = s.last_config;
  // Clears the last record before filling it, so a null mac leaves six zero bytes and no field
  // from an earlier call survives; the call is counted and recorded whatever config_result is set
  // to.
  c = FakeDvsnetConfig{};
  if (mac != nullptr) std::memcpy(c.mac, mac, 6);
  Copy(c.user, sizeof c.user, user);
  Copy(c.password, sizeof c.password, password);
  Copy(c.name, sizeof c.name, name);
  Copy(c.ip, sizeof c.ip, ip);
  c.http_port = http_port;
  c.data_port = data_port;
  Copy(c.netmask, sizeof c.netmask, netmask);
  Copy(c.gateway, sizeof c.gateway, gateway);
  Copy(c.lib_text, sizeof c.lib_text, lib_text);
  Copy(c.dns, sizeof c.dns, dns);
  c.lib_port = lib_port;
  c.dhcp = dhcp;
  return s.config_result;
}
#endif

// Joins the worker before taking the lock, then restores the state of a fresh load: no cameras,
// inline mode, and zero results, counts and last arguments.
FAKE_EXPORT void FakeDvsnet_Reset(void) {
  State& s = TheState();
  s.Join();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cameras.clear();
  s.mode = kFakeDvsnetInline;
  s.search_result = s.config_result = 0;
  s.search_calls = s.config_calls = s.stop_calls = 0;
  s.last_search = FakeDvsnetSearch{};
  s.last_config = FakeDvsnetConfig{};
  s.callbacks = 0;
}

FAKE_EXPORT void FakeDvsnet_AddCamera(const FakeDvsnetCamera* camera) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.cameras.push_back(*camera);
}

FAKE_EXPORT void FakeDvsnet_SetMode(int32_t mode) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.mode = mode;
}

FAKE_EXPORT void FakeDvsnet_SetResults(int32_t search_result, int32_t config_result) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.search_result = search_result;
  s.config_result = config_result;
}

FAKE_EXPORT int32_t FakeDvsnet_SearchCalls(FakeDvsnetSearch* last) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (last != nullptr) *last = s.last_search;
  return s.search_calls;
}

FAKE_EXPORT int32_t FakeDvsnet_ConfigCalls(FakeDvsnetConfig* last) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (last != nullptr) *last = s.last_config;
  return s.config_calls;
}

FAKE_EXPORT int32_t FakeDvsnet_StopCalls(void) {
  State& s = TheState();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.stop_calls;
}

// Reads the atomic count without the mutex, which the worker's increments never take either.
FAKE_EXPORT int32_t FakeDvsnet_CallbacksMade(void) { return TheState().callbacks; }
