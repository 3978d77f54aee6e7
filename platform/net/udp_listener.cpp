#include "platform/net/udp_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/net/delivery_queue.h"
#include "platform/os/mutex.h"

namespace platform::net {
namespace {

constexpr size_t kDefaultBufferSize = 65536;
// Datagrams taken from the socket by one system call (fewer when they are large).
constexpr size_t kReceiveBatch = 64;
constexpr size_t kReceiveScratchBytes = 1 << 20;
// The receive thread hands over at most once in this time, or sooner when a batch is full:
// the main thread then takes many datagrams a job rather than one each, and what follows a job
// (a list view's layout and painting) is done once for them. A datagram after a quiet spell
// goes at once.
constexpr std::chrono::milliseconds kHandOverGap{20};

}  // namespace

struct UdpListener::State {
  explicit State(MainThreadHook& h) : hook(h) {}
  MainThreadHook& hook;
  mutable platform::os::Mutex mutex;
  // Opened and closed under the lock, against SendTo; the receive thread reads it without,
  // as it is replaced or closed only after that thread was joined.
  UdpSocket socket;
  uint16_t port GUARDED_BY(mutex) = 0;
  size_t buffer_size = kDefaultBufferSize;
  DeliveryLimits limits;
  uint64_t dropped GUARDED_BY(mutex) = 0;   // the last queue's count, once it is stopped
  size_t peak_bytes GUARDED_BY(mutex) = 0;  // likewise
  std::atomic<uint64_t> rejected{0};
  int wake_fd = -1;
  std::thread thread;
  // Shared with the deliveries still queued for the main thread, which never touch the
  // listener itself.
  std::shared_ptr<DeliveryQueue<Datagram>> queue GUARDED_BY(mutex);

  void Run(std::shared_ptr<DeliveryQueue<Datagram>> deliveries,
           std::function<bool(const uint8_t*, size_t)> accept, int fd, int wake);
};

void UdpListener::State::Run(std::shared_ptr<DeliveryQueue<Datagram>> deliveries,
                             std::function<bool(const uint8_t*, size_t)> accept, int fd, int wake) {
  ReceiveScratch scratch(std::clamp<size_t>(kReceiveScratchBytes / buffer_size, 1, kReceiveBatch),
                         buffer_size);
  std::vector<Datagram> got;
  std::vector<Datagram> pending;  // received, not handed over yet
  std::chrono::steady_clock::time_point last_hand_over{};
  for (;;) {
    int timeout_ms = -1;
    if (!pending.empty()) {
      const auto now = std::chrono::steady_clock::now();
      const auto due = last_hand_over + kHandOverGap;
      if (now >= due || pending.size() >= kDeliveryBatch) {
        if (!deliveries->Push(pending)) return;  // stopped, or the main thread is shutting down
        last_hand_over = std::chrono::steady_clock::now();
        continue;
      }
      timeout_ms =
          static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
    }
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, timeout_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLNVAL) != 0) return;
    if ((fds[0].revents & (POLLIN | POLLERR)) == 0) continue;
    // Drain what is waiting (up to a batch) before going back to sleep. The socket is replaced
    // or closed only after this thread was joined.
    while (pending.size() < kDeliveryBatch) {
      got.clear();
      if (socket.ReceiveBatch(scratch, got) <= 0) break;
      for (Datagram& d : got) {
        if (accept && !accept(d.bytes.data(), d.bytes.size())) {
          ++rejected;
          continue;
        }
        pending.push_back(std::move(d));
      }
    }
  }
}

UdpListener::UdpListener(MainThreadHook& hook) : state_(std::make_unique<State>(hook)) {}

UdpListener::~UdpListener() { Stop(); }

void UdpListener::SetBufferSize(size_t bytes) { state_->buffer_size = std::max<size_t>(bytes, 1); }

uint16_t UdpListener::Start(uint16_t start_port, int tries) {
  Stop();
  platform::os::MutexLock lock(state_->mutex);
  state_->dropped = 0;
  state_->peak_bytes = 0;
  state_->rejected = 0;
  UdpSocket socket;
  const uint16_t port = socket.BindFirstFree(start_port, tries);
  if (port == 0) return 0;
  socket.SetBroadcast(true);
  // A large buffer absorbs a burst while the receive thread is not scheduled.
  socket.SetReceiveBuffer(kBurstReceiveBuffer);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return 0;
  auto queue =
      std::make_shared<DeliveryQueue<Datagram>>(state_->hook, OnRead, OnBatchEnd, state_->limits);
  state_->socket = std::move(socket);
  state_->port = port;
  state_->wake_fd = wake;
  state_->queue = queue;
  state_->thread = std::thread(&State::Run, state_.get(), queue, Accept, state_->socket.fd(), wake);
  return port;
}

void UdpListener::Stop() {
  std::shared_ptr<DeliveryQueue<Datagram>> queue;
  {
    platform::os::MutexLock lock(state_->mutex);
    queue = state_->queue;
  }
  if (queue) {
    const bool waited_on = queue->Stop();
    const uint64_t one = 1;
    (void)::write(state_->wake_fd, &one, sizeof one);
    platform::os::MutexLock lock(state_->mutex);
    state_->dropped = queue->Dropped();
    state_->peak_bytes = queue->PeakBytes();
    state_->queue.reset();
    state_->port = 0;
    // Called from inside OnRead under a hook that cannot queue, the receive thread is waiting
    // for this very handler to return, so it is joined later (next Start, Stop or the
    // destructor); it ends on its own.
    if (waited_on) return;
  }
  if (state_->thread.joinable()) state_->thread.join();
  platform::os::MutexLock lock(state_->mutex);
  state_->socket.Close();
  if (state_->wake_fd >= 0) ::close(state_->wake_fd);
  state_->wake_fd = -1;
}

bool UdpListener::IsActive() const {
  platform::os::MutexLock lock(state_->mutex);
  return state_->queue != nullptr;
}

uint16_t UdpListener::Port() const {
  platform::os::MutexLock lock(state_->mutex);
  return state_->port;
}

void UdpListener::SetQueueLimits(DeliveryLimits limits) { state_->limits = std::move(limits); }

uint64_t UdpListener::QueueDropped() const {
  platform::os::MutexLock lock(state_->mutex);
  return state_->queue ? state_->queue->Dropped() : state_->dropped;
}

uint64_t UdpListener::Rejected() const { return state_->rejected; }

size_t UdpListener::QueuedBytes() const {
  platform::os::MutexLock lock(state_->mutex);
  return state_->queue ? state_->queue->QueuedBytes() : 0;
}

size_t UdpListener::PeakQueuedBytes() const {
  platform::os::MutexLock lock(state_->mutex);
  return state_->queue ? state_->queue->PeakBytes() : state_->peak_bytes;
}

bool UdpListener::SendTo(const std::string& ip, uint16_t port, const void* data, size_t size) {
  platform::os::MutexLock lock(state_->mutex);
  return state_->socket.SendTo(ip, port, data, size);
}

}  // namespace platform::net
