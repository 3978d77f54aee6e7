// Waits that keep the windows painting but take no input: what gets through and what not, the
// busy look, nesting, a box opened during the wait, and work that sleeps on the main thread.
#include "platform/ui/busy_wait.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <stdexcept>
#include <thread>

#include "platform/os/clock.h"
#include "platform/ui/controls.h"
#include "testing/qt_input.h"
#include "testing/qt_pump.h"
#include "testing/qt_screen.h"

namespace {

using namespace std::chrono_literals;

using testutil::SendClick;
using testutil::SendKey;

// Waits on a worker thread until `done` holds, at most 10 s.
void WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
}

// A window with one button that counts its presses.
struct Window {
  Window() {
    form.SetBounds(0, 0, 200, 100);
    button = CreateControl<TButton>(&form, &form, "button", 10, 10, 80, 26);
    button->OnClick = [this] { ++pressed; };
    form.Show();
  }
  TForm form{nullptr};
  TButton* button;
  int pressed = 0;
};

TEST(BusyWait, PaintsLooksBusyAndDropsInput) {
  Window w;
  std::atomic<int> ticks{0};
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
  timer.start(20);
  bool veiled = false;
  TCursor cursor = TCursor::crDefault;
  std::atomic<bool> input_sent{false};
  QTimer::singleShot(400ms, [&] {
    veiled = w.form.Widget()->findChild<QWidget*>("busyVeil") != nullptr;
    cursor = platform::ui::ScreenCursor();
    SendClick(w.button->Widget());
    SendKey(w.button->Widget(), Qt::Key_Space);
    EXPECT_TRUE(platform::ui::InBusyWait());
    input_sent = true;
  });
  // The work lasts until the input was sent and the timer ran a while (bounded).
  platform::ui::RunBusy([&] { WaitFor([&] { return input_sent && ticks > 10; }); });
  EXPECT_EQ(w.pressed, 0) << "neither the click nor the key reached the button";
  EXPECT_GT(ticks, 10) << "timers ran during the wait";
  EXPECT_TRUE(veiled);
  EXPECT_EQ(cursor, TCursor::crHourGlass);

  EXPECT_FALSE(platform::ui::InBusyWait());
  EXPECT_EQ(platform::ui::ScreenCursor(), TCursor::crDefault);
  EXPECT_EQ(w.form.Widget()->findChild<QWidget*>("busyVeil"), nullptr);
  SendClick(w.button->Widget());
  SendKey(w.button->Widget(), Qt::Key_Space);
  EXPECT_EQ(w.pressed, 2) << "input reaches the window again after the wait";
}

TEST(BusyWait, ShortWaitIsNotVeiledAndErrorsReachTheCaller) {
  Window w;
  {
    platform::ui::BusyWait wait(250ms);
    wait.ProcessMessages();
    EXPECT_EQ(w.form.Widget()->findChild<QWidget*>("busyVeil"), nullptr)
        << "a wait shorter than its threshold is not veiled";
  }
  {
    platform::ui::BusyWait wait(0ms);
    wait.ProcessMessages();
    EXPECT_NE(w.form.Widget()->findChild<QWidget*>("busyVeil"), nullptr)
        << "a wait past its threshold is veiled";
  }
  EXPECT_THROW(platform::ui::RunBusy([] { throw std::runtime_error("no list"); }),
               std::runtime_error);
  EXPECT_FALSE(platform::ui::InBusyWait());
}

// Work that blocks the main thread: the windows are veiled on screen at once, and its sleeps
// keep handling events (here: no real time passes) while the user's input stays dropped.
TEST(BusyWait, SleepsOnTheMainThreadKeepTheWindowsTurning) {
  Window w;
  Window other;
  for (Window* window : {&w, &other}) {
    window->button->SetCaption("Press");
    ASSERT_TRUE(testutil::PumpQtUntil([window] {
      return testutil::DarkestGrey(testutil::OnScreen(window->form.Widget())) < 60;
    })) << "the button's text is dark on screen before the wait";
  }
  int ticks = 0;
  QTimer timer;  // fires on every turn of the loop
  QObject::connect(&timer, &QTimer::timeout, [&] {
    if (++ticks == 3) SendClick(w.button->Widget());
  });
  timer.start(0);
  {
    platform::ui::BusyWait wait(0ms);
    wait.ProcessMessages();
    timer.stop();
    for (Window* window : {&w, &other}) {
      EXPECT_GE(testutil::DarkestGrey(testutil::OnScreen(window->form.Widget())), 100)
          << "veiled on screen before the work goes on";
    }
    ticks = 0;
    timer.start(0);
    platform::os::FakeClock fake;
    platform::ui::BusyWaitClock clock(wait, fake);
    clock.SleepMs(5000);
    EXPECT_EQ(fake.NowMs(), 5000);
    EXPECT_EQ(clock.NowMs(), 5000);
    EXPECT_GE(ticks, 50) << "events were handled throughout the sleep";
    timer.stop();
  }
  EXPECT_EQ(w.pressed, 0);
}

TEST(BusyWait, NestedWaitsBlockUntilTheOutermostEnds) {
  Window w;
  {
    platform::ui::BusyWait outer;
    platform::ui::RunBusy([] { std::this_thread::sleep_for(20ms); });
    EXPECT_TRUE(platform::ui::InBusyWait());
    SendClick(w.button->Widget());
    EXPECT_EQ(w.pressed, 0);
  }
  SendClick(w.button->Widget());
  EXPECT_EQ(w.pressed, 1);
}

// A box that work handed over opens during the wait can be answered; the windows of before
// stay closed to input.
TEST(BusyWait, ModalBoxOpenedDuringTheWaitTakesInput) {
  Window w;
  int answered = 0;
  int under = 0;
  std::atomic<bool> answered_box{false};
  QTimer::singleShot(100ms, [&] {
    QWidget box;
    box.setWindowModality(Qt::ApplicationModal);
    auto* ok = new QPushButton("OK", &box);
    QObject::connect(ok, &QPushButton::clicked, [&] { ++answered; });
    box.show();
    SendClick(ok);
    SendClick(w.button->Widget());
    under = w.pressed;
    answered_box = true;
  });
  platform::ui::RunBusy([&] { WaitFor([&] { return answered_box.load(); }); });
  EXPECT_EQ(answered, 1);
  EXPECT_EQ(under, 0);
}

}  // namespace
