// ddns_answers_fuzz.cpp
//
// The DDNS service's answers are the service's bytes: each input is read as an answer of
// getremote.asp, of checkauth.asp and of checkurl.asp. Checks: an answer is online exactly when
// it starts with "1", and then carries the rest as its address; a state other than online comes
// only from its token; "zero" follows the first character; the password check agrees.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "wizard/checks/ddns_service.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::string_view token = answer.empty() ? answer : answer.substr(1);

  const DdnsService::RemoteAnswer remote = DdnsService::ReadGetRemote(answer);
  const bool online = !answer.empty() && answer.front() == '1';
  if ((remote.state == DdnsService::RemoteAnswer::kOnline) != online) std::abort();
  if (online ? remote.address != token : !remote.address.empty()) std::abort();
  if (remote.zero != (!answer.empty() && answer.front() == '0')) std::abort();
  if (remote.state == DdnsService::RemoteAnswer::kNoId && token != "IDS_SERVER_NOID") std::abort();
  if (remote.state == DdnsService::RemoteAnswer::kOffline && token != "IDS_SERVER_OFFLINE") {
    std::abort();
  }

  const DdnsService::AuthAnswer auth = DdnsService::ReadCheckAuth(answer);
  if ((auth == DdnsService::AuthAnswer::kOk) != online) std::abort();
  if (auth == DdnsService::AuthAnswer::kNoId && token != "ERRIDS_SERVER_NOID") std::abort();
  if (auth == DdnsService::AuthAnswer::kNoAuth && token != "ERRIDS_SERVER_NOAUTH") std::abort();

  if (DdnsService::ReadCheckUrl(answer) != (answer == "1")) std::abort();
  return 0;
}
