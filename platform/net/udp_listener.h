// udp_listener.h
//
// The stand-in for the form library's UDP server component: a UDP socket bound from a start
// port, a receive thread, and each datagram handed to OnRead on the main thread, one at a time
// and in arrival order.
//
// The receive thread never waits for the main thread: it drains the socket as datagrams come
// (in batches, into a large socket buffer) into the listener's own bounded queue, and the main
// thread takes the queue in batches, so a burst of replies is not lost in the kernel while the
// main thread is busy. During a burst the receive thread hands datagrams over at most every
// 20 ms (or when a batch is full), so the main thread takes them many at a time. After each
// batch OnBatchEnd runs (when set), so a consumer can redraw once per batch rather than once
// per datagram. The queue is bounded by items, bytes and age
// (delivery_queue.h): under a flood the oldest datagrams go, and are counted, so the memory
// stays flat and what reaches the main thread is recent. A consumer that knows the form of what
// it wants sets Accept, and the receive thread drops anything else before it is queued.
//
// The main thread is reached through a MainThreadHook: the wizard plugs in its Qt loop, tests
// a simple one. A hook that cannot queue (PostToMainThread false) gets the deliveries through
// RunOnMainThread, and the receive thread then waits for them.
//
// Stop() (and the destructor) drops whatever is still queued, ends and joins the receive
// thread; no OnRead starts after it returned. It may be called on the main thread without ever
// waiting for a delivery, and from inside OnRead. Called from another thread while OnRead runs,
// it waits for that call to return. Stopped from inside OnRead under a hook that cannot queue,
// the receive thread is joined by the next Start, Stop or the destructor, which must then be
// called from outside OnRead.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/delivery_queue.h"
#include "platform/net/main_thread_hook.h"
#include "platform/net/udp_socket.h"

namespace platform::net {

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

  // Datagrams longer than this are cut to it (the component's buffer size). Set before Start.
  void SetBufferSize(size_t bytes);
  // The bounds of the listener's queue (tests shorten them). Set before Start.
  void SetQueueLimits(DeliveryLimits limits);
  // Datagrams the listener's own queue dropped (no room, or too old), since Start.
  uint64_t QueueDropped() const;
  // Datagrams that Accept refused, since Start.
  uint64_t Rejected() const;
  // The bytes waiting in the queue now (0 when stopped), and the most that waited at once
  // since Start.
  size_t QueuedBytes() const;
  size_t PeakQueuedBytes() const;

  // Run on the receive thread for each datagram (already cut to the buffer size): false drops
  // it before it is queued. Cheap checks of form only; it must not touch the main thread's
  // state. Empty: every datagram is queued. Set before Start.
  std::function<bool(const uint8_t* data, size_t size)> Accept;

  // Called on the main thread for each datagram received. Set before Start.
  std::function<void(const Datagram&)> OnRead;
  // Called on the main thread after the last OnRead of a batch, unless the listener was stopped
  // meanwhile. Set before Start.
  std::function<void()> OnBatchEnd;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace platform::net
