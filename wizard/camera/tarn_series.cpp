/*
 * Drives one series of cameras. Search and network changes go through the searcher and
 * DhSetNetwork with dh_options_; everything else is a CGI request over HTTP: login check, WiFi
 * scan and settings, DDNS, factory settings and firmware upload. The selected device, the cached
 * WiFi record and the cached DDNS record are shared state behind mutex_. Methods copy what they
 * need under the lock and make their requests outside it. GetWifiParams and GetDDNS, or
 * StoreWifiParams and StoreDDNS, fill the caches that SetWifi and SetDDNS write back, so a set
 * needs one of them first. Query values go through Q, and version strings choose between older and
 * newer firmware paths.
 */
#include "wizard/camera/tarn_series.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <utility>

#include "foundation/tools.h"
#include "foundation/tools_net.h"
#include "platform/net/cgi_var_reply.h"
#include "platform/net/http_client.h"
#include "platform/net/net_settings.h"
#include "platform/os/mutex.h"
#include "platform/os/thread_check.h"
#include "wizard/camera/firmware_post.h"

std::shared_ptr<ITarnSeries> TarnDevice;

// searcher_ is handed *own_hook_, which is valid only because members are initialized in
// declaration order, so own_hook_ must stay declared ahead of searcher_.
TTarnSeries::TTarnSeries(std::unique_ptr<platform::net::MainThreadHook> hook)
    : own_hook_(std::move(hook)), searcher_(*own_hook_, dh_options_) {}

// Borrows the hook, which must outlive this object; own_hook_ stays empty.
TTarnSeries::TTarnSeries(platform::net::MainThreadHook& hook) : searcher_(hook, dh_options_) {}

// The searcher is stopped in the body, before any member, the owned hook included, is destroyed.
TTarnSeries::~TTarnSeries() { searcher_.Stop(); }

// SetNetwork reads dh_options_, while the searcher is handed the options separately, so both must
// be updated together.
void TTarnSeries::set_dh_options(const DhOptions& options) {
  dh_options_ = options;
  searcher_.set_options(options);
}

void TTarnSeries::Search(uint16_t port, SearchCallback callback) {
  CHECK_ON_MAIN_THREAD();
  searcher_.Search(port, std::move(callback));
}

bool TTarnSeries::SetNetwork(const std::string& address, uint16_t port, const std::string& user,
                             const std::string& password, const TDevInfo& newSettings,
                             const TDevInfo& current) {
  CHECK_ON_MAIN_THREAD();
  (void)address;
  (void)port;
  (void)current;
  return DhSetNetwork(dh_options_, newSettings, user, password, &set_refused_);
}

void TTarnSeries::StopSearch() { searcher_.Stop(); }

// ---------------------------------------------------------------------------------------------
// CGI calls

namespace {

// Strips spaces, tabs, CR and LF at both ends, e.g. " \tab\r\n" gives "ab". Text made only of
// these gives "".
std::string Trim(std::string_view s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return "";
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// A query value: percent-encoded, so a "&" or "#" in a password cannot change the request.
std::string Q(std::string_view value) { return TTools::UrlEncode(value); }

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

// A decimal integer, or `fallback` when the text is not one.
int ToIntDef(std::string_view text, int fallback) {
  int value = 0;
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  const auto [ptr, ec] = std::from_chars(begin, end, value);
  if (ec != std::errc() || ptr != end || begin == end) return fallback;
  return value;
}

// The text between the first two `quote` characters ("" when there are not two).
std::string Between(std::string_view line, char quote) {
  const size_t open = line.find(quote);
  if (open == std::string_view::npos) return "";
  const size_t close = line.find(quote, open + 1);
  if (close == std::string_view::npos) return "";
  return std::string(line.substr(open + 1, close - open - 1));
}

// The text of the line's first quoted value, in single or double quotes as the camera wrote it:
// from the first quote of either kind to the next of the same kind ("" when it is not closed).
std::string QuotedText(std::string_view line) {
  // line[open] is the quote that was found, so only the same kind closes it: 'it"s' gives it"s.
  const size_t open = line.find_first_of("'\"");
  return open == std::string_view::npos ? "" : Between(line.substr(open), line[open]);
}

// The number after the first "=" (0 when none).
int NumberAfterEquals(std::string_view line) {
  // Only an integer running to the end of the line counts: "ap_security[2]=3" gives 3, while "=3;"
  // or "= 3" gives 0. This is why ParseScanResult removes every ";" first.
  const size_t eq = line.find('=');
  return eq == std::string_view::npos ? 0 : ToIntDef(line.substr(eq + 1), 0);
}

// The user and password here are HttpGet's own credentials. Most callers put the login in the
// query instead and leave them empty.
bool Get(const std::string& url, std::string& content, int timeout, const std::string& user = "",
         const std::string& pwd = "") {
  return TTools::HttpGet(url, content, timeout, user, pwd);
}

// A scan never lists more networks than this, whatever count the camera announces.
constexpr int kMaxScanNetworks = 1024;

}  // namespace

// Takes the lock around BaseUrlLocked. Methods that already hold mutex_ call BaseUrlLocked
// directly.
std::string TTarnSeries::BaseUrl() {
  platform::os::MutexLock lock(mutex_);
  return BaseUrlLocked();
}

std::string TTarnSeries::GetVarValue(const std::string& reply, const std::string& key) {
  return ::GetVarValue(reply, key);
}

void TTarnSeries::SetDevice(const TDevInfo& device) {
  platform::os::MutexLock lock(mutex_);
  // Another camera's WiFi record would be shown for this one and written to it.
  if (device_ && device_->Mac != device.Mac) wifi_.reset();
  device_ = device;
}

void TTarnSeries::ForgetWifiParams() {
  platform::os::MutexLock lock(mutex_);
  wifi_.reset();
}

// Returns a copy, so the caller can use it after the lock is released.
std::optional<TDevInfo> TTarnSeries::GetDevice() {
  platform::os::MutexLock lock(mutex_);
  return device_;
}

bool TTarnSeries::CheckAuth(const std::string& baseUrl, const std::string& user,
                            const std::string& password) {
  std::string reply;
  int status = 0;
  // Only a success status counts: a 401 or 500 page is no login, whatever it says. The request
  // goes out like every other of the driver's (its user agent and cache headers).
  if (!TTools::HttpGet(
          baseUrl + "/get_params.cgi?user=" + Q(Trim(user)) + "&pwd=" + Q(Trim(password)), reply,
          timeouts_.check, "", "", &status) ||
      status < 200 || status > 299) {
    return false;
  }
  // A success page can still carry "Auth Failed"; that too counts as a refused login.
  return !Contains(reply, "Auth Failed");
}

// The count is read from the first "=" up to the next ";" ("n=3;" gives 3) and capped at
// kMaxScanNetworks. Then each line such as ap_ssid[1]='Home' fills the record at its index.
// Records that no line describes keep their defaults.
std::vector<TWiFiRecord> TTarnSeries::ParseScanResult(const std::string& reply) {
  std::vector<TWiFiRecord> records;
  const size_t eq = reply.find('=');
  if (eq == std::string::npos) return records;
  const size_t semi = reply.find(';', eq + 1);
  if (semi == std::string::npos) return records;
  const int count = std::min(ToIntDef(reply.substr(eq + 1, semi - eq - 1), 0), kMaxScanNetworks);
  if (count <= 0) return records;

  // Lines before ap_ssid[0] are dropped, so brackets in the count line are never read as an index.
  // Without ap_ssid[0] the whole reply is scanned.
  const size_t first = reply.find("ap_ssid[0]");
  std::string rest = first == std::string::npos ? reply : reply.substr(first);
  rest.erase(std::remove(rest.begin(), rest.end(), ';'), rest.end());
  records.resize(static_cast<size_t>(count));

  size_t start = 0;
  // After the last line start becomes rest.size() + 1, which ends the loop. A CR LF pair yields an
  // empty line between them; it has no "[" and is skipped.
  while (start <= rest.size()) {
    size_t end = rest.find_first_of("\r\n", start);
    if (end == std::string::npos) end = rest.size();
    const std::string_view line(rest.data() + start, end - start);
    start = end + 1;
    const size_t open = line.find('[');
    // With no "[" close is set to npos as well, so a single check skips both a missing "[" and a
    // missing "]".
    const size_t close = open == std::string_view::npos ? open : line.find(']', open + 1);
    if (close == std::string_view::npos) continue;
    const int index = ToIntDef(line.substr(open + 1, close - open - 1), -1);
    // Indexes outside 0..count-1 and non-numeric ones (given -1) are ignored, so the resize above
    // bounds every write.
    if (index < 0 || index >= count) continue;
    TWiFiRecord& r = records[static_cast<size_t>(index)];
    // Each line sets one field of its record. A later line with the same name and index overwrites
    // the earlier one.
    if (Contains(line, "ap_ssid[")) {
      r.SSID = Trim(QuotedText(line));
    } else if (Contains(line, "ap_mac[")) {
      r.Mac = QuotedText(line);
    } else if (Contains(line, "ap_security[")) {
      r.Security = NumberAfterEquals(line);
    } else if (Contains(line, "ap_dbm0[")) {
      r.Signal = Trim(QuotedText(line));
    } else if (Contains(line, "ap_dbm1[")) {
      r.Signal2 = QuotedText(line);
    } else if (Contains(line, "ap_mode[")) {
      r.Mode = NumberAfterEquals(line);
    }
  }
  return records;
}

// Returns the number of records parsed, or -1 when there is no device or either request fails.
// list is cleared first, so a failure leaves it empty.
int TTarnSeries::WifiScan(const std::string& user, const std::string& password,
                          std::vector<TWiFiRecord>& list) {
  list.clear();
  std::string base;
  {
    platform::os::MutexLock lock(mutex_);
    if (!device_) return -1;
    // The scan always names the port, 80 included.
    base = "Http://" + device_->IP + ":" + std::to_string(device_->HttpPort);
  }
  const std::string login = "user=" + Q(Trim(user)) + "&pwd=" + Q(Trim(password));
  std::string reply;
  if (!Get(base + "/wifi_scan.cgi?" + login, reply, timeouts_.scan) || !Contains(reply, "ok")) {
    return -1;
  }
  // Blocks the calling thread between starting the scan and fetching its results.
  std::this_thread::sleep_for(std::chrono::milliseconds(timeouts_.scan_pause));
  if (!Get(base + "/get_wifi_scan_result.cgi?" + login, reply, timeouts_.scan) ||
      !Contains(reply, "var")) {
    return -1;
  }
  list = ParseScanResult(reply);
  // The size is the announced count, capped, so it includes records that no line described.
  return static_cast<int>(list.size());
}

// A cached record is returned at once. Otherwise an empty record is cached before the request, so
// a call made meanwhile gets it instead of sending a second request. A parsed reply then replaces
// it. With no device or a failed request, an empty record is returned.
std::optional<TWifiParams> TTarnSeries::GetWifiParams(const std::string& user,
                                                      const std::string& password) {
  std::string base;
  {
    platform::os::MutexLock lock(mutex_);
    if (wifi_) return wifi_;
    wifi_ = TWifiParams{};
    if (device_) base = BaseUrlLocked();
  }
  std::string reply;
  if (base.empty() ||
      !Get(base + "/get_params.cgi?user=" + Q(Trim(user)) + "&pwd=" + Q(Trim(password)), reply,
           timeouts_.params)) {
    return TWifiParams{};
  }
  // The empty record stays and later calls return it.
  if (!Contains(reply, "var")) return std::nullopt;
  // Values are looked up under the "var " prefix, e.g. "var wifi_ssid". A missing or non-numeric
  // number gives 0 through ToIntDef.
  auto text = [&](const char* name) { return GetVarValue(reply, std::string("var ") + name); };
  auto number = [&](const char* name) { return ToIntDef(text(name), 0); };
  TWifiParams p;
  p.enable = number("wifi_enable");
  p.ssid = text("wifi_ssid");
  p.mode = number("wifi_mode");
  p.encrypt = number("wifi_encrypt");
  p.authtype = number("wifi_authtype");
  p.defkey = number("wifi_defkey");
  p.keyformat = number("wifi_keyformat");
  p.key1 = text("wifi_key1");
  p.key2 = text("wifi_key2");
  p.key3 = text("wifi_key3");
  p.key4 = text("wifi_key4");
  p.key1_bits = number("wifi_key1_bits");
  p.key2_bits = number("wifi_key2_bits");
  p.key3_bits = number("wifi_key3_bits");
  p.key4_bits = number("wifi_key4_bits");
  p.wpa_psk = text("wifi_wpa_psk");
  // The lock is taken again only to store the result, since the request ran without it.
  platform::os::MutexLock lock(mutex_);
  wifi_ = p;
  return p;
}

// Returns 0 when nothing is cached, there is no device, the request fails or the answer lacks
// "reboot". Otherwise it asks the camera to reboot: 1 when that request succeeds, 2 when it fails.
int TTarnSeries::SetWifi(const std::string& user, const std::string& password) {
  TWifiParams p;
  std::string base;
  {
    platform::os::MutexLock lock(mutex_);
    if (!wifi_ || !device_) return 0;
    p = *wifi_;
    base = BaseUrlLocked();
  }
  // Every text value is percent-encoded. Of the record's own fields only wpa_psk is trimmed; ssid
  // and the keys go as stored. The channel value is fixed.
  const std::string url =
      base + "/set_wifi.cgi?next_url=rebootme.htm&user=" + Q(Trim(user)) +
      "&pwd=" + Q(Trim(password)) + "&channel=5" + "&enable=" + std::to_string(p.enable) +
      "&ssid=" + Q(p.ssid) + "&mode=" + std::to_string(p.mode) +
      "&encrypt=" + std::to_string(p.encrypt) + "&authtype=" + std::to_string(p.authtype) +
      "&keyformat=" + std::to_string(p.keyformat) + "&defkey=" + std::to_string(p.defkey) +
      "&key1=" + Q(p.key1) + "&key2=" + Q(p.key2) + "&key3=" + Q(p.key3) + "&key4=" + Q(p.key4) +
      "&key1_bits=" + std::to_string(p.key1_bits) + "&key2_bits=" + std::to_string(p.key2_bits) +
      "&key3_bits=" + std::to_string(p.key3_bits) + "&key4_bits=" + std::to_string(p.key4_bits) +
      "&wpa_psk=" + Q(Trim(p.wpa_psk));
  std::string reply;
  if (!Get(url, reply, timeouts_.set_wifi) || !Contains(reply, "reboot")) return 0;
  // This request carries the login as HttpGet credentials, not in the query.
  return Get(base + "/reboot.cgi?next_url=reboot.htm", reply, timeouts_.set_wifi, Trim(user),
             Trim(password))
             ? 1
             : 2;
}

// With useCache and a cached record, no request is made. Otherwise status reports the outcome: 6
// no device or failed request, 5 no "var" in the reply, 1 empty ddns_service, 2 a service other
// than "11", 3 no server or port (or port "0"), 4 no user, 0 all present.
TDdnsParams TTarnSeries::GetDDNS(const std::string& user, const std::string& password,
                                 bool useCache) {
  std::string base;
  {
    platform::os::MutexLock lock(mutex_);
    if (ddns_ && useCache) return *ddns_;
    // Makes sure ddns_ holds a record, so *ddns_ below can be read.
    if (!ddns_) ddns_ = TDdnsParams{};
    if (device_) base = BaseUrlLocked();
  }
  TDdnsParams r;
  {
    platform::os::MutexLock lock(mutex_);
    // Starting from the cached fields means a failure keeps the earlier values and changes only
    // status.
    r = *ddns_;
  }
  std::string reply;
  if (base.empty() || !Get(base + "/get_params.cgi?user=" + Q(user) + "&pwd=" + Q(password), reply,
                           timeouts_.ddns)) {
    r.status = 6;
  } else if (!Contains(reply, "var")) {
    r.status = 5;
  } else {
    r.service = GetVarValue(reply, "ddns_service");
    if (r.service.empty()) {
      r.status = 1;
    } else {
      r.server = GetVarValue(reply, "ddns_proxy_svr");
      r.port = GetVarValue(reply, "ddns_proxy_port");
      r.user = GetVarValue(reply, "ddns_user");
      r.password = GetVarValue(reply, "ddns_pwd");
      if (r.service != "11") {
        r.status = 2;
      } else if (r.server.empty() || r.port.empty() || r.port == "0") {
        r.status = 3;
      } else {
        r.status = r.user.empty() ? 4 : 0;
      }
    }
  }
  platform::os::MutexLock lock(mutex_);
  ddns_ = r;
  return r;
}

// Sends the cached record with the service fixed to "11". The DDNS account goes in user and pwd,
// the camera login in loginuse and loginpas. Returns 2 when nothing is cached, there is no device
// or the request fails; 0 when the answer contains "ok"; 1 otherwise.
int TTarnSeries::SetDDNS(const std::string& user, const std::string& password) {
  TDdnsParams r;
  std::string base;
  {
    platform::os::MutexLock lock(mutex_);
    if (!ddns_ || !device_) return 2;
    r = *ddns_;
    base = BaseUrlLocked();
  }
  std::string reply;
  if (!Get(base + "/set_ddns.cgi?service=11&user=" + Q(Trim(r.user)) +
               "&pwd=" + Q(Trim(r.password)) + "&host=&proxy_svr=" + Q(Trim(r.server)) +
               "&proxy_port=" + Q(Trim(r.port)) + "&restart_dyndns=&loginuse=" + Q(Trim(user)) +
               "&loginpas=" + Q(Trim(password)),
           reply, timeouts_.set_ddns)) {
    return 2;
  }
  return Contains(reply, "ok") ? 0 : 1;
}

bool TTarnSeries::SetDefault(const std::string& user, const std::string& password) {
  std::string base = BaseUrl();
  std::string reply;
  if (base.empty() ||
      !Get(base + "/set_default.cgi?&loginuse=" + Q(Trim(user)) + "&loginpas=" + Q(Trim(password)),
           reply, timeouts_.factory)) {
    return false;
  }
  // The answer is lowercased first, so "OK" and "Ok" count as well.
  std::transform(reply.begin(), reply.end(), reply.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return Contains(reply, "ok");
}

// Pairs the digits and lowercases them: "AA-BB-CC-DD-EE-FF" gives "aa:bb:cc:dd:ee:ff". An odd
// count ends with a single digit, so "ABC" gives "ab:c".
std::string TTarnSeries::MacPairsText(const std::string& mac) {
  // The "DH" records hold their MAC with ":" (or "-"): pair the digits, not the separators.
  std::string digits;
  for (char c : mac) {
    if (c != ':' && c != '-') digits.push_back(c);
  }
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (i > 0) out.push_back(':');
    for (size_t j = i; j < i + 2 && j < digits.size(); ++j) {
      out.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(digits[j]))));
    }
  }
  return out;
}

// sys_ver="1.2.3"; gives 1.2.3. A missing key or closing quote gives "".
std::string TTarnSeries::StatusFirmwareVersion(const std::string& reply) {
  const size_t key = reply.find("sys_ver=");
  return key == std::string::npos ? "" : Between(std::string_view(reply).substr(key), '"');
}

std::string TTarnSeries::UrlHost(const std::string& url) {
  const size_t slashes = url.find("//");
  const size_t from = slashes == std::string::npos ? 0 : slashes + 2;
  const size_t to = url.find_first_of(":/", from);
  return url.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

bool TTarnSeries::SetFactoryParam(const std::string& user, const std::string& password,
                                  const TDevInfo& current, const TDevInfo& newSettings,
                                  const std::string& wifiMac) {
  const std::string base = BaseUrl();
  std::string reply;
  if (base.empty() || !Get(base + "/set_factory_param.cgi?user=" + Q(Trim(user)) + "&pwd=" +
                               Q(Trim(password)) + "&mac=" + Q(MacPairsText(newSettings.Mac)) +
                               "&wifimac=" + Q(MacPairsText(wifiMac)) + "&heartbeat=180",
                           reply, timeouts_.factory)) {
    return false;
  }
  const std::optional<TDevInfo> device = GetDevice();
  const std::string version = device ? device->Version : "";
  // Byte-wise text order, as the cameras' firmware lines were told apart.
  if (version < "48.2.0.121") {
    if (newSettings.IP != current.IP || newSettings.HttpPort != current.HttpPort) {
      return SetNetwork(current.IP, current.HttpPort, user, password, newSettings, current);
    }
    std::string ignored;
    // The reboot's result is ignored: once the MACs were accepted, the method returns true.
    TTools_Net::GetUrl(
        base + "/reboot.cgi?loginuse=" + Q(Trim(user)) + "&loginpas=" + Q(Trim(password)), ignored,
        timeouts_.factory, "", "");
    return true;
  }
  return SetDefault(user, password);
}

// Version and host come from the selected device. Without one, get_Status.cgi supplies the version
// and the host is cut from baseUrl. A failed status request leaves the version "", so the upload
// goes to baseUrl.
TUpgradeResult TTarnSeries::Upgrade(const std::string& baseUrl, const std::string& user,
                                    const std::string& password, const std::string& file,
                                    const char* cgi) {
  std::string version, host;
  if (const std::optional<TDevInfo> device = GetDevice()) {
    version = device->Version;
    host = device->IP;
  } else {
    std::string reply;
    if (Get(baseUrl + "/get_Status.cgi?user=" + Q(user) + "&pwd=" + Q(password), reply,
            timeouts_.status)) {
      // A camera that refused the login refuses the upload too: the file is not sent.
      if (Contains(reply, "Auth Failed")) return TUpgradeResult::kLoginRefused;
      version = StatusFirmwareVersion(reply);
    }
    host = UrlHost(baseUrl);
  }
  // Byte-wise text order, as the firmware thresholds are compared; newer firmware takes uploads on
  // its own port.
  const std::string target =
      version < "84.2.0.121"
          ? baseUrl
          : "http://" + host + ":" + std::to_string(platform::net::DestinationPort(kDhPort));
  std::string reply;
  // The reply is checked even when the post failed, so a refused login is told apart from other
  // failures.
  const bool sent =
      PostFile(target + "/" + cgi + "?loginuse=" + Q(user) + "&loginpas=" + Q(password), user,
               password, file, &reply);
  // The camera's CGIs answer a refused login with a page, under a success status.
  if (Contains(reply, "Auth Failed")) return TUpgradeResult::kLoginRefused;
  return sent ? TUpgradeResult::kDone : TUpgradeResult::kFailed;
}

TUpgradeResult TTarnSeries::UpgradeFirmware(const std::string& baseUrl, const std::string& user,
                                            const std::string& password, const std::string& file) {
  return Upgrade(baseUrl, user, password, file, "upgrade_firmware.cgi");
}

TUpgradeResult TTarnSeries::UpgradeWeb(const std::string& baseUrl, const std::string& user,
                                       const std::string& password, const std::string& file) {
  return Upgrade(baseUrl, user, password, file, "upgrade_htmls.cgi");
}

// The trimmed login and the upload waits are added after SetZipUpload has prepared the post;
// PostFirmwareFile's result is returned.
bool TTarnSeries::PostFile(const std::string& url, const std::string& user,
                           const std::string& password, const std::string& file,
                           std::string* reply) {
  FirmwarePost post;
  post.url = url;
  post.file = file;
  SetZipUpload(post);
  post.user = Trim(user);
  post.password = Trim(password);
  post.connect_ms = timeouts_.upload_connect;
  post.total_ms = timeouts_.upload_total;
  return PostFirmwareFile(post, reply);
}

// Replaces the cached record without a request; SetWifi later sends it.
void TTarnSeries::StoreWifiParams(const TWifiParams& params) {
  platform::os::MutexLock lock(mutex_);
  wifi_ = params;
}

// Replaces the cached DDNS record without a request; SetDDNS later sends it.
void TTarnSeries::StoreDDNS(const TDdnsParams& params) {
  platform::os::MutexLock lock(mutex_);
  ddns_ = params;
}

std::string TTarnSeries::BaseUrlLocked() const {
  if (!device_) return "";
  std::string url = "http://" + device_->IP;
  if (device_->HttpPort != 80) url += ":" + std::to_string(device_->HttpPort);
  return url;
}
