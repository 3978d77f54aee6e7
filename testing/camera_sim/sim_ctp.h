// sim_ctp.h
//
// The TCP command side of a simulated CTP/1.0 camera, on the camera's side of the wire and
// written from the message formats alone, apart from the wizard's code:
// - requests "CMD <verb> CTP/1.0", header lines, an empty line and a body of the announced
//   Content-Length, answered "CTP/1.0 <status>" from a table of commands (CtpCommands());
//   "exit" comes as its request line alone;
// - after "exit" the camera is in its upgrade mode and takes the upload messages "CMD", "FILE",
//   "DATA" and "MD5", each a line "<word> <length>" and that many bytes, answered "REPLY OK":
//   files are stored and their MD5 checked, commands recorded.
//
// A CtpSession is one connection: it is fed the bytes that arrive and says what to send. The
// camera's state (CtpCameraState) outlives connections. Plain values, no sockets; the caller
// serialises access to the state.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "testing/camera_sim/sim_camera.h"

namespace camera_sim {

// Misbehaviour of a camera's upload side, for tests.
struct CtpFaults {
  bool split_reply = false;     // each "REPLY " answer goes out in two writes
  bool continue_first = false;  // each upload message is answered "REPLY Continue 1" first
  bool refuse_file = false;     // "FILE" lines are answered "REPLY Refused"
  int close_after = -1;         // the connection is closed after this many upload messages
  int silent_after = -1;        // upload messages after this many get no answer
};

// What a camera went through, over all its connections.
struct CtpCameraState {
  std::vector<std::pair<std::string, std::string>> logins;  // user and password tried
  bool upgrade_mode = false;                                // "exit" accepted
  bool echo = false;                                        // "echo hello" received
  std::vector<std::string> messages;  // upload message words in order: "CMD", "FILE", ...
  std::vector<std::pair<std::string, std::string>> files;  // stored files: name and data
  std::vector<std::string> bad_digests;                    // files whose MD5 did not match
  std::vector<std::string> commands;                       // commands run, "echo hello" included
  int restarts = 0;
  int connections = 0;
  // The wireless settings "cfgwnic" reads and writes, by option name without its "-".
  std::map<std::string, std::string> wnic = {{"enable", "1"},         {"ssid", "HomeNet"},
                                             {"authmode", "WPA2PSK"}, {"encryptype", "AES"},
                                             {"key", "secret12"},     {"dhcpen", "1"}};
  // The networks "iwlist" reports, one reply line each: "ssid,mac,secured,mode,wpa,cipher,quality".
  std::vector<std::string> networks = {"HomeNet,00:11:22:33:44:01,1,0,2,2,80",
                                       "HomeOffice,00:11:22:33:44:02,1,0,1,1,55",
                                       "Cafe,00:11:22:33:44:03,0,0,0,0,30"};
  int oray_status = 0;             // what "getoraystate" reports after "-status"
  int wnic_writes = 0;             // "cfgwnic" writes taken
  bool restart_requested = false;  // "restart" received; the camera goes down at the next tick
};

// One parsed CTP/1.0 request.
struct CtpRequest {
  std::string verb;
  std::vector<std::string> headers;
  std::string body;
  // The value of body option `name` ("-login"), "" when absent.
  std::string Option(std::string_view name) const;
};

struct CtpOutput {
  std::vector<std::string> writes;  // each in a write of its own
  bool close = false;               // close the connection after them
};

class CtpSession;
// A command: the answer to one request ("CTP/1.0 200 OK\r\n..."), or "" for no answer.
using CtpCommand = std::function<std::string(CtpSession&, const CtpRequest&)>;
// The commands the camera knows, by verb.
const std::map<std::string, CtpCommand, std::less<>>& CtpCommands();
// A reply: status line, Content-Length and body.
std::string CtpAnswer(std::string_view status, std::string_view body = "\r\n");

class CtpSession {
 public:
  CtpSession(const SimCamera& camera, CtpCameraState& state, const CtpFaults& faults);

  // Takes the bytes that arrived; adds what to send to `out`.
  void Feed(std::string_view bytes, CtpOutput& out);
  // The connection carried upload messages: the camera restarts once it ends.
  bool Uploaded() const { return uploaded_; }

  const SimCamera& camera() const { return camera_; }
  CtpCameraState& state() { return state_; }
  bool logged_in = false;

 private:
  // Handles the first whole message in buffer_; false while it is incomplete.
  bool TakeMessage(CtpOutput& out);
  void Upload(std::string_view word, std::string_view payload, CtpOutput& out);
  void Reply(const std::string& text, CtpOutput& out);

  SimCamera camera_;
  CtpCameraState& state_;
  CtpFaults faults_;
  std::string buffer_;
  bool closed_ = false;
  bool uploaded_ = false;
  int upload_messages_ = 0;
  // The file being received.
  std::string file_name_;
  size_t file_size_ = 0;
  std::string file_data_;
  bool in_file_ = false;
};

}  // namespace camera_sim
