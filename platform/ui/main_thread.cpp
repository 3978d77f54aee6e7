#include "platform/ui/main_thread.h"

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

namespace platform::ui {
namespace {

struct Pending {
  enum State { kWaiting, kRunning, kDone, kAbandoned };
  std::mutex mu;
  std::condition_variable cv;
  State state = kWaiting;
  std::exception_ptr error;
};

std::mutex g_mu;
bool g_shutdown = false;
std::set<std::shared_ptr<Pending>> g_pending;
QCoreApplication* g_hooked_app = nullptr;  // the application whose quit we listen to

// Listens for the application's end once per application object.
void HookApplication(QCoreApplication* app) {
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_hooked_app == app) return;
    g_hooked_app = app;
  }
  QObject::connect(app, &QCoreApplication::aboutToQuit, [] { BeginShutdown(); });
  QObject::connect(app, &QObject::destroyed, [] { BeginShutdown(); });
}

}  // namespace

bool IsMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

bool RunOnMainThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || ShuttingDown()) return false;
  HookApplication(app);
  if (QThread::currentThread() == app->thread()) {
    work();
    return true;
  }
  auto pending = std::make_shared<Pending>();
  {
    std::lock_guard<std::mutex> lock(g_mu);
    if (g_shutdown) return false;
    g_pending.insert(pending);
  }
  QMetaObject::invokeMethod(
      app,
      [pending, work = std::move(work)] {
        {
          std::lock_guard<std::mutex> lock(pending->mu);
          if (pending->state != Pending::kWaiting) return;  // the caller gave up
          pending->state = Pending::kRunning;
        }
        std::exception_ptr error;
        try {
          work();
        } catch (...) {
          error = std::current_exception();
        }
        {
          std::lock_guard<std::mutex> lock(pending->mu);
          pending->state = Pending::kDone;
          pending->error = error;
        }
        pending->cv.notify_all();
      },
      Qt::QueuedConnection);
  bool done;
  std::exception_ptr error;
  {
    std::unique_lock<std::mutex> lock(pending->mu);
    pending->cv.wait(lock, [&] {
      return pending->state == Pending::kDone || pending->state == Pending::kAbandoned;
    });
    done = pending->state == Pending::kDone;
    error = pending->error;
  }
  {
    std::lock_guard<std::mutex> lock(g_mu);
    g_pending.erase(pending);
  }
  if (error) std::rethrow_exception(error);
  return done;
}

bool PostToMainThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || ShuttingDown()) return false;
  HookApplication(app);
  QMetaObject::invokeMethod(
      app,
      [work = std::move(work)] {
        if (!ShuttingDown()) work();
      },
      Qt::QueuedConnection);
  return true;
}

void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BeginShutdown() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_shutdown = true;
  for (const auto& p : g_pending) {
    {
      std::lock_guard<std::mutex> plock(p->mu);
      // Work already running finishes and reports normally.
      if (p->state == Pending::kWaiting) p->state = Pending::kAbandoned;
    }
    p->cv.notify_all();
  }
}

bool ShuttingDown() {
  std::lock_guard<std::mutex> lock(g_mu);
  return g_shutdown;
}

void ResetShutdownForTesting() {
  std::lock_guard<std::mutex> lock(g_mu);
  g_shutdown = false;
}

namespace {
TCursor g_screen_cursor = TCursor::crDefault;
}

void SetScreenCursor(TCursor cursor) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
    g_screen_cursor = cursor;
    return;
  }
  bool had = g_screen_cursor != TCursor::crDefault;
  g_screen_cursor = cursor;
  if (cursor == TCursor::crDefault) {
    if (had) QApplication::restoreOverrideCursor();
    return;
  }
  QCursor qc(cursor == TCursor::crHourGlass   ? Qt::WaitCursor
             : cursor == TCursor::crHandPoint ? Qt::PointingHandCursor
                                              : Qt::ArrowCursor);
  if (had) {
    QApplication::changeOverrideCursor(qc);
  } else {
    QApplication::setOverrideCursor(qc);
  }
}

TCursor ScreenCursor() { return g_screen_cursor; }

}  // namespace platform::ui
