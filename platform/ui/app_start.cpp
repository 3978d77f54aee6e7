#include "platform/ui/app_start.h"

#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/os/paths.h"

namespace platform::ui {
namespace {

// A message Qt gave while the application was being made, kept until the start is known to
// have worked or failed.
struct HeldMessage {
  QtMsgType type;
  std::string category;
  QString text;
};

QtMessageHandler g_previous = nullptr;
std::vector<HeldMessage> g_held;  // main thread only: the start runs there

void Replay(const HeldMessage& m) {
  const QMessageLogContext context(nullptr, 0, nullptr, m.category.c_str());
  g_previous(m.type, context, m.text);
}

void HoldOrFail(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type != QtFatalMsg) {
    g_held.push_back({type, context.category ? context.category : "", text});
    return;
  }
  // Qt aborts once this handler returns: the process ends here, with status 1.
  bool display = text.contains(QLatin1String("display"), Qt::CaseInsensitive);
  for (const HeldMessage& m : g_held) {
    display = display || m.text.contains(QLatin1String("display"), Qt::CaseInsensitive);
  }
  if (display) {
    const char* value = std::getenv("DISPLAY");
    const std::string where =
        value && value[0] ? "DISPLAY=" + std::string(value) : std::string("DISPLAY is unset");
    std::fprintf(stderr, "%s: no display could be opened (%s)\n",
                 platform::os::ProgramName().c_str(), where.c_str());
  } else {
    for (const HeldMessage& m : g_held) Replay(m);
    g_previous(type, context, text);
  }
  std::fflush(stderr);
  _exit(1);
}

}  // namespace

std::unique_ptr<QApplication> StartApplication(int& argc, char** argv) {
  g_held.clear();
  g_previous = qInstallMessageHandler(HoldOrFail);
  auto app = std::make_unique<QApplication>(argc, argv);
  qInstallMessageHandler(g_previous);
  for (const HeldMessage& m : g_held) Replay(m);
  g_held.clear();
  return app;
}

}  // namespace platform::ui
