/*
 * Grabs a control's widget into an image and writes it as a PNG; an empty grab makes the save
 * return false without writing.
 */
#include "platform/ui/screenshot.h"

#include <QCoreApplication>
#include <QPixmap>
#include <QWidget>

#include "platform/os/thread_check.h"
#include "platform/ui/component.h"

namespace platform::ui {

QImage RenderControl(TControl& control) {
  QWidget* w = control.Widget();
  if (!w) return QImage();
  // Only a hidden top-level window is shown for the grab; a hidden child is grabbed as it is.
  bool was_hidden = !w->isVisible() && w->isWindow();
  if (was_hidden) w->show();
  // Runs pending events so the grab sees the window after it was shown and laid out.
  QCoreApplication::processEvents();
  QImage image = w->grab().toImage();
  if (was_hidden) w->hide();
  return image;
}

bool SaveScreenshot(TControl& control, const std::string& png_path) {
  CHECK_ON_MAIN_THREAD();
  QImage image = RenderControl(control);
  if (image.isNull()) return false;
  return image.save(QString::fromLocal8Bit(png_path.c_str()), "PNG");
}

}  // namespace platform::ui
