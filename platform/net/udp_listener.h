// udp_listener.h
//
// The stand-in for the form library's UDP server component: a UDP socket bound from a start
// port, a receive thread, and each datagram handed to OnRead on the main thread by a call that
// blocks the receive thread until the handler returns (a "synchronised read"), so datagrams
// reach the handler one at a time and in order.
//
// The main thread is reached through a MainThreadHook: the wizard plugs in its Qt loop, tests
// a simple one. Stop() (and the destructor) ends and joins the receive thread; it may be called
// on the main thread while a delivery waits for it, and from inside OnRead: the waiting delivery
// is then dropped. That needs a hook that can queue (PostToMainThread); with a hook that only
// runs work synchronously, a delivery waiting in RunOnMainThread holds Stop() until the hook
// gives up on it. Stopped from inside OnRead, the receive thread is joined by the next Start,
// Stop or the destructor, which must then be called from outside OnRead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform::net {

// Runs work on the program's main thread.
class MainThreadHook {
 public:
  virtual ~MainThreadHook() = default;
  // Runs `work` on the main thread and returns when it has run; runs it inline when called on
  // the main thread. Returns false, without running it, when the main thread is shutting down.
  virtual bool RunOnMainThread(std::function<void()> work) = 0;
  // Queues `work` to run on the main thread later and returns at once. Returns false, without
  // queuing it, when the main thread is shutting down or the hook cannot queue (the default).
  virtual bool PostToMainThread(std::function<void()> work) {
    (void)work;
    return false;
  }
};

struct Datagram {
  std::vector<uint8_t> bytes;
  std::string peer_ip;
  uint16_t peer_port = 0;
};

class UdpListener {
 public:
  explicit UdpListener(MainThreadHook& hook);  // `hook` must outlive the listener
  ~UdpListener();
  UdpListener(const UdpListener&) = delete;
  UdpListener& operator=(const UdpListener&) = delete;

  // Binds the first free port from `start_port` (up to `tries` ports), turns broadcast on and
  // starts the receive thread. Returns the bound port, or 0.
  uint16_t Start(uint16_t start_port, int tries = 100);
  void Stop();
  bool IsActive() const;
  uint16_t Port() const;
  // Sends from the listener's own socket (so replies come back to it).
  bool SendTo(const std::string& ip, uint16_t port, const void* data, size_t size);

  // Called on the main thread for each datagram received. Set before Start.
  std::function<void(const Datagram&)> OnRead;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
