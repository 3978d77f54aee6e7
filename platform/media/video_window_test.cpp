// The SDL window, on SDL's offscreen video driver (the tests' environment selects it).
#include "platform/media/video_window.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/media/canvas.h"

namespace platform::media {
namespace {

TEST(SdlVideoWindow, PresentsScaledPictureAndHides) {
  // The software renderer and no EGL: no GL stack to load (and leak) without a display.
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent", 1);
  std::string error;
  auto window = SdlVideoWindow::Create("test", 160, 120, &error);
  if (!window) GTEST_SKIP() << "no SDL video: " << error;
  ASSERT_TRUE(window->IsVisible());
  Rect rect;
  ASSERT_TRUE(window->GetScreenRect(&rect));
  EXPECT_EQ(rect.Width(), 160);
  EXPECT_EQ(rect.Height(), 120);

  auto device = window->CreateDevice();
  ASSERT_TRUE(device);
  ASSERT_TRUE(device->AttachClipper(*window));
  ASSERT_TRUE(device->PrepareOffscreen(8, 4));
  Canvas picture(8, 4);
  picture.FillRect({0, 0, 4, 4}, 255, 0, 0);
  picture.FillRect({4, 0, 8, 4}, 0, 0, 255);
  // The right-hand blue half only, into the window's lower half.
  const Rect dest{rect.left, rect.top + 60, rect.right, rect.bottom};
  ASSERT_TRUE(device->Present(picture, {4, 0, 8, 4}, dest));
  Canvas back;
  ASSERT_TRUE(window->ReadBack(&back));
  EXPECT_EQ(back.Pixel(80, 30), 0u);  // cleared around the picture
  EXPECT_EQ(back.Pixel(10, 100), 0x0000FFu);
  EXPECT_EQ(back.Pixel(150, 100), 0x0000FFu);
  // Out-of-range source rectangles are refused rather than read past the picture.
  EXPECT_FALSE(device->Present(picture, {4, 0, 9, 4}, dest));

  window->Hide();
  EXPECT_FALSE(window->IsVisible());
  window->Show();
  EXPECT_TRUE(window->IsVisible());
  // A second device replaces the first's binding to the window.
  device.reset();
  auto again = window->CreateDevice();
  EXPECT_TRUE(again->AttachClipper(*window));
}

// The host may close its window before the player lets go of the device it made for it: the
// device then refuses to draw instead of using the window's freed display objects.
TEST(SdlVideoWindow, DeviceOutlivingItsWindowRefusesToDraw) {
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent", 1);
  std::string error;
  auto window = SdlVideoWindow::Create("test", 64, 48, &error);
  if (!window) GTEST_SKIP() << "no SDL video: " << error;
  auto device = window->CreateDevice();
  ASSERT_TRUE(device->AttachClipper(*window));
  Canvas picture(8, 4);
  Rect rect;
  ASSERT_TRUE(window->GetScreenRect(&rect));
  ASSERT_TRUE(device->Present(picture, {0, 0, 8, 4}, rect));
  window.reset();
  EXPECT_FALSE(device->Present(picture, {0, 0, 8, 4}, rect));
  device.reset();
}

TEST(SdlVideoWindow, RefusesNoNativeWindow) {
  std::string error;
  EXPECT_EQ(SdlVideoWindow::CreateFrom(0, &error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace platform::media
