/*
 * Builds the request URLs for the dynamic-domain service and reads its short text answers into
 * states. Ask sends one of those URLs through the shared HTTP helper. Each answer is judged by its
 * first character and by the text after it, which Token gives.
 */
#include "wizard/checks/ddns_service.h"

#include "foundation/tools.h"
#include "platform/net/net_settings.h"

namespace DdnsService {
namespace {

std::string Base(const std::string& Host) {
  // The port goes through DestinationPort instead of being written as kPort, so the network
  // layer's mapping applies to every URL built here.
  return "http://" + Host + ":" + std::to_string(platform::net::DestinationPort(kPort));
}

std::string Q(std::string_view value) { return TTools::UrlEncode(value); }

// The answer from its second character on.
std::string_view Token(std::string_view answer) {
  // An empty answer is returned as it is, because substr(1) on an empty view would throw
  // out_of_range.
  return answer.empty() ? answer : answer.substr(1);
}

}  // namespace

std::string GetRemoteUrl(const std::string& Host, const std::string& Id) {
  return Base(Host) + "/func/getremote.asp?id=" + Q(Id);
}

std::string CheckAuthUrl(const std::string& Host, const std::string& Id,
                         const std::string& Password) {
  return Base(Host) + "/api/checkauth.asp?id=" + Q(Id) + "&pwd=" + Q(Password);
}

std::string CheckUrlUrl(const std::string& Host, const std::string& Address) {
  // The inner URL is assembled first and then passed through Q as a single query value.
  return Base(Host) + "/api/checkurl.asp?url=" + Q("http://" + Address + "/oem.txt");
}

RemoteAnswer ReadGetRemote(std::string_view Answer) {
  RemoteAnswer a;
  if (Answer.empty()) return a;
  // zero is set apart from state: "0IDS_SERVER_OFFLINE" gives zero true and kOffline, while "0"
  // alone gives zero true and kOther, since its Token is empty.
  a.zero = Answer.front() == '0';
  if (Answer.front() == '1') {
    a.state = RemoteAnswer::kOnline;
    // "1" followed by an address gives kOnline with that address, and "1" alone gives kOnline with
    // an empty address.
    a.address = std::string(Token(Answer));
  } else if (Token(Answer) == "IDS_SERVER_NOID") {
    a.state = RemoteAnswer::kNoId;
  } else if (Token(Answer) == "IDS_SERVER_OFFLINE") {
    a.state = RemoteAnswer::kOffline;
  }
  return a;
}

AuthAnswer ReadCheckAuth(std::string_view Answer) {
  if (Answer.empty()) return AuthAnswer::kOther;
  // Only the first character decides success, so "1" followed by any text is kOk.
  if (Answer.front() == '1') return AuthAnswer::kOk;
  if (Token(Answer) == "ERRIDS_SERVER_NOID") return AuthAnswer::kNoId;
  if (Token(Answer) == "ERRIDS_SERVER_NOAUTH") return AuthAnswer::kNoAuth;
  return AuthAnswer::kOther;
}

// Only the exact text "1" counts, so "1" with a trailing newline reads as false.
bool ReadCheckUrl(std::string_view Answer) { return Answer == "1"; }

bool Ask(const std::string& Url, std::string& Answer, const std::atomic<bool>* Cancel) {
  return TTools::HttpGet(Url, Answer, kTimeoutMs, "", "", nullptr, Cancel);
}

}  // namespace DdnsService
