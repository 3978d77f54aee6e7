// fake_dvsnet.h
//
// Test controls of the stand-in search library (built as a shared object in the test tree). The
// library reports the cameras added here, inline from DVSNET_SearchServers or from a thread of
// its own, and records what its exports receive. Tests reach these functions by loading the
// same file they hand to the binding.
//
// Thread-safe.
#pragma once

#include <cstdint>

extern "C" {

struct FakeDvsnetCamera {
  char name[32];
  char ip[16];
  uint8_t mac[6];
  int32_t http_port;
  int32_t data_port;
  char netmask[16];
  char gateway[16];
  char lib_text[32];
  char dns[16];
  int32_t lib_port;
  int32_t lib_value;
  int32_t ip_mode;
};

struct FakeDvsnetConfig {
  uint8_t mac[6];
  char user[64];
  char password[64];
  char name[64];
  char ip[32];
  int32_t http_port;
  int32_t data_port;
  char netmask[32];
  char gateway[32];
  char lib_text[64];
  char dns[32];
  int32_t lib_port;
  int32_t dhcp;
};

struct FakeDvsnetSearch {
  int32_t a;
  int32_t b;
  int32_t c;
  void* user;
};

enum FakeDvsnetMode {
  kFakeDvsnetInline = 0,  // every camera once, inside DVSNET_SearchServers
  kFakeDvsnetThread = 1,  // every camera once, from the library's own thread
  kFakeDvsnetRepeat = 2,  // from its own thread, over and over until DVSNET_StopSearch
};

typedef void (*FakeDvsnet_Reset_t)(void);
typedef void (*FakeDvsnet_AddCamera_t)(const FakeDvsnetCamera* camera);
typedef void (*FakeDvsnet_SetMode_t)(int32_t mode);
typedef void (*FakeDvsnet_SetResults_t)(int32_t search_result, int32_t config_result);
// Counts of calls so far; the last call's arguments when `last` is not null.
typedef int32_t (*FakeDvsnet_SearchCalls_t)(FakeDvsnetSearch* last);
typedef int32_t (*FakeDvsnet_ConfigCalls_t)(FakeDvsnetConfig* last);
typedef int32_t (*FakeDvsnet_StopCalls_t)(void);
// Callbacks made so far.
typedef int32_t (*FakeDvsnet_CallbacksMade_t)(void);

}  // extern "C"
