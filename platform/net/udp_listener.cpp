#include "platform/net/udp_listener.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace platform::net {
namespace {

constexpr size_t kDefaultBufferSize = 65536;
// Datagrams taken from the socket by one system call (fewer when they are large).
constexpr size_t kReceiveBatch = 64;
constexpr size_t kReceiveScratchBytes = 1 << 20;
// Datagrams handed to OnRead by one main-thread job; the rest wait for the next job, so the
// main loop's other events get their turn during a long burst.
constexpr size_t kDeliveryBatch = 512;

// What the receive thread and the queued deliveries share. Deliveries may still sit in the
// main thread's queue after Stop(), so they hold this, never the listener.
struct Mailbox {
  explicit Mailbox(MainThreadHook& h) : hook(h) {}
  MainThreadHook& hook;  // used only while the listener is not stopped
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  std::deque<Datagram> queue;
  uint64_t dropped = 0;
  bool scheduled = false;  // a delivery job is queued or running
  bool synchronous = false;  // the receive thread waits in RunOnMainThread for the job
  bool running = false;    // a handler is running now
  std::thread::id runner;  // the thread running it
  std::function<void(const Datagram&)> handler;
  std::function<void()> batch_end;
};

// Runs `call` as the listener's handler: outside the lock, marked as running so that a Stop on
// another thread waits for it.
template <class F>
void RunHandler(Mailbox& box, std::unique_lock<std::mutex>& lock, F&& call) {
  box.running = true;
  box.runner = std::this_thread::get_id();
  lock.unlock();
  call();
  lock.lock();
  box.running = false;
  box.changed.notify_all();
}

// One delivery job on the main thread: hands up to kDeliveryBatch queued datagrams to the
// handler in order, then OnBatchEnd. With `more` set (a hook that can queue) it schedules
// itself again while datagrams remain; otherwise it keeps going until the queue is empty.
void Deliver(const std::shared_ptr<Mailbox>& box, bool more);

void Schedule(const std::shared_ptr<Mailbox>& box) {
  // Under the mailbox lock: the listener cannot stop (and its hook go) meanwhile.
  box->scheduled = box->hook.PostToMainThread([box] { Deliver(box, true); });
}

void Deliver(const std::shared_ptr<Mailbox>& box, bool more) {
  std::unique_lock<std::mutex> lock(box->mutex);
  do {
    if (box->stopping) {
      box->scheduled = false;
      return;
    }
    std::vector<Datagram> batch;
    const size_t n = std::min(box->queue.size(), kDeliveryBatch);
    batch.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      batch.push_back(std::move(box->queue.front()));
      box->queue.pop_front();
    }
    for (const Datagram& datagram : batch) {
      if (box->stopping) break;
      if (box->handler) RunHandler(*box, lock, [&] { box->handler(datagram); });
    }
    if (!box->stopping && !batch.empty() && box->batch_end) {
      RunHandler(*box, lock, [&] { box->batch_end(); });
    }
    if (box->stopping || box->queue.empty()) {
      box->scheduled = false;
      return;
    }
  } while (!more);
  Schedule(box);
}

}  // namespace

struct UdpListener::State {
  explicit State(MainThreadHook& h) : hook(h) {}
  MainThreadHook& hook;
  mutable std::mutex mutex;  // guards socket open/close against SendTo
  UdpSocket socket;
  uint16_t port = 0;
  size_t buffer_size = kDefaultBufferSize;
  int wake_fd = -1;
  std::thread thread;
  std::shared_ptr<Mailbox> box;

  void Run(std::shared_ptr<Mailbox> mailbox, int fd, int wake);
};

void UdpListener::State::Run(std::shared_ptr<Mailbox> mailbox, int fd, int wake) {
  ReceiveScratch scratch(std::clamp<size_t>(kReceiveScratchBytes / buffer_size, 1, kReceiveBatch),
                         buffer_size);
  std::vector<Datagram> got;
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLNVAL) != 0) return;
    if ((fds[0].revents & (POLLIN | POLLERR)) == 0) continue;
    // Drain what is waiting before going back to sleep.
    for (;;) {
      got.clear();
      // The socket is replaced or closed only after this thread was joined.
      const int n = socket.ReceiveBatch(scratch, got);
      if (n <= 0) break;
      bool deliver_now = false;
      {
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        if (mailbox->stopping) return;
        for (Datagram& d : got) {
          if (mailbox->queue.size() >= kListenerQueueLimit) {
            ++mailbox->dropped;
            continue;
          }
          mailbox->queue.push_back(std::move(d));
        }
        if (!mailbox->scheduled && !mailbox->queue.empty()) {
          Schedule(mailbox);
          // A hook that cannot queue: the deliveries run now, through the synchronous call.
          if (!mailbox->scheduled) {
            mailbox->scheduled = true;
            mailbox->synchronous = true;
            deliver_now = true;
          }
        }
      }
      if (deliver_now) {
        const bool ran = hook.RunOnMainThread([mailbox] { Deliver(mailbox, false); });
        std::lock_guard<std::mutex> lock(mailbox->mutex);
        mailbox->synchronous = false;
        if (!ran) return;  // the main thread is shutting down
      }
    }
  }
}

UdpListener::UdpListener(MainThreadHook& hook) : state_(std::make_unique<State>(hook)) {}

UdpListener::~UdpListener() { Stop(); }

void UdpListener::SetBufferSize(size_t bytes) { state_->buffer_size = std::max<size_t>(bytes, 1); }

uint16_t UdpListener::Start(uint16_t start_port, int tries) {
  Stop();
  std::lock_guard<std::mutex> lock(state_->mutex);
  UdpSocket socket;
  const uint16_t port = socket.BindFirstFree(start_port, tries);
  if (port == 0) return 0;
  socket.SetBroadcast(true);
  // A large buffer absorbs a burst while the receive thread is not scheduled.
  socket.SetReceiveBuffer(kBurstReceiveBuffer);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return 0;
  auto box = std::make_shared<Mailbox>(state_->hook);
  box->handler = OnRead;
  box->batch_end = OnBatchEnd;
  state_->socket = std::move(socket);
  state_->port = port;
  state_->wake_fd = wake;
  state_->box = box;
  state_->thread = std::thread(&State::Run, state_.get(), box, state_->socket.fd(), wake);
  return port;
}

void UdpListener::Stop() {
  std::shared_ptr<Mailbox> box;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    box = state_->box;
  }
  if (box) {
    bool in_handler = false;
    bool waited_on = false;
    {
      std::unique_lock<std::mutex> lock(box->mutex);
      box->stopping = true;
      box->queue.clear();
      box->changed.notify_all();
      in_handler = box->running && box->runner == std::this_thread::get_id();
      waited_on = in_handler && box->synchronous;
      // A handler running on another thread may still use what Stop's caller is about to
      // release; let it finish.
      if (!in_handler) box->changed.wait(lock, [&] { return !box->running; });
    }
    const uint64_t one = 1;
    (void)::write(state_->wake_fd, &one, sizeof one);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->box.reset();
    state_->port = 0;
    // Called from inside OnRead under a hook that cannot queue, the receive thread is waiting
    // for this very handler to return, so it is joined later (next Start, Stop or the
    // destructor); it ends on its own.
    if (waited_on) return;
  }
  if (state_->thread.joinable()) state_->thread.join();
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->socket.Close();
  if (state_->wake_fd >= 0) ::close(state_->wake_fd);
  state_->wake_fd = -1;
}

bool UdpListener::IsActive() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->box != nullptr;
}

uint16_t UdpListener::Port() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->port;
}

uint64_t UdpListener::QueueDropped() const {
  std::shared_ptr<Mailbox> box;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    box = state_->box;
  }
  if (!box) return 0;
  std::lock_guard<std::mutex> lock(box->mutex);
  return box->dropped;
}

bool UdpListener::SendTo(const std::string& ip, uint16_t port, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->socket.SendTo(ip, port, data, size);
}

}  // namespace platform::net
