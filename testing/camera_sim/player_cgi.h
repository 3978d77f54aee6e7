// player_cgi.h
//
// The player's side of a simulated camera's HTTP port, written on the camera's side: the CGIs
// in the player's form (no leading "/", the login in loginuse and loginpas, "Auth Failed" for
// a wrong one) over the camera's settings, a WiFi scan list, the SD card's recorded files, and
// the media packets of the raw streams that share the port. Like sim_camera, this is kept
// apart from the player's own builders and parsers, so a wrong name on either side shows.
//
// Plain values and pure functions; no threads, no sockets.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "testing/camera_sim/sim_camera.h"

namespace camera_sim {

// One recorded file of the SD card: its name (the local start time, "20240102083015_010.avi")
// and its bytes as whole media packets.
struct SimRecordFile {
  std::string name;
  std::vector<std::string> packets;
  int64_t Size() const;
};

// The SD card of every simulated camera: two files of 2 January 2024, made of the packets of
// the two clips given (either may be empty).
std::vector<SimRecordFile> MakeRecordFiles(const std::vector<std::string>& first_clip,
                                           const std::vector<std::string>& second_clip);

struct PlayerCgiAnswer {
  bool known = false;     // a CGI of the player's form
  bool login_ok = false;  // false: the body is "Auth Failed"
  bool moved_port = false;
  std::string body;
  std::string what;  // one short account for the log
};

// Answers one request for `path` ("set_ftp.cgi") with its `query` as sent. A set changes
// `camera` only when the login is right and every value usable ("var result=\"ok\";"), else it
// answers "var result=\"error\";".
PlayerCgiAnswer AnswerPlayerCgi(std::string_view path, std::string_view query,
                                const std::vector<SimRecordFile>& files, SimCamera& camera);

// The value of a query field, percent-decoded; "" when absent.
std::string QueryField(std::string_view query, std::string_view name);

// The packets of a concatenated packet clip (as in testing/clips); a cut tail is dropped.
std::vector<std::string> SplitPackets(std::string_view bytes);
// The packets of `file` from the first one that starts at or after byte `offset`.
std::vector<std::string> PacketsFrom(const SimRecordFile& file, int64_t offset);

}  // namespace camera_sim
