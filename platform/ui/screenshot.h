// screenshot.h
//
// Renders a form or control to a PNG file without a display (tests run Qt offscreen), so that
// anyone can look at a page. A form that is not shown is shown for the rendering and hidden
// again.
//
// Main thread only.
#pragma once

#include <QImage>
#include <string>

class TControl;

namespace platform::ui {

QImage RenderControl(TControl& control);
// False when the control has no widget or the file cannot be written.
bool SaveScreenshot(TControl& control, const std::string& png_path);

}  // namespace platform::ui
