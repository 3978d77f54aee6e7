#include "platform/ui/app_errors.h"

#include "platform/os/paths.h"
#include "platform/os/thread_check.h"
#include "platform/ui/dialog_service.h"

namespace platform::ui {

namespace {
std::string g_title;  // main thread
}  // namespace

void SetApplicationTitle(const std::string& title) { g_title = title; }

std::string ApplicationTitle() { return g_title.empty() ? platform::os::ProgramName() : g_title; }

void ShowException(const std::string& message) {
  CHECK_ON_MAIN_THREAD();
  MessageBox(message, ApplicationTitle(), MB_OK | MB_ICONERROR);
}

void HandleException() noexcept {
  try {
    try {
      throw;
    } catch (const std::exception& e) {
      ShowException(e.what());
    } catch (...) {
      ShowException("Unknown error");
    }
  } catch (...) {
    // The box itself failed (no display left): nothing more can be shown.
  }
}

}  // namespace platform::ui
