// firmware_post.h
//
// Uploads a firmware or web-page file to a camera's CGI: an HTTP POST of a multipart form whose
// one part "file" holds the whole file under its base name. The "DH" driver and the upgrade
// dialog send their uploads through it, each with its own content type, headers and login.
//
// Blocks the calling thread up to the connect and whole-transfer limits; a caller on the main
// thread shows the busy cursor meanwhile.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct FirmwarePost {
  std::string url;  // already encoded
  std::string file;
  std::string content_type;
  std::string user;  // Basic authorization when not empty
  std::string password;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string user_agent;  // empty: none sent
  int connect_ms = 60000;
  // The transfer layer has no idle time-out, so this bounds a camera that stalls.
  int total_ms = 600000;
};

// The content type and headers that the zip uploads of the cameras' CGI carry.
void SetZipUpload(FirmwarePost& post);

// True when the whole file went out and the camera answered with a success status (2xx).
// `reply`, when given, receives the camera's answer ("" when there was none).
bool PostFirmwareFile(const FirmwarePost& post, std::string* reply = nullptr);
