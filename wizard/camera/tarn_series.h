// tarn_series.h
//
// The series driver of the "DH" cameras (device kind 9): every operation the wizard performs on
// such a camera, behind the interface ITarnSeries. The program holds one instance, TarnDevice,
// from start-up to its end.
//
// Search and SetNetwork speak the "DH" protocol over UDP (dh_protocol.h). The searcher's
// receivers belong to the driver: StopSearch (and the destructor) joins them, and no callback
// runs after StopSearch returned, so a page that owns the callback calls it before it goes.
//
// The other operations are the camera's CGI calls over HTTP. Every value put into a request is
// percent-encoded; field names and their order are the camera's. They report through results
// only (no exception leaves them) and block the calling thread for a request's time-out at
// most.
//
// State: the current device (a copy of the record handed to SetDevice), the WiFi record (read
// once per camera, until dropped) and the DDNS record. Each is guarded by the driver's lock and handed out as a copy, so
// the DDNS check thread may call GetDDNS while the main thread works with the driver; callers
// store changed records back with StoreWifiParams and StoreDDNS.
//
// Search, SetNetwork and StopSearch: main thread. The CGI calls: any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/udp_listener.h"
#include "platform/os/mutex.h"
#include "wizard/camera/dev_info.h"
#include "wizard/camera/dh_protocol.h"

// The camera's WiFi settings: read from get_params.cgi ("var wifi_<field>"), sent to
// set_wifi.cgi under the field's own name.
struct TWifiParams {
  int enable = 0;
  std::string ssid;
  int mode = 0;
  int encrypt = 0;
  int authtype = 0;
  int defkey = 0;
  int keyformat = 0;
  std::string key1, key2, key3, key4;
  int key1_bits = 0, key2_bits = 0, key3_bits = 0, key4_bits = 0;
  std::string wpa_psk;

  bool operator==(const TWifiParams&) const = default;
};

// The camera's DDNS settings and the outcome of reading them (GetDDNS).
struct TDdnsParams {
  std::string service;   // ddns_service
  std::string server;    // ddns_proxy_svr
  std::string port;      // ddns_proxy_port
  std::string user;      // ddns_user
  std::string password;  // ddns_pwd
  // 0 set up, 1 no service, 2 another service than 11, 3 no server or port, 4 no DDNS user,
  // 5 not a parameter reply, 6 the camera did not answer.
  int status = 0;
};

// One network of a WiFi scan.
struct TWiFiRecord {
  std::string SSID;
  int Mode = 0;
  int Security = 0;
  std::string Signal;   // ap_dbm0
  std::string Signal2;  // ap_dbm1
  std::string Mac;
};

// A network's line in the WiFi step's list: SSID + "(" + signal + ")".
inline std::string TarnWiFiCaption(const TWiFiRecord& r) { return r.SSID + "(" + r.Signal + ")"; }

// Time-outs of the CGI calls in milliseconds (tests shorten them).
struct TarnTimeouts {
  int check = 5000;      // CheckAuth
  int scan = 5000;       // both requests of WifiScan
  int scan_pause = 200;  // between them
  int params = 10000;    // GetWifiParams
  int set_wifi = 10000;  // SetWifi, both requests
  int ddns = 5000;       // GetDDNS
  int set_ddns = 10000;  // SetDDNS
  int status = 20000;    // the upgrade's version read
  int factory = 20000;   // SetFactoryParam and its reboot, SetDefault
  int upload_connect = 60000;
  // The whole upload; the transfer layer has no idle time-out, so this bounds a stalled peer.
  int upload_total = 600000;
};

// How an upload to a camera ended.
enum class TUpgradeResult {
  kFailed,        // not sent whole, or not taken
  kDone,          // taken
  kLoginRefused,  // the camera answered "Auth Failed": nothing (more) was sent
};

class ITarnSeries {
 public:
  using SearchCallback = std::function<void(const TDevInfo&)>;

  virtual ~ITarnSeries() = default;

  // Broadcasts the "DH" probe to `port` and hands every reply, as a record, to `callback` on
  // the main thread. Returns at once.
  virtual void Search(uint16_t port, SearchCallback callback) = 0;
  // Broadcasts the set request built from `newSettings` and the login; true when the first
  // acknowledgement accepts. `address`, `port` and `current` are not used: the request always
  // goes by broadcast to port 8600.
  virtual bool SetNetwork(const std::string& address, uint16_t port, const std::string& user,
                          const std::string& password, const TDevInfo& newSettings,
                          const TDevInfo& current) = 0;
  // True when the last SetNetwork failed because the camera answered and refused (its login
  // is not the one sent, or a value), false when it succeeded or nothing answered.
  virtual bool SetNetworkRefused() const { return false; }
  // Makes a copy of `device` the current device of the CGI calls. A device with another MAC
  // than the current one drops the WiFi record read from the earlier camera.
  virtual void SetDevice(const TDevInfo& device) = 0;
  // The current device; none before the first SetDevice.
  virtual std::optional<TDevInfo> GetDevice() = 0;
  // True when `baseUrl`'s get_params.cgi answers the login with a success status and without
  // "Auth Failed".
  virtual bool CheckAuth(const std::string& baseUrl, const std::string& user,
                         const std::string& password) = 0;
  virtual bool SetFactoryParam(const std::string& user, const std::string& password,
                               const TDevInfo& current, const TDevInfo& newSettings,
                               const std::string& wifiMac) = 0;
  // True when the camera's reply to set_default.cgi holds "ok" in any case.
  virtual bool SetDefault(const std::string& user, const std::string& password) = 0;
  // Fills `list` (emptied first) with the networks the camera sees. Returns their number, -1 on
  // failure.
  virtual int WifiScan(const std::string& user, const std::string& password,
                       std::vector<TWiFiRecord>& list) = 0;
  // The WiFi record, read from the camera on the first call only. None when the camera's reply
  // was not a parameter reply. These calls block for a request's time-out at most; a caller on
  // the main thread shows the busy cursor meanwhile.
  virtual std::optional<TWifiParams> GetWifiParams(const std::string& user,
                                                   const std::string& password) = 0;
  // Drops the WiFi record, so the next GetWifiParams reads the camera again.
  virtual void ForgetWifiParams() = 0;
  // Sends the WiFi record and asks for a reboot: 0 failed, 1 done, 2 set but reboot failed.
  virtual int SetWifi(const std::string& user, const std::string& password) = 0;
  // The DDNS record, read again unless `useCache` and it exists; its status tells the outcome.
  virtual TDdnsParams GetDDNS(const std::string& user, const std::string& password,
                              bool useCache) = 0;
  // Sends the DDNS record: 0 the camera said "ok", 1 it did not, 2 no answer or no record.
  virtual int SetDDNS(const std::string& user, const std::string& password) = 0;
  // Upload a firmware or web-page file by multipart POST. A refused login, in the answer to the
  // version read or to the upload, is told apart from other failures; after a refused version
  // read the file is not sent.
  virtual TUpgradeResult UpgradeFirmware(const std::string& baseUrl, const std::string& user,
                                         const std::string& password, const std::string& file) = 0;
  virtual TUpgradeResult UpgradeWeb(const std::string& baseUrl, const std::string& user,
                                    const std::string& password, const std::string& file) = 0;

  // Ends the search receivers; their pending records are dropped.
  virtual void StopSearch() = 0;
  // Store the caller's changes of the records that GetWifiParams and GetDDNS handed out.
  virtual void StoreWifiParams(const TWifiParams& params) = 0;
  virtual void StoreDDNS(const TDdnsParams& params) = 0;
};

class TTarnSeries : public ITarnSeries {
 public:
  // Delivers search results through `hook`, which the driver keeps (the program passes its
  // main-thread dispatcher).
  explicit TTarnSeries(std::unique_ptr<platform::net::MainThreadHook> hook);
  // Delivers them through `hook`, which must outlive the driver.
  explicit TTarnSeries(platform::net::MainThreadHook& hook);
  ~TTarnSeries() override;
  TTarnSeries(const TTarnSeries&) = delete;
  TTarnSeries& operator=(const TTarnSeries&) = delete;

  void Search(uint16_t port, SearchCallback callback) override;
  bool SetNetwork(const std::string& address, uint16_t port, const std::string& user,
                  const std::string& password, const TDevInfo& newSettings,
                  const TDevInfo& current) override;
  bool SetNetworkRefused() const override { return set_refused_; }
  void SetDevice(const TDevInfo& device) override;
  std::optional<TDevInfo> GetDevice() override;
  bool CheckAuth(const std::string& baseUrl, const std::string& user,
                 const std::string& password) override;
  bool SetFactoryParam(const std::string& user, const std::string& password,
                       const TDevInfo& current, const TDevInfo& newSettings,
                       const std::string& wifiMac) override;
  bool SetDefault(const std::string& user, const std::string& password) override;
  int WifiScan(const std::string& user, const std::string& password,
               std::vector<TWiFiRecord>& list) override;
  std::optional<TWifiParams> GetWifiParams(const std::string& user,
                                           const std::string& password) override;
  void ForgetWifiParams() override;
  int SetWifi(const std::string& user, const std::string& password) override;
  TDdnsParams GetDDNS(const std::string& user, const std::string& password, bool useCache) override;
  int SetDDNS(const std::string& user, const std::string& password) override;
  TUpgradeResult UpgradeFirmware(const std::string& baseUrl, const std::string& user,
                                 const std::string& password, const std::string& file) override;
  TUpgradeResult UpgradeWeb(const std::string& baseUrl, const std::string& user,
                            const std::string& password, const std::string& file) override;
  void StopSearch() override;
  void StoreWifiParams(const TWifiParams& params) override;
  void StoreDDNS(const TDdnsParams& params) override;

  // "http://" + IP, with ":" + port unless it is 80; "" without a current device.
  std::string BaseUrl();
  // The value of `key` in a CGI reply ("" when not found).
  static std::string GetVarValue(const std::string& reply, const std::string& key);
  // Uploads `file` as the one part "file" of a multipart POST to `url`; `reply`, when given,
  // receives the camera's answer.
  bool PostFile(const std::string& url, const std::string& user, const std::string& password,
                const std::string& file, std::string* reply = nullptr);
  // The networks of a get_wifi_scan_result.cgi reply, in index order. A text value is read in
  // the quotes the camera wrote it in, single or double.
  static std::vector<TWiFiRecord> ParseScanResult(const std::string& reply);
  // "001a2b3c4d5e" as "00:1a:2b:3c:4d:5e": lower case, pairs from the start.
  static std::string MacPairsText(const std::string& mac);
  // The firmware version of a get_Status.cgi reply: the quoted text after the first "sys_ver="
  // ("" when there is none).
  static std::string StatusFirmwareVersion(const std::string& reply);
  // The host part of "http://host:port/path" (the text up to the first ":" or "/").
  static std::string UrlHost(const std::string& url);

  const TarnTimeouts& timeouts() const { return timeouts_; }
  void set_timeouts(const TarnTimeouts& timeouts) { timeouts_ = timeouts; }

  // Ports and waits of the "DH" protocol (tests move them).
  const DhOptions& dh_options() const { return dh_options_; }
  void set_dh_options(const DhOptions& options);
  // Search receivers still running.
  int SearchesRunning() const { return searcher_.Running(); }

 private:
  std::string BaseUrlLocked() const REQUIRES(mutex_);
  TUpgradeResult Upgrade(const std::string& baseUrl, const std::string& user,
                         const std::string& password, const std::string& file, const char* cgi);

  std::unique_ptr<platform::net::MainThreadHook> own_hook_;
  DhOptions dh_options_;
  DhSearcher searcher_;
  TarnTimeouts timeouts_;
  bool set_refused_ = false;  // main thread, as SetNetwork
  platform::os::Mutex mutex_;
  std::optional<TDevInfo> device_ GUARDED_BY(mutex_);
  std::optional<TWifiParams> wifi_ GUARDED_BY(mutex_);
  std::optional<TDdnsParams> ddns_ GUARDED_BY(mutex_);
};

// The program's single driver, made at start-up and released at its end.
extern std::shared_ptr<ITarnSeries> TarnDevice;
