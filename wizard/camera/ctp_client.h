// ctp_client.h
//
// The CTP/1.0 command client of the kind-5 cameras: the text request form, one TCP connection
// to a camera (TCTPSocket), the program's pool of open connections keyed by IP and port, the
// exchange of one request and one reply, the commands the wizard sends with the reading of
// their replies, and the thread that sends the restart command.
//
// A request is "CMD <verb> CTP/1.0", a "Content-Length:" line (no blank after the colon), an
// empty line and a body of option lines ("-name value") closed by an empty line. A reply is a
// status line (holding "200 OK" on success), header lines, an empty line and option lines.
//
// Threads: the pool and the commands may be used from any thread. Pool operations (lookup,
// the keepalive check of a pooled connection, replacement, removal) run under one pool lock;
// one exchange at a time runs on a connection. Connections are shared: the pool and every
// caller hold a reference, so a connection that one thread is using is never destroyed by
// another (releasing it only drops the pool's reference).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/net/tcp_socket.h"
#include "platform/os/mutex.h"

// Waits and limits of the exchange. Production values by default; tests shorten them.
struct CtpTimeouts {
  int write_wait_ms = 1000;   // connection set-up, then each wait for the socket to take bytes
  int reply_wait_ms = 60000;  // for the reply to begin, and for a reply of announced length
  int idle_ms = 300;          // a reply without a length ends after this much silence
  size_t max_reply = 10240;   // bytes kept of one reply
};
CtpTimeouts GetCtpTimeouts();
void SetCtpTimeouts(const CtpTimeouts& timeouts);

// A camera's wireless settings as "cfgwnic" reads and writes them.
struct TDEVWiFi {
  int enable = 0;
  std::string ssid;
  std::string authmode;
  std::string encryptype;
  std::string key;
  int dhcpen = 0;
};

// One network of an "iwlist" reply. The four integers are stored as the camera sends them
// (the WiFi step reads the first as "secured", the third as the WPA kind, the fourth as the
// cipher).
struct TWiFi2 {
  std::string ssid;
  int value1 = 0;
  int value2 = 0;
  int value3 = 0;
  int value4 = 0;
  std::string quality;
};

// One TCP connection to a camera. The connection is set up by the first exchange, within the
// write wait; once an exchange failed (no connection, send error, silence, the camera closed)
// the connection is dead and every later exchange fails at once, so the pool replaces it.
class TCTPSocket {
 public:
  // Throws std::invalid_argument (empty message) when `IP` is no dotted address or `Port` is
  // outside 1 to 65535. Does not wait for anything.
  TCTPSocket(const std::string& IP, int Port);
  TCTPSocket(const TCTPSocket&) = delete;
  TCTPSocket& operator=(const TCTPSocket&) = delete;

  const std::string& IP() const { return ip_; }
  int Port() const { return port_; }
  uint32_t Address() const { return address_; }  // host byte order
  bool Dead() const;

  // Wakes an exchange blocked on this connection and kills the connection. Any thread.
  void Shutdown();

 private:
  friend std::string CtpExchange(TCTPSocket* Socket, const std::string& Request);
  std::string Exchange(const std::string& request);

  std::string ip_;
  int port_;
  uint32_t address_;
  platform::os::Mutex exchange_mutex_;  // one exchange at a time
  platform::net::TcpSocket socket_;
  bool connect_tried_ GUARDED_BY(exchange_mutex_) = false;
  std::atomic<bool> dead_{false};
};

using CtpSocketPtr = std::shared_ptr<TCTPSocket>;

// The program's open connections, under the key IP + "|" + port. Made on first use; at the
// program's end every connection in it is shut down and the restart threads are joined.
class CtpSocketPool {
 public:
  CtpSocketPool() = default;
  ~CtpSocketPool();
  CtpSocketPool(const CtpSocketPool&) = delete;
  CtpSocketPool& operator=(const CtpSocketPool&) = delete;

  // The pooled connection when its keepalive succeeds; else a new one, which is pooled.
  // Nothing when no connection can be made for these values.
  CtpSocketPtr Get(const std::string& IP, int Port);
  // Takes `Socket` out of the pool (when it is there) and drops the pool's reference.
  void Release(const CtpSocketPtr& Socket);
  // Drops every pooled connection.
  void Clear();
  size_t Count() const;

  // Starts a restart thread for `IP` and `Port` that the pool joins at its end.
  void StartReboot(const std::string& IP, int Port);
  // Waits until every restart thread started so far has ended (tests, program end).
  void JoinReboots();

 private:
  struct Reboot;
  mutable platform::os::Mutex mutex_;
  std::map<std::string, CtpSocketPtr> sockets_ GUARDED_BY(mutex_);
  std::atomic<bool> closing_{false};
  // Every connection made here and still held by someone, so the end can wake their exchanges.
  platform::os::Mutex live_mutex_;
  std::vector<std::weak_ptr<TCTPSocket>> live_ GUARDED_BY(live_mutex_);
  platform::os::Mutex reboots_mutex_;
  std::vector<std::shared_ptr<Reboot>> reboots_ GUARDED_BY(reboots_mutex_);
};

// The program's pool.
CtpSocketPool& CtpSockets();

// The pooled connection to `IP`:`Port` (see CtpSocketPool::Get).
CtpSocketPtr GetCtpSocket(const std::string& IP, int Port);
// Takes the connection out of the pool; nothing for no connection.
void ReleaseCtpSocket(const CtpSocketPtr& Socket);
// GetCtpSocket followed by CtpExchange; empty on any failure.
std::string CtpRequest(const std::string& IP, int Port, const std::string& Request);
// Sends `Request` and reads one reply: until its header block and its announced body are in,
// or, without a length, until a short silence after the header block; at most max_reply bytes.
// Empty on any failure, a reply cut before the end of its header block included.
std::string CtpExchange(TCTPSocket* Socket, const std::string& Request);
inline std::string CtpExchange(const CtpSocketPtr& Socket, const std::string& Request) {
  return CtpExchange(Socket.get(), Request);
}

// "CMD <Verb> CTP/1.0\r\nContent-Length:<n>\r\n\r\n" followed by `Body`.
std::string CtpRequestText(std::string_view Verb, std::string_view Body);
// A body: "-name value\r\n" per option (just "-name\r\n" for an empty value), then "\r\n".
std::string CtpBody(const std::vector<std::pair<std::string, std::string>>& Options);
// The value of option `Name` on a reply line ("-name value"): the line, trimmed, must begin
// with the whole name followed by a blank, or be the name alone (empty value).
bool CtpLineOption(std::string_view Line, std::string_view Name, std::string& Value);
// The option lines of a reply: everything after its first "\r\n\r\n", split into lines
// (empty when there is no header end).
std::vector<std::string> CtpReplyLines(std::string_view Reply);

// The commands. A null connection fails as a network failure does.
bool CtpKeepAlive(TCTPSocket* Socket);
// False without sending when the trimmed user or password holds CR or LF.
bool CtpLogin(TCTPSocket* Socket, const std::string& User, const std::string& Password);
// The service state after "-status"; 5 when the reply fails, lacks it or it is no number.
int CtpGetOrayState(TCTPSocket* Socket);
// Null unless the reply holds "200 OK".
std::unique_ptr<TDEVWiFi> CtpGetWiFi(TCTPSocket* Socket);
// False without sending when a text holds CR or LF.
bool CtpSetWiFi(TCTPSocket* Socket, const TDEVWiFi& WiFi);
// Appends each network; true when `List` holds at least one entry afterwards, false at once
// without "200 OK".
bool CtpWiFiList(TCTPSocket* Socket, std::vector<TWiFi2>& List);
// Reads an "iwlist" reply into `List` as CtpWiFiList does (for callers that have the text).
void ParseCtpWiFiList(std::string_view Reply, std::vector<TWiFi2>& List);
// A network's line in the WiFi step's list: SSID + "(" + quality + "%)".
std::string CtpWiFiCaption(const TWiFi2& Network);

inline bool CtpKeepAlive(const CtpSocketPtr& S) { return CtpKeepAlive(S.get()); }
inline bool CtpLogin(const CtpSocketPtr& S, const std::string& U, const std::string& P) {
  return CtpLogin(S.get(), U, P);
}
inline int CtpGetOrayState(const CtpSocketPtr& S) { return CtpGetOrayState(S.get()); }
inline std::unique_ptr<TDEVWiFi> CtpGetWiFi(const CtpSocketPtr& S) { return CtpGetWiFi(S.get()); }
inline bool CtpSetWiFi(const CtpSocketPtr& S, const TDEVWiFi& W) { return CtpSetWiFi(S.get(), W); }
inline bool CtpWiFiList(const CtpSocketPtr& S, std::vector<TWiFi2>& L) { return CtpWiFiList(S.get(), L); }

// The restart thread: sends "restart" once through the pool and ends, without examining the
// reply. It frees itself; the program's pool joins it at the end.
class TRebootThread {
 public:
  // Starts the thread. Throws std::system_error when no thread can be started.
  static void Start(const std::string& IP, int Port);
};
