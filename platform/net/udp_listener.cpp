#include "platform/net/udp_listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/net/udp_socket.h"

namespace platform::net {
namespace {

constexpr size_t kMaxDatagram = 65536;

// What the receive thread and the queued deliveries share. Deliveries may still sit in the
// main thread's queue after Stop(), so they hold this, never the listener.
struct Mailbox {
  std::mutex mutex;
  std::condition_variable changed;
  bool stopping = false;
  uint64_t posted = 0;     // sequence number of the last delivery handed to the hook
  uint64_t delivered = 0;  // sequence number of the last delivery whose handler returned
  bool running = false;    // a handler is running now
  std::thread::id runner;  // the thread running it
  std::function<void(const Datagram&)> handler;
};

// Runs the handler for delivery `seq` unless the listener stopped or gave up on it meanwhile.
void Deliver(const std::shared_ptr<Mailbox>& box, uint64_t seq, const Datagram& datagram) {
  std::unique_lock<std::mutex> lock(box->mutex);
  if (box->stopping || box->posted != seq) return;
  if (!box->handler) {
    box->delivered = seq;
    box->changed.notify_all();
    return;
  }
  box->running = true;
  box->runner = std::this_thread::get_id();
  lock.unlock();
  box->handler(datagram);
  lock.lock();
  box->running = false;
  box->delivered = seq;
  box->changed.notify_all();
}

}  // namespace

struct UdpListener::State {
  explicit State(MainThreadHook& h) : hook(h) {}
  MainThreadHook& hook;
  mutable std::mutex mutex;  // guards socket open/close against SendTo
  UdpSocket socket;
  uint16_t port = 0;
  int wake_fd = -1;
  std::thread thread;
  std::shared_ptr<Mailbox> box;

  void Run(std::shared_ptr<Mailbox> mailbox, int fd, int wake);
};

void UdpListener::State::Run(std::shared_ptr<Mailbox> mailbox, int fd, int wake) {
  std::vector<uint8_t> buffer(kMaxDatagram);
  for (;;) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    const int ready = ::poll(fds, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) {
      if ((fds[0].revents & POLLNVAL) != 0) return;
      if ((fds[0].revents & POLLERR) != 0) {
        // A pending ICMP error: reading it clears it.
        char ignored;
        (void)::recv(fd, &ignored, 1, MSG_DONTWAIT);
      }
      continue;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    ssize_t got;
    do {
      got = ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                       reinterpret_cast<sockaddr*>(&addr), &len);
    } while (got < 0 && errno == EINTR);
    if (got < 0) continue;
    Datagram datagram;
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &addr.sin_addr, text, sizeof text);
    datagram.peer_ip = text;
    datagram.peer_port = ntohs(addr.sin_port);
    datagram.bytes.assign(buffer.begin(), buffer.begin() + got);
    uint64_t seq;
    {
      std::lock_guard<std::mutex> lock(mailbox->mutex);
      if (mailbox->stopping) return;
      seq = ++mailbox->posted;
    }
    auto work = [mailbox, seq, datagram = std::move(datagram)] { Deliver(mailbox, seq, datagram); };
    if (!hook.PostToMainThread(work)) {
      // A hook that cannot queue: the synchronous call is the wait.
      if (!hook.RunOnMainThread(work)) return;
      continue;
    }
    std::unique_lock<std::mutex> lock(mailbox->mutex);
    mailbox->changed.wait(lock, [&] { return mailbox->stopping || mailbox->delivered == seq; });
    if (mailbox->stopping) return;
  }
}

UdpListener::UdpListener(MainThreadHook& hook) : state_(std::make_unique<State>(hook)) {}

UdpListener::~UdpListener() { Stop(); }

uint16_t UdpListener::Start(uint16_t start_port, int tries) {
  Stop();
  std::lock_guard<std::mutex> lock(state_->mutex);
  UdpSocket socket;
  const uint16_t port = socket.BindFirstFree(start_port, tries);
  if (port == 0) return 0;
  socket.SetBroadcast(true);
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake < 0) return 0;
  auto box = std::make_shared<Mailbox>();
  box->handler = OnRead;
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
    {
      std::unique_lock<std::mutex> lock(box->mutex);
      box->stopping = true;
      box->changed.notify_all();
      in_handler = box->running && box->runner == std::this_thread::get_id();
      // A handler running on another thread may still use what Stop's caller is about to
      // release; let it finish.
      if (!in_handler) box->changed.wait(lock, [&] { return !box->running; });
    }
    const uint64_t one = 1;
    (void)::write(state_->wake_fd, &one, sizeof one);
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->box.reset();
    state_->port = 0;
    // Called from inside OnRead, the receive thread may be waiting for this very handler to
    // return, so it is joined later (next Start, Stop or the destructor); it ends on its own.
    if (in_handler) return;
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

bool UdpListener::SendTo(const std::string& ip, uint16_t port, const void* data, size_t size) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->socket.SendTo(ip, port, data, size);
}

}  // namespace platform::net
