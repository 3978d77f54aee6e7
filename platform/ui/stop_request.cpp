#include "platform/ui/stop_request.h"

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace platform::ui {
namespace {

int g_pipe[2] = {-1, -1};
bool g_stop = false;
std::function<void()> g_work;
std::vector<const std::function<void()>*> g_loops;  // innermost last

void OnStopSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // Non-blocking: a burst of signals never blocks the handler; one byte is enough.
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

bool InstallStopSignals() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // Not inherited by the programs the wizard opens.
  if (g_pipe[0] < 0 && pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  // Owned by the application, so it lives as long as the loops that read it.
  auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, app);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char bytes[16];
    while (read(g_pipe[0], bytes, sizeof bytes) > 0) {
    }
    RequestStop();
  });
  struct sigaction action = {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  return true;
}

void SetStopWork(std::function<void()> work) { g_work = std::move(work); }

void RequestStop() {
  if (g_stop) return;
  g_stop = true;
  // The loops return once control comes back to them; each then finds the request and its
  // caller goes on as after a cancel.
  const std::vector<const std::function<void()>*> loops = g_loops;
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) (**it)();
  // Dialogs that run a loop of their own (message boxes, file dialogs).
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(widget);
    if (dialog && dialog->isVisible()) dialog->reject();
  }
  if (g_work) {
    const std::function<void()> work = g_work;
    work();
  }
}

bool StopRequested() { return g_stop; }

void ResetStopForTesting() {
  g_stop = false;
  g_work = nullptr;
}

ModalLoopScope::ModalLoopScope(std::function<void()> end) : end_(std::move(end)) {
  g_loops.push_back(&end_);
}

ModalLoopScope::~ModalLoopScope() {
  g_loops.erase(std::remove(g_loops.begin(), g_loops.end(), &end_), g_loops.end());
}

}  // namespace platform::ui
