// command_connection.h
//
// The short HTTP exchanges of the camera command queue and the SD-card listing: one fresh TCP
// connection per request (`HttpConnect`) and a reply reader (`HttpReadReply`) that takes the
// header line by line and then exactly the body its Content-length announces. Every wait is a
// `StreamSettings` field; a Shutdown() of the socket from another thread (the device being
// destroyed) ends any wait at once.
//
// A connection belongs to one thread; only Shutdown() may come from another.
#pragma once

#include <cstddef>
#include <string>

#include "platform/net/tcp_socket.h"
#include "player/net/stream_settings.h"

struct CommandConnection {
  platform::net::TcpSocket socket;
  std::string address;  // the peer's dotted address
  int port = 0;
};

// Connects `connection` to `host` (dotted IPv4 or a name, the first address taken) and `port`,
// closing what it held. 1 when connected, else 0.
int HttpConnect(const std::string& host, int port, CommandConnection& connection,
                const StreamSettings& settings);

// Header and body buffers hold at most this much, the last byte kept for the terminating NUL.
inline constexpr size_t kHttpReplyBufferSize = 128000;

// Reads one reply into `header` (every header line as received) and `body`. Returns the header
// bytes plus the body length; 0 when nothing usable came; -1 on an error, a short body, a header
// longer than its buffer or a Content-length (any case) that is negative, not a number or
// beyond the body buffer; -2 when a line stayed incomplete too long. A short body is kept.
int HttpReadReply(platform::net::TcpSocket& socket, std::string& header, std::string& body,
                  const StreamSettings& settings);
