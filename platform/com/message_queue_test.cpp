// A control's message queue: posted messages in order, window timers on the injected clock.
#include "platform/com/message_queue.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <string>
#include <thread>
#include <vector>

namespace platform::com {
namespace {

// Records each dispatch in call order, messages as "m<id>:<wparam>" and timers as "t<id>", so one
// vector checks both kinds and their order.
struct Log {
  std::vector<std::string> lines;
  MessageQueue::MessageHandler OnMessage() {
    return [this](const MessageQueue::Message& m) {
      lines.push_back("m" + std::to_string(m.id) + ":" + std::to_string(m.wparam));
    };
  }
  MessageQueue::TimerHandler OnTimer() {
    return [this](uint32_t id) { lines.push_back("t" + std::to_string(id)); };
  }
};

// A zero timeout polls without waiting; the result is true only when the descriptor reports an
// event.
bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1;
}

TEST(MessageQueue, PostedFromAnotherThreadWakesThePollAndKeepsOrder) {
  os::FakeClock clock;
  MessageQueue queue(clock);
  Log log;
  EXPECT_FALSE(Readable(queue.fd(), 0));
  std::thread poster([&] {
    for (uint32_t i = 0; i < 3; ++i) queue.Post(1124 + i, i, 0);
  });
  poster.join();
  EXPECT_TRUE(Readable(queue.fd(), 5000));
  EXPECT_EQ(queue.DispatchDue(log.OnMessage(), log.OnTimer()), 3);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"m1124:0", "m1125:1", "m1126:2"}));
  // The read inside DispatchDue reset the eventfd counter from 3 to 0, so the descriptor is quiet
  // again.
  EXPECT_FALSE(Readable(queue.fd(), 0));

  queue.Close();
  EXPECT_FALSE(queue.Post(1, 0, 0));
}

TEST(MessageQueue, TimersFallDueOnTheClockAndRepeatUntilKilled) {
  os::FakeClock clock;
  MessageQueue queue(clock);
  Log log;
  queue.SetTimer(1023, 30000);
  queue.SetTimer(1024, 30000);
  // Both timers fall due at 30000; at 29999 neither is due, so nothing fires.
  clock.Advance(29999);
  EXPECT_EQ(queue.DispatchDue(log.OnMessage(), log.OnTimer()), 0);
  // At 30000 both fire in id order, 1023 before 1024, and 1023 next falls due at 60000.
  clock.Advance(1);
  // 1024 kills itself from its handler; 1023 keeps running.
  EXPECT_EQ(queue.DispatchDue(log.OnMessage(),
                              [&](uint32_t id) {
                                log.lines.push_back("t" + std::to_string(id));
                                if (id == 1024) queue.KillTimer(1024);
                              }),
            2);
  // Now at 50000, the reset below moves 1023 from 60000 to 80000, so the dispatch at 79999 must
  // find nothing due.
  clock.Advance(20000);
  queue.SetTimer(1023, 30000);  // set again: counts from now
  clock.Advance(29999);
  EXPECT_EQ(queue.DispatchDue(log.OnMessage(), log.OnTimer()), 0);
  clock.Advance(1);
  // At 80000 only 1023 fires, because 1024 killed itself earlier.
  EXPECT_EQ(queue.DispatchDue(log.OnMessage(), log.OnTimer()), 1);
  EXPECT_EQ(log.lines, (std::vector<std::string>{"t1023", "t1024", "t1023"}));
  EXPECT_TRUE(queue.KillTimer(1023));
  // The first kill erased the timer, so the second finds nothing to stop.
  EXPECT_FALSE(queue.KillTimer(1023));
}

TEST(MessageQueue, DescriptorTurnsReadableWhenATimerIsDueInRealTime) {
  // With the real clock, only the timerfd, armed for about 20 ms, makes the descriptor readable;
  // the 10000 ms timeout just bounds the wait.
  MessageQueue queue(os::SystemClock());
  queue.SetTimer(7, 20);
  EXPECT_TRUE(Readable(queue.fd(), 10000));
  Log log;
  EXPECT_EQ(queue.DispatchDue(log.OnMessage(), log.OnTimer()), 1);
  EXPECT_EQ(log.lines, std::vector<std::string>{"t7"});
}

}  // namespace
}  // namespace platform::com
