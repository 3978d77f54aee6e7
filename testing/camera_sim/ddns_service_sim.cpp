/*
 * Serves the three pages of a simulated DDNS service over a fakes::HttpServer. The constructor
 * registers one handler per page, and each handler calls Answer with the page's last path segment
 * as its name. Tests set accounts, reachable addresses and scripted answers through the setters.
 * The setters and Answer all take mutex_, so configuration can change while connection threads are
 * answering. Answer counts and records every request, then prefers a scripted answer over the one
 * derived from accounts and reachable addresses. The destructor stops the server before any member
 * is destroyed.
 */
#include "testing/camera_sim/ddns_service_sim.h"

#include "platform/os/mutex.h"
#include "testing/camera_sim/sim_camera.h"

namespace camera_sim {
namespace {

// Turns an answer text into a reply. kNoAnswer becomes a raw reply whose writer writes nothing, so
// the connection ends without a status line; any other text is sent as a 200 text body.
fakes::HttpReply Reply(const std::string& answer) {
  if (answer == DdnsServiceSim::kNoAnswer) {
    fakes::HttpReply reply;
    reply.raw = [](const fakes::HttpReply::RawWrite&, const fakes::HttpReply::RawPause&) {};
    return reply;
  }
  return fakes::Text(200, answer);
}

}  // namespace

DdnsServiceSim::DdnsServiceSim() {
  for (const char* page : {"/func/getremote.asp", "/api/checkauth.asp", "/api/checkurl.asp"}) {
    const std::string path = page;
    // The handler name is the text after the last '/'. For example, "/api/checkurl.asp" gives
    // "checkurl.asp", which is the key that Count and Answer's branches use.
    const std::string name = path.substr(path.rfind('/') + 1);
    // Captures this, so the server has to stop before the object goes; the destructor does that.
    server_.Handle(path, [this, name](const fakes::HttpRecordedRequest& request) {
      return Answer(name, request);
    });
  }
}

DdnsServiceSim::~DdnsServiceSim() { Stop(); }

// Port 0 lets the server pick any free port, and the port it picks is returned.
uint16_t DdnsServiceSim::Start() { return server_.Start(0); }
void DdnsServiceSim::Stop() { server_.Stop(); }

void DdnsServiceSim::AddAccount(const std::string& id, const std::string& password,
                                const std::string& address) {
  platform::os::MutexLock lock(mutex_);
  // A second call with the same ID replaces the earlier account.
  accounts_[id] = {password, address};
}

void DdnsServiceSim::SetReachable(const std::string& address) {
  platform::os::MutexLock lock(mutex_);
  reachable_.insert(address);
}

void DdnsServiceSim::ScriptRemote(const std::string& id, const std::string& answer, int delay_ms) {
  platform::os::MutexLock lock(mutex_);
  // One script per ID; a later call replaces it. Unlike the checkurl queue, it is used for every
  // later request with that ID.
  remote_script_[id] = {answer, delay_ms};
}

void DdnsServiceSim::ScriptAuth(const std::string& id, const std::string& answer) {
  platform::os::MutexLock lock(mutex_);
  auth_script_[id] = answer;
}

void DdnsServiceSim::ScriptCheckUrl(const std::string& answer) {
  platform::os::MutexLock lock(mutex_);
  checkurl_script_.push_back(answer);
}

int DdnsServiceSim::Count(const std::string& page) const {
  platform::os::MutexLock lock(mutex_);
  const auto it = counts_.find(page);
  // A page that was never requested reads as 0, and no map entry is added for it.
  return it == counts_.end() ? 0 : it->second;
}

std::vector<std::string> DdnsServiceSim::Seen() const {
  platform::os::MutexLock lock(mutex_);
  // Returns a copy, so the caller can use it without holding the lock.
  return seen_;
}

fakes::HttpReply DdnsServiceSim::Answer(const std::string& page,
                                        const fakes::HttpRecordedRequest& request) {
  platform::os::MutexLock lock(mutex_);
  // Counted before any branch, so scripted answers and refusals are counted too.
  ++counts_[page];
  const std::string id = PercentDecode(request.QueryValue("id"));
  if (page == "checkurl.asp") {
    const std::string url = PercentDecode(request.QueryValue("url"));
    seen_.push_back(page + ":" + url);
    if (!checkurl_script_.empty()) {
      // First in, first out. Each queued answer serves one request, and the derived answer resumes
      // once the queue is empty.
      const std::string answer = checkurl_script_.front();
      checkurl_script_.pop_front();
      return Reply(answer);
    }
    const std::string prefix = "http://";
    const std::string suffix = "/oem.txt";
    std::string address;
    if (url.starts_with(prefix) && url.ends_with(suffix) &&
        url.size() >= prefix.size() + suffix.size()) {
      address = url.substr(prefix.size(), url.size() - prefix.size() - suffix.size());
    }
    return Reply(reachable_.count(address) ? "1" : "0");
  }
  const auto account = accounts_.find(id);
  if (page == "getremote.asp") {
    seen_.push_back(page + ":" + id);
    if (const auto s = remote_script_.find(id); s != remote_script_.end()) {
      fakes::HttpReply reply = Reply(s->second.first);
      // The scripted delay applies to whatever the script holds, kNoAnswer included.
      reply.delay_ms = s->second.second;
      return reply;
    }
    // Checked in order: unknown ID, then registered but offline (empty address), then "1" followed
    // by the address, such as "1127.0.0.1:8080".
    if (account == accounts_.end()) return Reply("0IDS_SERVER_NOID");
    if (account->second.address.empty()) return Reply("0IDS_SERVER_OFFLINE");
    return Reply("1" + account->second.address);
  }
  const std::string password = PercentDecode(request.QueryValue("pwd"));
  seen_.push_back(page + ":" + id + "/" + password);
  // A scripted auth answer wins whether or not the account exists.
  if (const auto s = auth_script_.find(id); s != auth_script_.end()) return Reply(s->second);
  if (account == accounts_.end()) return Reply("0ERRIDS_SERVER_NOID");
  return Reply(account->second.password == password ? "1" : "0ERRIDS_SERVER_NOAUTH");
}

}  // namespace camera_sim
