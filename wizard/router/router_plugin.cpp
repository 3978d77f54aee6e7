#include "wizard/router/router_plugin.h"

#include <cstring>
#include <vector>

#include "platform/os/dynamic_library.h"
#include "wizard/router/router_plugin_abi.h"

namespace {

// A reply a plug-in hands over as its own text is read up to here at most.
constexpr size_t kMaxOwnReply = 16 * 1024 * 1024;

const char* OrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

}  // namespace

uint8_t CallPlugin(const std::string& library_path, const char* export_name, const std::string& ip,
                   const std::string& user, const std::string& pwd, std::string& xml) {
  uint8_t result = kPluginProgramError;
  // The request needs a terminating zero inside the buffer the plug-in is told of.
  if (xml.size() >= kRouterExchangeBytes) return result;
  try {
    // One byte more than the plug-in may write, so a reply filling its buffer still ends.
    std::vector<char> buffer(kRouterExchangeBytes + 1, '\0');
    std::memcpy(buffer.data(), xml.data(), xml.size());

    platform::os::DynamicLibrary library;
    if (!library.Open(library_path)) return result;
    auto* call = reinterpret_cast<RouterPortForwardFunc>(library.Symbol(export_name));
    if (!call) return result;

    char* reply = buffer.data();
    result = call(OrNull(ip), OrNull(user), OrNull(pwd), &reply);

    // Copied before the library goes: a text of the plug-in's own lives in its memory. It is
    // the plug-in's to free, never ours.
    const char* buffer_end = buffer.data() + buffer.size();
    if (reply == nullptr) {
      xml.clear();
    } else if (reply >= buffer.data() && reply < buffer_end) {
      xml.assign(reply, strnlen(reply, static_cast<size_t>(buffer_end - reply)));
    } else {
      xml.assign(reply, strnlen(reply, kMaxOwnReply));
    }
  } catch (...) {
    // Nothing escapes a plug-in call; the code stays as it was.
  }
  return result;
}

uint8_t GetPortForward(const std::string& library_path, const std::string& ip,
                       const std::string& user, const std::string& pwd, std::string& xml) {
  xml.clear();
  return CallPlugin(library_path, "GetPortForward", ip, user, pwd, xml);
}

uint8_t SetPortForward(const std::string& library_path, const std::string& ip,
                       const std::string& user, const std::string& pwd, std::string& xml) {
  return CallPlugin(library_path, "SetPortForward", ip, user, pwd, xml);
}

const char* PluginMessageKey(uint8_t code) {
  switch (code) {
    case kPluginLoginRefused:
      return "IDS_INVALID_USER";
    case kPluginWrongRouter:
      return "IDS_SELECT_ROUTER";
    case kPluginReadFailed:
      return "IDS_GETDATA_ERROR";
    case kPluginBadData:
      return "IDS_DATA_ERROR";
    case kPluginProgramError:
      return "IDS_PROGRAM_ERROR";
    case kPluginBadParameter:
      return "IDS_PARAMETER_ERROR";
    default:
      return "IDS_GETROUTER_ERROR";
  }
}
