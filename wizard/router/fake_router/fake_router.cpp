// A stand-in router plug-in for the tests. Each call reads its orders from a control file
// beside the library ("<library file>.ctl") and records what it got beside it, since the
// wizard unloads the library after every call and nothing survives in memory.
//
// Control file, one "key=value" a line (missing keys take the default):
//   get.code, set.code   the status code each export returns (default 0)
//   get.reply            "file" (default): the bytes of "<library file>.get.xml"
//   set.reply            "echo" (default): the request as it came; "reordered": its
//                        <PortForward> elements in reverse order; "foreign_first": a row for
//                        10.9.9.9 put before them; "drop_last": the last one left out;
//                        "lower_tcp": each <Protocol>TCP</Protocol> written in lower case;
//                        "file": the bytes of "<library file>.set.xml"
//   get.to, set.to       where the reply goes: "buffer" (default) into the exchange buffer;
//                        "own": the pointer set to a text of the plug-in's own; "untouched":
//                        nothing written; "overflow": 102,400 bytes of "x" with no zero
//
// Record, appended to "<library file>.log" per call: "call=<export>", "loads=<calls since
// this library was loaded>", "ip=", "user=", "pwd=" ("(null)" for a null pointer) and
// "request=<bytes>"; the request itself goes to "<library file>.<export>.req".
//
// Built in variants: FAKE_ROUTER_NO_GET / FAKE_ROUTER_NO_SET leave an export out, and
// FAKE_ROUTER_VERSION_A..D set the version note (none: no note).
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "wizard/router/router_plugin_abi.h"

#ifdef FAKE_ROUTER_VERSION_A
ROUTER_PLUGIN_VERSION(FAKE_ROUTER_VERSION_A, FAKE_ROUTER_VERSION_B, FAKE_ROUTER_VERSION_C,
                      FAKE_ROUTER_VERSION_D);
#endif

namespace {

int g_calls_since_load = 0;
std::string g_own_reply;  // the text handed out with "own"; lives until the library goes

std::string LibraryFile() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&LibraryFile), &info) == 0 || !info.dli_fname) return "";
  return info.dli_fname;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::map<std::string, std::string> ReadControl(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream in(ReadAll(path));
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

std::string Value(const std::map<std::string, std::string>& keys, const std::string& key,
                  const std::string& fallback) {
  auto it = keys.find(key);
  return it == keys.end() ? fallback : it->second;
}

// The request split around its <PortForward> elements.
struct Split {
  std::string head, tail;
  std::vector<std::string> rows;
};
Split SplitRows(const std::string& xml) {
  Split s;
  const std::string open = "<PortForward>", close = "</PortForward>";
  size_t at = xml.find(open);
  if (at == std::string::npos) {
    s.head = xml;
    return s;
  }
  s.head = xml.substr(0, at);
  size_t end = at;
  while (at != std::string::npos) {
    const size_t stop = xml.find(close, at);
    if (stop == std::string::npos) break;
    end = stop + close.size();
    s.rows.push_back(xml.substr(at, end - at));
    at = xml.find(open, end);
  }
  s.tail = xml.substr(end);
  return s;
}
std::string Join(const Split& s) {
  std::string out = s.head;
  for (const std::string& r : s.rows) out += r;
  return out + s.tail;
}

std::string SetReply(const std::string& how, const std::string& request,
                     const std::string& library) {
  if (how == "file") return ReadAll(library + ".set.xml");
  Split s = SplitRows(request);
  if (how == "reordered") {
    std::reverse(s.rows.begin(), s.rows.end());
  } else if (how == "foreign_first") {
    s.rows.insert(s.rows.begin(),
                  "<PortForward><Name>other</Name><IP>10.9.9.9</IP><PubPort>21</PubPort>"
                  "<PriPort>21</PriPort><Protocol>TCP</Protocol><Status>\xD3\xD0\xD0\xA7"
                  "</Status><OrderId>9</OrderId><isUpdate>2</isUpdate></PortForward>");
  } else if (how == "drop_last") {
    if (!s.rows.empty()) s.rows.pop_back();
  } else if (how == "lower_tcp") {
    for (std::string& r : s.rows) {
      const std::string from = "<Protocol>TCP</Protocol>";
      size_t p = r.find(from);
      if (p != std::string::npos) r.replace(p, from.size(), "<Protocol>tcp</Protocol>");
    }
  }
  return Join(s);
}

uint8_t Serve(const char* export_name, const char* ip, const char* user, const char* pwd,
              char** xchg) {
  ++g_calls_since_load;
  const std::string library = LibraryFile();
  const bool is_get = std::strcmp(export_name, "GetPortForward") == 0;
  const std::string prefix = is_get ? "get." : "set.";
  const auto keys = ReadControl(library + ".ctl");

  const std::string request = (xchg && *xchg) ? std::string(*xchg) : std::string();
  {
    std::ofstream log(library + ".log", std::ios::binary | std::ios::app);
    auto text = [](const char* p) { return p ? std::string(p) : std::string("(null)"); };
    log << "call=" << export_name << "\nloads=" << g_calls_since_load << "\nip=" << text(ip)
        << "\nuser=" << text(user) << "\npwd=" << text(pwd) << "\nrequest=" << request.size()
        << "\n";
    std::ofstream req(library + "." + export_name + ".req", std::ios::binary | std::ios::trunc);
    req << request;
  }

  const std::string reply = is_get ? ReadAll(library + ".get.xml")
                                   : SetReply(Value(keys, "set.reply", "echo"), request, library);
  const std::string to = Value(keys, prefix + "to", "buffer");
  if (to == "buffer") {
    const size_t n = std::min(reply.size(), kRouterExchangeBytes - 1);
    std::memcpy(*xchg, reply.data(), n);
    (*xchg)[n] = '\0';
  } else if (to == "own") {
    g_own_reply = reply;
    *xchg = g_own_reply.data();
  } else if (to == "overflow") {
    std::memset(*xchg, 'x', kRouterExchangeBytes);
  }
  return static_cast<uint8_t>(std::stoi(Value(keys, prefix + "code", "0")));
}

}  // namespace

extern "C" {

#ifndef FAKE_ROUTER_NO_GET
__attribute__((visibility("default"))) uint8_t GetPortForward(const char* ip, const char* user,
                                                              const char* pwd, char** xchg) {
  return Serve("GetPortForward", ip, user, pwd, xchg);
}
#endif

#ifndef FAKE_ROUTER_NO_SET
__attribute__((visibility("default"))) uint8_t SetPortForward(const char* ip, const char* user,
                                                              const char* pwd, char** xchg) {
  return Serve("SetPortForward", ip, user, pwd, xchg);
}
#endif

}  // extern "C"
