/*
 * Carries out BusyWait's waits, which all share one WaitState. The first wait installs an
 * input-dropping filter on the application, and inner waits only raise the depth count, so only
 * the outermost wait adds and later removes the filter and the veils. ProcessMessages veils the
 * shown top-level windows once its deadline passes, then handles events. BusyWaitClock and RunBusy
 * are built on ProcessMessages: one calls it between short sleeps, the other loops on it while a
 * worker thread runs the work.
 */
#include "platform/ui/busy_wait.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <thread>
#include <vector>

#include "platform/os/thread_check.h"

namespace platform::ui {
namespace {

bool IsUserInput(const QEvent& event) {
  switch (event.type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
      return true;
    case QEvent::Close:
      // The window manager's close button; a close the program asks for goes through.
      return event.spontaneous();
    default:
      return false;
  }
}

// Drops the user's input to every window but a modal one opened during the wait.
class InputDropper : public QObject {
 public:
  // Returning true drops the event. Input passes only when it is aimed at a modal window that
  // became active after the wait began.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!IsUserInput(*event)) return QObject::eventFilter(watched, event);
    QWidget* modal = QApplication::activeModalWidget();
    // A box that was already modal when the wait began is blocked like every other window.
    if (!modal || modal == modal_at_start_) return true;
    return !Inside(watched, modal);
  }
  // Whether `target` (a widget or a window) belongs to `window`.
  static bool Inside(QObject* target, QWidget* window) {
    if (auto* widget = qobject_cast<QWidget*>(target)) return widget->window() == window;
    // A target that is not a widget, such as a QWindow, matches only when it is the window's
    // native handle.
    return target == window->windowHandle();
  }
  QPointer<QWidget> modal_at_start_;
};

// A light layer over a window's content; what is below keeps painting through it.
class Veil : public QWidget {
 public:
  explicit Veil(QWidget* window) : QWidget(window) {
    setObjectName("busyVeil");
    setGeometry(window->rect());
    setCursor(Qt::WaitCursor);
    raise();
    show();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // An alpha of 110 out of 255 leaves the window's content visible beneath the veil.
    painter.fillRect(rect(), QColor(255, 255, 255, 110));
  }
};

// Shared by nested waits. `depth` counts the BusyWaits alive now, and `veiled` makes each
// outermost wait veil its windows at most once.
struct WaitState {
  int depth = 0;
  std::unique_ptr<InputDropper> dropper;
  bool veiled = false;
  std::vector<QPointer<QWidget>> veils;
};

WaitState& State() {
  static WaitState state;
  return state;
}

void VeilWindows() {
  WaitState& s = State();
  // This is set before the application check, so a program without widgets does not retry the
  // veiling on every ProcessMessages call.
  s.veiled = true;
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || w->windowType() == Qt::Popup || w->windowType() == Qt::ToolTip ||
        w->windowType() == Qt::Desktop) {
      continue;
    }
    if (s.dropper && w != s.dropper->modal_at_start_ && w == QApplication::activeModalWidget()) {
      continue;  // a box opened during the wait stays as it is
    }
    auto* veil = new Veil(w);  // owned by the window
    // Painted now: the work that follows may keep the main thread from painting for a while.
    veil->repaint();
    // The veil is held by a QPointer: if its window is deleted first, the pointer becomes null and
    // the later delete does nothing.
    s.veils.emplace_back(veil);
  }
}

}  // namespace

BusyWait::BusyWait(std::chrono::milliseconds veil_after)
    : veil_at_(std::chrono::steady_clock::now() + veil_after) {
  CHECK_ON_MAIN_THREAD();
  WaitState& s = State();
  // With an outer and an inner wait, depth goes 1 → 2; the inner wait's destructor takes it back
  // to 1 and returns, so the filter and veils stay.
  if (s.depth++ > 0) return;
  s.veiled = false;
  if (QCoreApplication* app = QCoreApplication::instance()) {
    s.dropper = std::make_unique<InputDropper>();
    if (qobject_cast<QApplication*>(app)) {
      s.dropper->modal_at_start_ = QApplication::activeModalWidget();
    }
    app->installEventFilter(s.dropper.get());
  }
}

BusyWait::~BusyWait() {
  WaitState& s = State();
  if (--s.depth > 0) return;
  for (const QPointer<QWidget>& veil : s.veils) delete veil.data();
  s.veils.clear();
  // Deleting the filter object takes it off the application's event filters.
  s.dropper.reset();  // leaves the application's filters
}

void BusyWait::ProcessMessages() {
  CHECK_ON_MAIN_THREAD();
  if (!State().veiled && std::chrono::steady_clock::now() >= veil_at_) VeilWindows();
  platform::ui::ProcessMessages();
}

void BusyWaitClock::SleepMs(int64_t ms) {
  constexpr int64_t kStepMs = 50;
  // For ms = 120, the loop handles events, sleeps 50, handles, sleeps 50, handles, sleeps 20,
  // handles, and returns. For ms = 0 it handles events once.
  const int64_t end = clock_.NowMs() + ms;
  for (;;) {
    wait_.ProcessMessages();
    const int64_t left = end - clock_.NowMs();
    if (left <= 0) return;
    clock_.SleepMs(std::min(left, kStepMs));
  }
}

void RunBusy(const std::function<void()>& work) {
  CHECK_ON_MAIN_THREAD();
  BusyWait wait;
  std::atomic<bool> done{false};
  std::exception_ptr error;
  // The lambda captures locals by reference, which is why the worker is joined before the function
  // returns. `error` is written before the atomic `done` is set, so the main thread sees it once
  // it sees `done`.
  std::thread worker([&] {
    try {
      work();
    } catch (...) {
      error = std::current_exception();
    }
    done = true;
  });
  while (!done) {
    wait.ProcessMessages();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  worker.join();
  // As the exception leaves, `wait`'s destructor runs, lifting the blocking.
  if (error) std::rethrow_exception(error);
}

bool InBusyWait() { return State().depth > 0; }

}  // namespace platform::ui
