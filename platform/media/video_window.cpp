#include "platform/media/video_window.h"

#include <SDL.h>

#include "platform/media/canvas.h"

namespace platform::media {

// The display objects of one SDL window: its renderer and a streaming texture that takes the
// off-screen picture.
class SdlVideoDevice : public VideoDevice {
 public:
  ~SdlVideoDevice() override { Drop(); }

  bool AttachClipper(VideoWindow& window) override {
    auto* sdl = dynamic_cast<SdlVideoWindow*>(&window);
    if (!sdl) return false;
    if (sdl == window_ && renderer_) return true;
    Drop();
    // SDL binds a renderer to one window, so a new window means a new renderer.
    renderer_ = SDL_CreateRenderer(sdl->window_, -1, 0);
    if (!renderer_) renderer_ = SDL_CreateRenderer(sdl->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    window_ = sdl;
    window_->device_ = this;
    return true;
  }

  bool PrepareOffscreen(int width, int height) override {
    if (width <= 0 || height <= 0) return false;
    if (texture_ && (width != texture_w_ || height != texture_h_)) {
      SDL_DestroyTexture(texture_);
      texture_ = nullptr;
    }
    return true;
  }

  bool Present(const Canvas& offscreen, Rect src, Rect dest_screen) override {
    if (!renderer_ || offscreen.empty()) return false;
    if (!texture_ || texture_w_ != offscreen.width() || texture_h_ != offscreen.height()) {
      if (texture_) SDL_DestroyTexture(texture_);
      // XRGB8888 is B, G, R, X in memory on this little-endian machine.
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                   offscreen.width(), offscreen.height());
      if (!texture_) return false;
      texture_w_ = offscreen.width();
      texture_h_ = offscreen.height();
    }
    if (src.left < 0 || src.top < 0 || src.right > offscreen.width() ||
        src.bottom > offscreen.height() || src.Width() <= 0 || src.Height() <= 0)
      return false;
    const SDL_Rect s{src.left, src.top, src.Width(), src.Height()};
    if (SDL_UpdateTexture(texture_, &s, offscreen.Row(src.top) + 4 * src.left, offscreen.pitch()))
      return false;
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(window_->window_, &wx, &wy);
    const SDL_Rect d{dest_screen.left - wx, dest_screen.top - wy, dest_screen.Width(),
                     dest_screen.Height()};
    // Black around the picture, as the window's own background painting would leave it.
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (SDL_RenderClear(renderer_) || SDL_RenderCopy(renderer_, texture_, &s, &d)) return false;
    SDL_RenderPresent(renderer_);
    return true;
  }

  SDL_Renderer* renderer() const { return renderer_; }

  // Lets go of the window and its display objects; the window is going away.
  void Drop() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    texture_ = nullptr;
    renderer_ = nullptr;
    if (window_ && window_->device_ == this) window_->device_ = nullptr;
    window_ = nullptr;
  }

 private:
  SdlVideoWindow* window_ = nullptr;  // not owned
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0;
  int texture_h_ = 0;
};

SdlVideoWindow::SdlVideoWindow(::SDL_Window* window) : window_(window) {}

SdlVideoWindow::~SdlVideoWindow() {
  // A device the player still holds must not draw through, or unbind from, a window that is
  // gone; it refuses to present from now on and the renderer makes a new one.
  if (device_) device_->Drop();
  // SDL's object goes either way; a host's window (SDL marks it foreign) stays with the host.
  SDL_DestroyWindow(window_);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

namespace {

bool InitVideo(std::string* error) {
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
  if (error) *error = SDL_GetError();
  return false;
}

}  // namespace

std::unique_ptr<SdlVideoWindow> SdlVideoWindow::Create(const std::string& title, int width,
                                                       int height, std::string* error) {
  if (!InitVideo(error)) return nullptr;
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!w) {
    if (error) *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::unique_ptr<SdlVideoWindow>(new SdlVideoWindow(w));
}

std::unique_ptr<SdlVideoWindow> SdlVideoWindow::CreateFrom(uintptr_t native_window,
                                                           std::string* error) {
  if (native_window == 0) {
    if (error) *error = "no window";
    return nullptr;
  }
  if (!InitVideo(error)) return nullptr;
  SDL_Window* w = SDL_CreateWindowFrom(reinterpret_cast<const void*>(native_window));
  if (!w) {
    if (error) *error = SDL_GetError();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  return std::unique_ptr<SdlVideoWindow>(new SdlVideoWindow(w));
}

bool SdlVideoWindow::IsVisible() const {
  const Uint32 flags = SDL_GetWindowFlags(window_);
  return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool SdlVideoWindow::GetScreenRect(Rect* rect) const {
  int x = 0, y = 0, w = 0, h = 0;
  SDL_GetWindowPosition(window_, &x, &y);
  SDL_GetWindowSize(window_, &w, &h);
  if (w <= 0 || h <= 0) return false;
  *rect = Rect{x, y, x + w, y + h};
  return true;
}

void SdlVideoWindow::Invalidate() {
  // Every present clears the whole window before drawing, so nothing is left to erase.
}

std::unique_ptr<VideoDevice> SdlVideoWindow::CreateDevice() {
  return std::make_unique<SdlVideoDevice>();
}

void SdlVideoWindow::Hide() { SDL_HideWindow(window_); }
void SdlVideoWindow::Show() { SDL_ShowWindow(window_); }

bool SdlVideoWindow::ReadBack(Canvas* out) const {
  if (!device_ || !device_->renderer()) return false;
  int w = 0, h = 0;
  if (SDL_GetRendererOutputSize(device_->renderer(), &w, &h) || w <= 0 || h <= 0) return false;
  Canvas c(w, h);
  if (SDL_RenderReadPixels(device_->renderer(), nullptr, SDL_PIXELFORMAT_RGB888, c.data(),
                           c.pitch()))
    return false;
  *out = std::move(c);
  return true;
}

}  // namespace platform::media
