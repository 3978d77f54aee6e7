// ddns_service_sim.h
//
// A stand-in for the cameras' dynamic-domain service on 127.0.0.1, for tests: accounts by ID
// with their password, online (at an address) or not, and the addresses its reachability test
// can fetch. It answers the three requests the wizard sends:
//   /func/getremote.asp?id=      "1" + address, "0IDS_SERVER_NOID" or "0IDS_SERVER_OFFLINE"
//   /api/checkauth.asp?id=&pwd=  "1", "0ERRIDS_SERVER_NOID" or "0ERRIDS_SERVER_NOAUTH"
//   /api/checkurl.asp?url=       "1" when the URL's address is reachable, else "0"
// A scripted answer per ID (or, for checkurl, a queue of answers) replaces the derived one;
// kNoAnswer closes the connection without a reply. Query values are percent-decoded.
//
// Thread-safe; answers run on the server's connection threads.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/os/mutex.h"
#include "testing/http_server.h"

namespace camera_sim {

class DdnsServiceSim {
 public:
  // An answer that is no answer: the connection closes without a status line.
  static constexpr const char* kNoAnswer = "\x01(no answer)";

  DdnsServiceSim();
  ~DdnsServiceSim();

  // Listens on a free port of 127.0.0.1. Returns it, or 0.
  uint16_t Start();
  void Stop();
  uint16_t port() const { return server_.port(); }

  // An account; `address` empty: registered but offline.
  void AddAccount(const std::string& id, const std::string& password, const std::string& address);
  // Addresses ("host:port") whose /oem.txt the service can fetch.
  void SetReachable(const std::string& address);
  // Scripted answers replacing the derived ones.
  // `delay_ms` holds the getremote.asp answer back that long.
  void ScriptRemote(const std::string& id, const std::string& answer, int delay_ms = 0);
  void ScriptAuth(const std::string& id, const std::string& answer);
  void ScriptCheckUrl(const std::string& answer);  // queued; each used once

  // Requests received for "getremote.asp", "checkauth.asp" or "checkurl.asp".
  int Count(const std::string& page) const;
  // Every request, decoded, in order: "getremote.asp:<id>", "checkauth.asp:<id>/<pwd>",
  // "checkurl.asp:<url>".
  std::vector<std::string> Seen() const;

 private:
  fakes::HttpReply Answer(const std::string& page, const fakes::HttpRecordedRequest& request);

  struct Account {
    std::string password;
    std::string address;
  };
  mutable platform::os::Mutex mutex_;
  std::map<std::string, Account> accounts_ GUARDED_BY(mutex_);
  std::set<std::string> reachable_ GUARDED_BY(mutex_);
  std::map<std::string, std::pair<std::string, int>> remote_script_ GUARDED_BY(mutex_);
  std::map<std::string, std::string> auth_script_ GUARDED_BY(mutex_);
  std::deque<std::string> checkurl_script_ GUARDED_BY(mutex_);
  std::map<std::string, int> counts_ GUARDED_BY(mutex_);
  std::vector<std::string> seen_ GUARDED_BY(mutex_);
  fakes::HttpServer server_;
};

}  // namespace camera_sim
