// ddns_service.h
//
// DdnsService: the dynamic-domain web service the cameras register with, as the wizard asks it
// about a camera. Three GET requests on TCP port 808 of the service's host (the DDNS server a
// camera names) and the reading of their answers:
//   getremote.asp  is the account registered and the camera online, and at which address;
//   checkauth.asp  are ID and password right;
//   checkurl.asp   can the service fetch a URL (the camera's web server) from the Internet.
// The DDNS step's check, the port-forwarding step's check and the advanced page's Check button
// all go through here. Values are percent-encoded; field names and their order are the
// service's.
//
// Pure functions apart from Ask, which blocks the calling thread for up to 20 s unless
// cancelled. Any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace DdnsService {

inline constexpr uint16_t kPort = 808;
inline constexpr int kTimeoutMs = 20000;

// "http://" + Host + ":808/func/getremote.asp?id=" + Id (the port as the network layer maps it).
std::string GetRemoteUrl(const std::string& Host, const std::string& Id);
// "http://" + Host + ":808/api/checkauth.asp?id=" + Id + "&pwd=" + Password.
std::string CheckAuthUrl(const std::string& Host, const std::string& Id,
                         const std::string& Password);
// "http://" + Host + ":808/api/checkurl.asp?url=" + "http://" + Address + "/oem.txt".
std::string CheckUrlUrl(const std::string& Host, const std::string& Address);

// An answer of getremote.asp: "1" + address when online, else a first character and a token.
struct RemoteAnswer {
  enum State {
    kOnline,   // first character "1"; Address holds the rest
    kNoId,     // the rest is "IDS_SERVER_NOID": no such account
    kOffline,  // the rest is "IDS_SERVER_OFFLINE": account known, camera not online
    kOther,    // anything else, an empty answer included
  };
  State state = kOther;
  bool zero = false;  // the first character is "0"
  std::string address;
};
RemoteAnswer ReadGetRemote(std::string_view Answer);

// An answer of checkauth.asp: "1", or one character followed by a token (that character is
// not examined).
enum class AuthAnswer {
  kOk,      // "1" first
  kNoId,    // "ERRIDS_SERVER_NOID"
  kNoAuth,  // "ERRIDS_SERVER_NOAUTH": wrong password
  kOther,
};
AuthAnswer ReadCheckAuth(std::string_view Answer);

// Whether a checkurl.asp answer says the URL was reachable (the answer "1").
bool ReadCheckUrl(std::string_view Answer);

// GETs `Url` within 20 s, without credentials. False (no answer) when the request failed or
// `Cancel` (when given) was set meanwhile.
bool Ask(const std::string& Url, std::string& Answer, const std::atomic<bool>* Cancel = nullptr);

}  // namespace DdnsService
