#include "platform/ui/main_thread.h"

#include <QApplication>
#include <QCursor>
#include <QThread>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>

#include "platform/os/mutex.h"

namespace platform::ui {
namespace {

struct Pending {
  enum State { kWaiting, kRunning, kDone, kAbandoned };
  platform::os::Mutex mu;
  platform::os::CondVar cv;
  State state GUARDED_BY(mu) = kWaiting;
  std::exception_ptr error GUARDED_BY(mu);
};

platform::os::Mutex g_mu;
bool g_shutdown GUARDED_BY(g_mu) = false;
std::set<std::shared_ptr<Pending>> g_pending GUARDED_BY(g_mu);
// The application whose quit we listen to.
QCoreApplication* g_hooked_app GUARDED_BY(g_mu) = nullptr;
// Work handed to the main thread, oldest first, under g_mu. Qt's queued call only says that
// there is something to run; the work itself passes through this queue, so the hand-over is
// ordered by a lock of ours that every tool sees. (Qt's event queue orders it as well, but with
// locks that ThreadSanitizer cannot see into: everything the work read of what its thread had
// written looked like a race to it.)
std::deque<std::function<void()>> g_handed GUARDED_BY(g_mu);

// Queues `work` and asks the main thread to run the oldest queued work. One queued call per
// work, so every call finds one to take.
void HandOver(QCoreApplication* app, std::function<void()> work) {
  {
    platform::os::MutexLock lock(g_mu);
    g_handed.push_back(std::move(work));
  }
  QMetaObject::invokeMethod(
      app,
      [] {
        std::function<void()> next;
        {
          platform::os::MutexLock lock(g_mu);
          if (g_handed.empty()) return;  // dropped at shutdown
          next = std::move(g_handed.front());
          g_handed.pop_front();
        }
        next();
      },
      Qt::QueuedConnection);
}

// Listens for the application's end once per application object.
void HookApplication(QCoreApplication* app) {
  {
    platform::os::MutexLock lock(g_mu);
    if (g_hooked_app == app) return;
    g_hooked_app = app;
  }
  QObject::connect(app, &QCoreApplication::aboutToQuit, [] { BeginShutdown(); });
  QObject::connect(app, &QObject::destroyed, [] { BeginShutdown(); });
}

}  // namespace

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
    platform::os::MutexLock lock(g_mu);
    if (g_shutdown) return false;
    g_pending.insert(pending);
  }
  HandOver(
      app,
      [pending, work = std::move(work)] {
        {
          platform::os::MutexLock lock(pending->mu);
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
          platform::os::MutexLock lock(pending->mu);
          pending->state = Pending::kDone;
          pending->error = error;
        }
        pending->cv.NotifyAll();
      });
  bool done;
  std::exception_ptr error;
  {
    platform::os::MutexLock lock(pending->mu);
    pending->cv.Wait(pending->mu, [&]() REQUIRES(pending->mu) {
      return pending->state == Pending::kDone || pending->state == Pending::kAbandoned;
    });
    done = pending->state == Pending::kDone;
    error = pending->error;
  }
  {
    platform::os::MutexLock lock(g_mu);
    g_pending.erase(pending);
  }
  if (error) std::rethrow_exception(error);
  return done;
}

bool PostToMainThread(std::function<void()> work) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || ShuttingDown()) return false;
  HookApplication(app);
  HandOver(app, [work = std::move(work)] {
    if (!ShuttingDown()) work();
  });
  return true;
}

void ProcessMessages() {
  if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void BeginShutdown() {
  std::deque<std::function<void()>> dropped;  // freed outside the lock
  platform::os::MutexLock lock(g_mu);
  g_shutdown = true;
  dropped.swap(g_handed);
  for (const auto& p : g_pending) {
    {
      platform::os::MutexLock plock(p->mu);
      // Work already running finishes and reports normally.
      if (p->state == Pending::kWaiting) p->state = Pending::kAbandoned;
    }
    p->cv.NotifyAll();
  }
}

bool ShuttingDown() {
  platform::os::MutexLock lock(g_mu);
  return g_shutdown;
}

void ResetShutdownForTesting() {
  platform::os::MutexLock lock(g_mu);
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
