// socket_thread.h
//
// Firmware upload to the kind-5 cameras over TCP. UpgradeOverCtp logs in with a CTP/1.0
// "cfgusr" request, tells the camera to leave its mode ("exit"), reconnects, sends "echo hello"
// and then the package entry by entry, each message a short line and raw bytes answered by a
// line beginning "REPLY ". After the last entry the camera restarts; the upload waits for it and
// tries to reach it again.
//
// TSocketThread (a plain class despite its name: it starts no thread) is one connection to the
// camera. Every message goes out whole and every answer is collected across receives until it
// is decided, so TCP may cut either anywhere. The socket is closed on every path.
//
// The whole operation blocks its caller, the main thread, for a minute or more: the waits of 5,
// 5, 40 and 10 seconds run on the given clock, and pending window messages are handled between
// the attempts to reach the restarted camera.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/net/tcp_socket.h"
#include "platform/os/clock.h"

class Pk2Package;

// Waits of one upload in milliseconds. Production values by default; tests shorten them.
struct CtpUpgradeTimeouts {
  int connect_ms = 1000;        // for a connection to complete
  int reply_ms = 8000;          // each wait for more of an answer
  int reply_total_ms = 120000;  // one message's whole answer, "Continue" answers included
  int line_pause_ms = 100;      // the silence that ends a status answer after its line end
  int send_ms = 8000;           // a message going out whole
};
CtpUpgradeTimeouts GetCtpUpgradeTimeouts();
void SetCtpUpgradeTimeouts(const CtpUpgradeTimeouts& timeouts);

// Raised when no socket can be made; its message is the text of IDS_CREATESOCKETERR.
class ESocketError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSocketThread {
 public:
  // Stores the camera's address and makes the socket; raises ESocketError when it cannot.
  TSocketThread(const std::string& IP, int Port);
  ~TSocketThread();  // closes the socket
  TSocketThread(const TSocketThread&) = delete;
  TSocketThread& operator=(const TSocketThread&) = delete;

  // Closes any socket and makes a fresh one without delay on sends: 0, or 11 for none.
  int CreateSocket();
  // 0 once the connection has completed within the connect wait; 4 when `IP` is no dotted
  // address or the port no TCP port; 5 when the connection was refused or did not complete.
  int Connect();
  // Closes the socket: 0.
  int Close();

  // Sends `Message` whole: -5 when it cannot; else the answer as ReadReply judges it.
  int SendAndRead(const std::string& Message);
  // Reads one "REPLY " answer: 0 "OK" (also after "Continue" answers, and "Continue" with "0"
  // at position 15); 1 any other answer; -1 receive error; -2 nothing more within the reply
  // wait, or the answer took longer than its total; -3 not "REPLY "; -4 the camera closed.
  int ReadReply();
  // Reads a status answer up to its line end and whatever follows it at once: 0 with `Answer`
  // set; -1 receive error, -2 nothing within the reply wait, -4 closed before any byte.
  int ReadLine(std::string& Answer);

  // Sends a CTP/1.0 request and reads its status answer: 0 when it holds `Success`; 251 when
  // it could not be sent whole; 1 otherwise.
  int SendCommand(const std::string& Request, const std::string& Success);
  // The "cfgusr" login with the trimmed user and password; 1, without sending, when either
  // holds CR or LF. Succeeds on "200 OK".
  int Login(const std::string& User, const std::string& Password);
  // "exit": the camera leaves its current mode. Succeeds on "200".
  int ExitMode();
  // "CMD 10\r\necho hello", answered as ReadReply judges.
  int SendEcho();
  // Sends entry `Index` of `Package`: 0 sent (or skipped, for a tag other than FILE and CMD);
  // -1 no such entry; 1 the camera refused the FILE line; else the failing SendAndRead result.
  int SendEntry(const Pk2Package& Package, size_t Index);

  // True when the file is a sound package (pk2_package.h).
  static bool CheckPackage(const std::string& FileName);

  const std::string& IP() const { return ip_; }
  int Port() const { return port_; }

 private:
  // Receives more of an answer into pending_ within `wait_ms`: 0, or -1, -2, -4.
  int Receive(int wait_ms);
  void DropRestOfLine();

  std::string ip_;
  int port_;
  platform::net::TcpSocket socket_;
  std::string pending_;        // received, not yet used
  bool rest_of_line_ = false;  // the last answer was decided before its line end arrived
};

// Uploads the package `FileName` to the camera at `IP`:`Port` with the login `User` and
// `Password`. True when every entry was sent and the camera could be reached again after its
// restart. `FailText` is set (the texts of IDS_ERRFILE, IDS_CANTCONNECT, IDS_ERRACCESS,
// IDS_EXITCURMODE) for the failures before the camera has left its mode, and to the text of
// IDS_UPGRADE_NOTBACK (its "%d" the seconds waited) when the whole package was sent but the
// camera did not come back; otherwise it stays as given. A package that is not sound is
// refused before the camera is contacted. Raises ESocketError when no socket can be made. Its
// waits (about a minute in all, two and a half when the camera does not come back) are sleeps
// on `Clock`: a caller on the main thread hands a clock whose sleeps keep the windows painting.
bool UpgradeOverCtp(const std::string& FileName, const std::string& IP, int Port,
                    const std::string& User, const std::string& Password, std::string& FailText,
                    platform::os::Clock& Clock = platform::os::SystemClock());
