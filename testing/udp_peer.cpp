/*
 * Runs one thread that waits in poll on the socket and an eventfd. Each datagram is recorded,
 * handed to the responder outside the lock, and its replies go into pending_ sorted by due time.
 * After each wake, the due replies are moved out under the lock and sent outside it. The poll
 * timeout is the time to the earliest pending reply, so delayed replies need no timer of their
 * own. Stop writes the eventfd to end the thread.
 */
#include "testing/udp_peer.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/os/mutex.h"

namespace fakes {
namespace {

// Uses the steady clock, so reply delays do not shift when the wall clock changes.
int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Bytes ToBytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

UdpResponder Silent() {
  return [](const ReceivedDatagram&) { return std::vector<UdpReply>{}; };
}

UdpResponder Echo(int delay_ms) {
  return [delay_ms](const ReceivedDatagram& d) {
    // Returns the same bytes after `delay_ms`. The empty to_ip and 0 port send them back to the
    // sender.
    return std::vector<UdpReply>{UdpReply{d.bytes, delay_ms, {}, 0}};
  };
}

UdpResponder ReplyWith(std::vector<UdpReply> replies) {
  return [replies = std::move(replies)](const ReceivedDatagram&) { return replies; };
}

UdpResponder Truncated(UdpResponder inner, size_t keep) {
  return [inner = std::move(inner), keep](const ReceivedDatagram& d) {
    std::vector<UdpReply> replies = inner(d);
    for (UdpReply& r : replies) {
      // Only shortens: replies within `keep` stay as they are, and keep 0 leaves empty datagrams.
      if (r.bytes.size() > keep) r.bytes.resize(keep);
    }
    return replies;
  };
}

UdpResponder Junk(size_t size, uint32_t seed) {
  return [size, state = seed](const ReceivedDatagram&) mutable {
    UdpReply reply;
    reply.bytes.resize(size);
    for (uint8_t& b : reply.bytes) {
      // A linear congruential step on state kept across calls, so each datagram gets new bytes
      // while a given seed always yields the same run. Each byte is the state's top 8 bits.
      state = state * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(state >> 24);
    }
    return std::vector<UdpReply>{reply};
  };
}

UdpPeer::~UdpPeer() { Stop(); }

uint16_t UdpPeer::Start(uint16_t port, const std::string& address) {
  Stop();
  // Stop first, so a second Start rebinds cleanly. Failure returns 0 with no thread running.
  if (!socket_.Bind(port, address)) return 0;
  wake_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) {
    socket_.Close();
    return 0;
  }
  port_ = socket_.LocalPort();
  {
    platform::os::MutexLock lock(mutex_);
    // Keeps a responder set before Start and installs Silent only when none was set.
    if (!responder_) responder_ = Silent();
  }
  thread_ = std::thread(&UdpPeer::Run, this);
  return port_;
}

void UdpPeer::Stop() {
  // Without a running thread there is nothing to stop, so repeated calls do nothing.
  if (!thread_.joinable()) return;
  const uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
  thread_.join();
  ::close(wake_fd_);
  wake_fd_ = -1;
  socket_.Close();
  port_ = 0;
  platform::os::MutexLock lock(mutex_);
  // Replies not yet due are dropped; received datagrams are kept.
  pending_.clear();
}

void UdpPeer::SetResponder(UdpResponder responder) {
  platform::os::MutexLock lock(mutex_);
  responder_ = std::move(responder);
}

bool UdpPeer::SendTo(const std::string& ip, uint16_t port, const Bytes& bytes) {
  return socket_.SendTo(ip, port, bytes.data(), bytes.size());
}

std::vector<ReceivedDatagram> UdpPeer::Received() const {
  platform::os::MutexLock lock(mutex_);
  return received_;
}

bool UdpPeer::WaitForCount(size_t count, int timeout_ms) const {
  platform::os::MutexLock lock(mutex_);
  return changed_.WaitFor(mutex_, std::chrono::milliseconds(timeout_ms),
                          [&]() REQUIRES(mutex_) { return received_.size() >= count; });
}

void UdpPeer::ClearReceived() {
  platform::os::MutexLock lock(mutex_);
  received_.clear();
}

void UdpPeer::Run() {
  Bytes buffer(65536);
  for (;;) {
    // -1 blocks until a datagram or a wake comes. With a reply due in 30 ms, poll waits 30; a due
    // time already past gives 0.
    int wait_ms = -1;
    {
      platform::os::MutexLock lock(mutex_);
      if (!pending_.empty()) {
        wait_ms = static_cast<int>(std::max<int64_t>(0, pending_.front().due_ms - NowMs()));
      }
    }
    pollfd fds[2] = {{socket_.fd(), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, wait_ms);
    if (ready < 0 && errno != EINTR) return;
    // The wake wins over a datagram arriving at the same moment.
    if (ready > 0 && fds[1].revents != 0) return;

    if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
      ReceivedDatagram d;
      const int got =
          socket_.ReceiveFrom(buffer.data(), buffer.size(), 0, &d.from_ip, &d.from_port);
      // Zero-length datagrams count when a sender address came with them; errors are skipped.
      if (got > 0 || (got == 0 && !d.from_ip.empty())) {
        d.bytes.assign(buffer.begin(), buffer.begin() + got);
        UdpResponder responder;
        {
          platform::os::MutexLock lock(mutex_);
          received_.push_back(d);
          responder = responder_;
        }
        changed_.NotifyAll();
        // Called without the lock, so a responder may take time or call the peer's locking
        // methods.
        std::vector<UdpReply> replies = responder ? responder(d) : std::vector<UdpReply>{};
        const int64_t now = NowMs();
        platform::os::MutexLock lock(mutex_);
        for (UdpReply& r : replies) {
          if (r.to_ip.empty()) r.to_ip = d.from_ip;
          if (r.to_port == 0) r.to_port = d.from_port;
          Pending p{now + r.delay_ms, std::move(r)};
          // Stable by due time, so equal delays keep the responder's order.
          auto at = std::upper_bound(pending_.begin(), pending_.end(), p.due_ms,
                                     [](int64_t due, const Pending& q) { return due < q.due_ms; });
          pending_.insert(at, std::move(p));
        }
      }
    }

    std::vector<Pending> due;
    {
      platform::os::MutexLock lock(mutex_);
      const int64_t now = NowMs();
      // Since pending_ is sorted, the due replies are its prefix up to the first one due later.
      auto end = std::find_if(pending_.begin(), pending_.end(),
                              [now](const Pending& p) { return p.due_ms > now; });
      due.assign(std::make_move_iterator(pending_.begin()), std::make_move_iterator(end));
      pending_.erase(pending_.begin(), end);
    }
    for (const Pending& p : due) {
      // Sent outside the lock; a failed send is not retried or reported.
      socket_.SendTo(p.reply.to_ip, p.reply.to_port, p.reply.bytes.data(), p.reply.bytes.size());
    }
  }
}

}  // namespace fakes
