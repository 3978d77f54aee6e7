// router_plugin_abi.h
//
// What the wizard and a router plug-in (one shared object per router model, in the program's
// Router folder) agree on. Shared by the wizard's binding and the stand-in plug-ins its tests
// build.
//
// Both exports take the router's address, user name and password (NUL-terminated 8-bit
// texts; a null pointer for an empty text) and the address of a pointer to the exchange
// buffer. The buffer holds the request port list (empty for a read); the plug-in writes its
// reply there, or points the pointer at a text of its own, which stays owned by the plug-in
// and is copied before the library is unloaded. The result is a status code (0 success).
//
// A plug-in states its version in an ELF note (ROUTER_PLUGIN_VERSION below), which the wizard
// reads from the file without loading it.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef uint8_t (*RouterPortForwardFunc)(const char* ip, const char* user, const char* pwd,
                                         char** xchg);

}  // extern "C"

// The exchange buffer the plug-in may write; a request must be shorter, so that a terminating
// zero remains.
constexpr size_t kRouterExchangeBytes = 102400;

// The version note: owner "Quorvin", type 1, four 16-bit numbers (major, minor, release,
// build) in the file's byte order, in a section of its own.
constexpr uint32_t kRouterVersionNoteType = 1;
#define ROUTER_PLUGIN_VERSION(a, b, c, d)                                                       \
  extern "C" __attribute__((section(".note.quorvin.version"), used, aligned(4))) const struct { \
    uint32_t namesz, descsz, type;                                                              \
    char name[8];                                                                               \
    uint16_t version[4];                                                                        \
  } router_plugin_version_note = {8, 8, kRouterVersionNoteType, "Quorvin", {a, b, c, d}}
