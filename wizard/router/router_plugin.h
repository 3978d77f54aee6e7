// router_plugin.h
//
// Calling a router plug-in: load the library, call one export with the router's login and the
// exchange buffer, copy the reply, unload. Nothing of a plug-in stays loaded between calls.
// The call blocks its thread for as long as the plug-in works.
//
// Any thread (the dialog calls it on the main thread).
#pragma once

#include <cstdint>
#include <string>

// Status codes of a plug-in call.
constexpr uint8_t kPluginOk = 0;
constexpr uint8_t kPluginLoginRefused = 1;
constexpr uint8_t kPluginWrongRouter = 2;
constexpr uint8_t kPluginReadFailed = 3;
constexpr uint8_t kPluginBadData = 4;
constexpr uint8_t kPluginProgramError = 6;  // also: not loadable, export missing, request too long
constexpr uint8_t kPluginBadParameter = 7;

// Calls `export_name` of the library at `library_path` (absolute). `xml` carries the request
// in (empty for a read) and the reply out, also when the code is not 0. Empty texts go to the
// plug-in as null pointers. Returns the plug-in's code, or 6 when the library cannot be loaded,
// lacks the export, or the request does not fit the exchange buffer (then nothing is loaded).
uint8_t CallPlugin(const std::string& library_path, const char* export_name, const std::string& ip,
                   const std::string& user, const std::string& pwd, std::string& xml);
// CallPlugin with "GetPortForward" and an empty request.
uint8_t GetPortForward(const std::string& library_path, const std::string& ip,
                       const std::string& user, const std::string& pwd, std::string& xml);
// CallPlugin with "SetPortForward".
uint8_t SetPortForward(const std::string& library_path, const std::string& ip,
                       const std::string& user, const std::string& pwd, std::string& xml);

// The message key the dialog shows for a code other than 0.
const char* PluginMessageKey(uint8_t code);
