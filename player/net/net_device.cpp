/*
 * Builds the request text shared by a device's camera commands and holds the base device's
 * defaults. The constructor forces each text field of the info to end in NUL before the host is
 * read from it. It then stores the fixed header block once, for later requests to reuse.
 * EscapeRequestValue percent-encodes single values placed into a request. Every operation on the
 * base class does nothing and returns 0.
 */
#include "player/net/net_device.h"

#include <cstdio>
#include <cstring>

std::string BuildHeaderBlock(const std::string& host, int port) {
  std::string block =
      "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
      "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, "
      "application/QVOD, */*\r\n"
      "Accept-Language: zh-cn\r\n"
      "UA-CPU: x86\r\n"
      "Accept-Encoding: gzip,deflate\r\n"
      "User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; windows NT 5.1; .NET CLR 1.1.4222; "
      ".NET CLR 2.0.50727)\r\n";
  block += "Host: " + host + ":" + std::to_string(port) + "\r\nConnection: Keep-Alive\r\n\r\n";
  return block;
}

std::string EscapeRequestValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const char ch : value) {
    const auto c = static_cast<unsigned char>(ch);
    // Bytes 0x00 to 0x20, DEL and the characters &, # and % become %XX in uppercase hex, e.g.
    // space gives %20 and '&' gives %26. Bytes above 0x7F pass through unchanged.
    if (c <= 0x20 || c == 0x7F || c == '&' || c == '#' || c == '%') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += ch;
    }
  }
  return out;
}

CNetDevice::CNetDevice(const DeviceInfo& info) : info_(info) {
  // Keep every text NUL-terminated inside its field, whatever the caller passed.
  info_.user[sizeof(info_.user) - 1] = '\0';
  info_.password[sizeof(info_.password) - 1] = '\0';
  info_.host[sizeof(info_.host) - 1] = '\0';
  // This runs after the NUL cuts, so the host text read here ends inside its field.
  header_block_ = BuildHeaderBlock(DeviceInfoText(info_.host), info_.port);
}

// Each base operation returns 0 without acting.
int CNetDevice::startStream(int, FrameCallback, void*) { return 0; }
int CNetDevice::stopStream() { return 0; }
int CNetDevice::startAudio(int, FrameCallback, void*) { return 0; }
int CNetDevice::stopAudio() { return 0; }
int CNetDevice::startTalk() { return 0; }
int CNetDevice::stopTalk() { return 0; }
int CNetDevice::sendTalkData(const uint8_t*, int) { return 0; }
int CNetDevice::set_event_callback(EventCallback, void*) { return 0; }
int CNetDevice::ptz(int) { return 0; }
int CNetDevice::record_file_search_list(int, int, int, int, int, int, int, int, int, int, int, int,
                                        RecordFileCallback, void*) {
  return 0;
}
int CNetDevice::record_file_start(const char*, FrameCallback, void*) { return 0; }
int CNetDevice::record_file_stop() { return 0; }
int CNetDevice::record_file_set_pos(int) { return 0; }
int CNetDevice::param_callback(GetParamCallback, SetParamCallback, void*) { return 0; }
int CNetDevice::set_network(int, const void*, int) { return 0; }
int CNetDevice::get_network(int) { return 0; }
