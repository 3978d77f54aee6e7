// param_blocks.h
//
// The camera settings blocks that cross the player's exported interface: the caller hands a
// block to set_network, the get callback hands one back. Fixed layouts of 32-bit little-endian
// ints and NUL-terminated 8-bit texts, no padding, defined in the public C header. The command
// codes that carry them live here too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "player/api/zelvio.h"

// Command codes of the camera command queue.
enum CameraCommandCode : int {
  kCmdSetNetwork = ZELVIO_CMD_SET_NETWORK,
  kCmdGetNetwork = ZELVIO_CMD_GET_NETWORK,
  kCmdSetUsers = ZELVIO_CMD_SET_USERS,
  kCmdGetUsers = ZELVIO_CMD_GET_USERS,
  kCmdSetDdns = ZELVIO_CMD_SET_DDNS,
  kCmdGetDdns = ZELVIO_CMD_GET_DDNS,
  kCmdSetFtp = ZELVIO_CMD_SET_FTP,
  kCmdGetFtp = ZELVIO_CMD_GET_FTP,
  kCmdSetMail = ZELVIO_CMD_SET_MAIL,
  kCmdGetMail = ZELVIO_CMD_GET_MAIL,
  kCmdSetMisc = ZELVIO_CMD_SET_MISC,
  kCmdGetMisc = ZELVIO_CMD_GET_MISC,
  kCmdSetWifi = ZELVIO_CMD_SET_WIFI,
  kCmdWifiScan = ZELVIO_CMD_WIFI_SCAN,
  kCmdReboot = ZELVIO_CMD_REBOOT,
};

// The blocks themselves are defined once, in the public header; these pin the offsets that the
// request and reply code relies on.
static_assert(offsetof(NetworkBlock, dhcp) == 320);
static_assert(offsetof(DdnsBlock, mode) == 260);
static_assert(offsetof(FtpBlock, port) == 320);
static_assert(offsetof(MailBlock, inet_ip) == 512);
static_assert(offsetof(WifiBlock, mode) == 136);
static_assert(offsetof(WifiBlock, key1) == 156);
static_assert(offsetof(WifiBlock, key1_bits) == 668);
static_assert(offsetof(WifiBlock, wpa_psk) == 684);
// A WiFi block may be passed cut before `wpa_psk`.
inline constexpr int kWifiBlockMinLength = offsetof(WifiBlock, wpa_psk);
static_assert(offsetof(WifiScanRecord, dbm0) == 132);
static_assert(offsetof(WifiScanRecord, mode) == 196);
inline constexpr int kWifiScanRecords = ZELVIO_WIFI_SCAN_RECORDS;

// The largest data block a command carries.
inline constexpr int kCommandDataSize = 1024;
