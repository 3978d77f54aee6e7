// find_hisi_abi.h
//
// The exports of the outside search library (Brix/DVSNETClient.so) and the found-callback it
// calls, as plain C functions. Shared by the binding and by the stand-in library the tests
// build. Texts are NUL-terminated 8-bit strings valid during the call; ports and the 16-bit
// number travel in 32-bit slots.
#pragma once

#include <cstdint>

extern "C" {

// Called once per camera found, on the library's thread or inside DVSNET_SearchServers.
// `unused1` and `unused3` belong to the library and are not read.
typedef void (*DVSNET_FoundCallback)(intptr_t unused1, const char* name, intptr_t unused3,
                                     const char* ip, const uint8_t* mac, int32_t http_port,
                                     int32_t data_port, const char* netmask, const char* gateway,
                                     const char* lib_text, const char* dns, int32_t lib_port,
                                     int32_t lib_value, int32_t ip_mode, void* user);

// 0 = search started. The wizard passes 3000, 1, the callback, its instance and 0.
typedef int32_t (*DVSNET_SearchServers_t)(int32_t a, int32_t b, DVSNET_FoundCallback callback,
                                          void* user, int32_t c);
// 0 = settings written. `dhcp` is 1 for DHCP, else 0.
typedef int32_t (*DVSNET_ConfigServer_t)(const uint8_t* mac, const char* user, const char* password,
                                         const char* name, const char* ip, int32_t http_port,
                                         int32_t data_port, const char* netmask,
                                         const char* gateway, const char* lib_text, const char* dns,
                                         int32_t lib_port, int32_t dhcp);
// Ends a running search; no callback follows its return. The result is not read.
typedef int32_t (*DVSNET_StopSearch_t)(void);

}  // extern "C"
