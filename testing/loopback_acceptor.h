// loopback_acceptor.h
//
// The listening half that the TCP fakes share: a socket on 127.0.0.1, an accept thread, and
// one thread per accepted connection running the owner's serve function. The acceptor keeps
// the list of open connections so that Stop can shut them all down both ways (which wakes a
// serve function blocked reading or writing) before it joins every thread.
//
// A serve function owns its descriptor while it runs; the acceptor closes it once the function
// returns. Owners that make their serve functions wait on something of their own (a condition
// variable, a delay) wake those waits first, then call Stop.
//
// Start and Stop are called from the owner's thread; Accepted() from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/os/mutex.h"

namespace fakes {

class LoopbackAcceptor {
 public:
  // Serves one accepted connection; `connection` counts from 1 over the acceptor's life.
  using ServeFn = std::function<void(int fd, size_t connection)>;
  // Told that a connection's descriptor has been closed (on the connection's thread).
  using ClosedFn = std::function<void(size_t connection)>;

  LoopbackAcceptor() = default;
  ~LoopbackAcceptor();  // Stop()
  LoopbackAcceptor(const LoopbackAcceptor&) = delete;
  LoopbackAcceptor& operator=(const LoopbackAcceptor&) = delete;

  // The loopback address later Starts listen on ("127.0.0.1" until set). An address outside
  // 127.0.0.0/8 makes Start fail, but for "0.0.0.0" (every address: only for a network
  // namespace of one's own).
  void SetAddress(std::string address) { address_ = std::move(address); }
  const std::string& address() const { return address_; }

  // Listens on the address's `port` (0: any free one) with `backlog` and serves each connection on
  // a thread of its own; `closed`, when set, hears of each connection once it is closed.
  // Stops an earlier run first. Returns the port, or 0.
  uint16_t Start(uint16_t port, int backlog, ServeFn serve, ClosedFn closed = {});
  // Stops accepting, shuts every open connection down both ways and joins all threads.
  void Stop();
  uint16_t port() const { return port_; }
  // Connections accepted so far, over every run.
  size_t Accepted() const;

 private:
  void AcceptLoop();
  void Finish(int fd);

  std::string address_ = "127.0.0.1";
  ServeFn serve_;
  ClosedFn closed_;
  int listen_fd_ = -1;
  uint16_t port_ = 0;
  std::thread accept_thread_;

  mutable platform::os::Mutex mutex_;
  bool stopping_ GUARDED_BY(mutex_) = false;
  size_t accepted_ GUARDED_BY(mutex_) = 0;
  // Connections whose serve function has not returned yet.
  std::vector<int> open_fds_ GUARDED_BY(mutex_);
  std::vector<std::thread> threads_ GUARDED_BY(mutex_);
};

// Writes all of `bytes` (MSG_NOSIGNAL). False when the peer is gone.
bool SendAllBytes(int fd, std::string_view bytes);

// Ends our sending side, then reads and drops what the peer still sends until it closes or
// stays quiet for `idle_ms`, so that the close that follows cannot turn into a reset that
// destroys data the peer has not read yet.
void ShutdownAndDrain(int fd, int idle_ms);

}  // namespace fakes
