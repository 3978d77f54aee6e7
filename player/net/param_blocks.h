// param_blocks.h
//
// The camera settings blocks that cross the player's exported interface: the caller hands a
// block to set_network, the get callback hands one back. Fixed layouts of 32-bit little-endian
// ints and NUL-terminated 8-bit texts, no padding, so a plain C header can mirror them field
// for field. The command codes that carry them live here too.
#pragma once

#include <cstddef>
#include <cstdint>

// Command codes of the camera command queue.
enum CameraCommandCode : int {
  kCmdSetNetwork = 0x2000,
  kCmdGetNetwork = 0x2001,
  kCmdSetUsers = 0x2002,
  kCmdGetUsers = 0x2003,
  kCmdSetDdns = 0x2004,
  kCmdGetDdns = 0x2005,
  kCmdSetFtp = 0x2006,
  kCmdGetFtp = 0x2007,
  kCmdSetMail = 0x2008,
  kCmdGetMail = 0x2009,
  kCmdSetMisc = 0x2010,
  kCmdGetMisc = 0x2011,
  kCmdSetWifi = 0x2012,
  kCmdWifiScan = 0x2013,
  kCmdReboot = 0x2700,
};

struct NetworkBlock {  // set 0x2000, get 0x2001
  char ip[64];
  char mask[64];
  char gateway[64];
  char dns1[64];
  char dns2[64];
  int32_t dhcp;
  int32_t port;
  int32_t reserved;
};
static_assert(sizeof(NetworkBlock) == 332);
static_assert(offsetof(NetworkBlock, dhcp) == 320);

struct UsersBlock {  // set 0x2002, get 0x2003
  char user1[64];
  char pwd1[64];
  char user2[64];
  char pwd2[64];
  char user3[64];
  char pwd3[64];
};
static_assert(sizeof(UsersBlock) == 384);

struct DdnsBlock {  // set 0x2004, get 0x2005
  int32_t service;
  char user[64];
  char pwd[64];
  char host[64];
  char proxy_svr[64];
  int32_t mode;
  int32_t proxy_port;
};
static_assert(sizeof(DdnsBlock) == 268);
static_assert(offsetof(DdnsBlock, mode) == 260);

struct FtpBlock {  // set 0x2006, get 0x2007
  char svr[64];
  char user[64];
  char pwd[64];
  char dir[128];
  int32_t port;
  int32_t mode;
  int32_t upload_interval;
};
static_assert(sizeof(FtpBlock) == 332);
static_assert(offsetof(FtpBlock, port) == 320);

struct MailBlock {  // set 0x2008, get 0x2009
  char svr[64];
  char user[64];
  char pwd[64];
  char sender[64];
  char receiver1[64];
  char receiver2[64];
  char receiver3[64];
  char receiver4[64];
  int32_t inet_ip;  // read only
  int32_t port;
  int32_t ssl;
};
static_assert(sizeof(MailBlock) == 524);
static_assert(offsetof(MailBlock, inet_ip) == 512);

struct MiscBlock {  // set 0x2010, get 0x2011
  int32_t led_mode;
  int32_t ptz_center_onstart;  // read only
  int32_t reserved;
  int32_t ptz_run_times;
  int32_t ptz_patrol_rate;
  int32_t ptz_patrol_up_rate;
  int32_t ptz_patrol_down_rate;
  int32_t ptz_patrol_left_rate;
  int32_t ptz_patrol_right_rate;
  int32_t ptz_disppreset;
  int32_t ptz_preset;
};
static_assert(sizeof(MiscBlock) == 44);

// Set 0x2012 only. A caller may pass it cut after `key4_bits` (684 bytes), without `wpa_psk`.
struct WifiBlock {
  int32_t enable;
  char ssid[128];
  int32_t reserved;
  int32_t mode;
  int32_t authtype;
  int32_t encrypt;
  int32_t keyformat;
  int32_t defkey;
  char key1[128];
  char key2[128];
  char key3[128];
  char key4[128];
  int32_t key1_bits;
  int32_t key2_bits;
  int32_t key3_bits;
  int32_t key4_bits;
  char wpa_psk[340];
};
static_assert(sizeof(WifiBlock) == 1024);
static_assert(offsetof(WifiBlock, mode) == 136);
static_assert(offsetof(WifiBlock, key1) == 156);
static_assert(offsetof(WifiBlock, key1_bits) == 668);
static_assert(offsetof(WifiBlock, wpa_psk) == 684);
inline constexpr int kWifiBlockMinLength = offsetof(WifiBlock, wpa_psk);

struct WifiScanRecord {
  char ssid[64];
  char mac[64];
  int32_t security;
  char dbm0[32];
  char dbm1[32];
  int32_t mode;
};
static_assert(sizeof(WifiScanRecord) == 200);
static_assert(offsetof(WifiScanRecord, dbm0) == 132);
static_assert(offsetof(WifiScanRecord, mode) == 196);

inline constexpr int kWifiScanRecords = 100;
struct WifiScanBlock {  // get 0x2013
  WifiScanRecord records[kWifiScanRecords];
};
static_assert(sizeof(WifiScanBlock) == 20000);

// The largest data block a command carries.
inline constexpr int kCommandDataSize = 1024;
