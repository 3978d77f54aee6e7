#include "platform/media/video_window.h"

#include <SDL.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/media/canvas.h"
#include "platform/media/sdl_subsystem.h"
#include "platform/media/x11_video_window.h"

namespace platform::media {

namespace {

// True when the GL implementation current on this thread rasterizes in software.
bool SoftwareGl() {
  using GetString = const unsigned char* (*)(unsigned int);
  auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (!get || !SDL_GL_GetCurrentContext()) return false;
  const unsigned char* name = get(0x1F01);  // GL_RENDERER
  if (!name) return false;
  const std::string renderer(reinterpret_cast<const char*>(name));
  for (const char* soft : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"}) {
    if (renderer.find(soft) != std::string::npos) return true;
  }
  return false;
}

// An accelerated renderer for `window` that is really accelerated, or null.
SDL_Renderer* CreateAcceleratedRenderer(SDL_Window* window) {
  SDL_Renderer* r = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
  if (!r) return nullptr;
  SDL_RendererInfo info{};
  if (SDL_GetRendererInfo(r, &info) != 0 || !(info.flags & SDL_RENDERER_ACCELERATED) ||
      std::strcmp(info.name, "software") == 0) {
    SDL_DestroyRenderer(r);
    return nullptr;
  }
  return r;
}

enum class RendererChoice { kAuto, kSoftware, kAccelerated };

RendererChoice ChoiceFromEnvironment() {
  const char* v = std::getenv("ZELVIO_RENDERER");
  if (!v) return RendererChoice::kAuto;
  if (std::strcmp(v, "software") == 0) return RendererChoice::kSoftware;
  if (std::strcmp(v, "accelerated") == 0) return RendererChoice::kAccelerated;
  return RendererChoice::kAuto;
}

bool ProbeAccelerated() {
  if (!InitSdlSubSystem(SDL_INIT_VIDEO)) return false;
  bool accelerated = false;
  // Without a real display (SDL's offscreen and dummy drivers) there is no GPU to probe, and no
  // GL stack is loaded for nothing.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool display =
      driver && (std::strcmp(driver, "x11") == 0 || std::strcmp(driver, "wayland") == 0);
  if (!display) {
    QuitSdlSubSystem(SDL_INIT_VIDEO);
    return false;
  }
  if (SDL_Window* w = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_HIDDEN)) {
    if (SDL_Renderer* r = CreateAcceleratedRenderer(w)) {
      SDL_RendererInfo info{};
      SDL_GetRendererInfo(r, &info);
      const bool gl = std::strncmp(info.name, "opengl", 6) == 0;
      accelerated = !(gl && SoftwareGl());
      SDL_DestroyRenderer(r);
    }
    SDL_DestroyWindow(w);
  }
  QuitSdlSubSystem(SDL_INIT_VIDEO);
  return accelerated;
}

}  // namespace

void EndDrawingThread() { SDL_TLSCleanup(); }

bool AcceleratedRendererWanted() {
  switch (ChoiceFromEnvironment()) {
    case RendererChoice::kSoftware:
      return false;
    case RendererChoice::kAccelerated:
      return true;
    case RendererChoice::kAuto:
      break;
  }
  static std::once_flag once;
  static bool accelerated = false;
  std::call_once(once, [] { accelerated = ProbeAccelerated(); });
  return accelerated;
}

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
    sdl->SyncHostSize();
    // SDL binds a renderer to one window, so a new window means a new renderer. The
    // accelerated one only where it is wanted, since it is there to take decoded planes.
    yuv_ = false;
    gl_ = false;
    if (AcceleratedRendererWanted()) {
      renderer_ = CreateAcceleratedRenderer(sdl->window_);
      yuv_ = renderer_ != nullptr;
    }
    if (!renderer_) renderer_ = SDL_CreateRenderer(sdl->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) return false;
    window_ = sdl;
    SDL_RendererInfo info{};
    gl_ = SDL_GetRendererInfo(renderer_, &info) == 0 && std::strncmp(info.name, "opengl", 6) == 0;
    if (yuv_) SDL_SetYUVConversionMode(SDL_YUV_CONVERSION_BT601);
    ReleaseContext();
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

  bool TakesYuv() const override { return yuv_; }

  bool PresentYuv(const YuvPicture& p, Rect src, Rect dest, int effect,
                  const Canvas* overlay) override {
    if (!renderer_ || !yuv_ || !p.y || p.width <= 0 || p.height <= 0) return false;
    if (!window_->SyncHostSize()) return false;
    const ContextUse use(this);
    if (src.left < 0 || src.top < 0 || src.right > p.width || src.bottom > p.height ||
        src.Width() <= 0 || src.Height() <= 0)
      return false;
    if (!yuvTexture_ || yuvW_ != p.width || yuvH_ != p.height) {
      if (yuvTexture_) SDL_DestroyTexture(yuvTexture_);
      yuvTexture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_IYUV, SDL_TEXTUREACCESS_STREAMING,
                                      p.width, p.height);
      if (!yuvTexture_) return false;
      yuvW_ = p.width;
      yuvH_ = p.height;
    }
    if (SDL_UpdateYUVTexture(yuvTexture_, nullptr, p.y, p.yPitch, p.cb, p.cPitch, p.cr, p.cPitch))
      return false;
    const SDL_Rect s{src.left, src.top, src.Width(), src.Height()};
    const SDL_Rect d{dest.left, dest.top, dest.Width(), dest.Height()};
    const int flip = ((effect == 1 || effect == 3) ? SDL_FLIP_HORIZONTAL : 0) |
                     ((effect == 2 || effect == 3) ? SDL_FLIP_VERTICAL : 0);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (SDL_RenderClear(renderer_) || SDL_RenderCopyEx(renderer_, yuvTexture_, &s, &d, 0, nullptr,
                                                       static_cast<SDL_RendererFlip>(flip)))
      return false;
    if (overlay && !overlay->empty() && !DrawOverlay(*overlay, s, d)) return false;
    SDL_RenderPresent(renderer_);
    return true;
  }

  bool Present(const Canvas& offscreen, Rect src, Rect dest_screen) override {
    if (!renderer_ || offscreen.empty()) return false;
    if (!window_->SyncHostSize()) return false;
    const ContextUse use(this);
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
    Rect origin;
    window_->GetScreenRect(&origin);
    const int wx = origin.left, wy = origin.top;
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
    // A host's window that is gone cannot take the GL driver's farewell requests (an X error
    // would end the host): its objects are left behind instead.
    const bool gone = window_ && window_->host_ && window_->host_->gone();
    if (!gone) {
      if (texture_) SDL_DestroyTexture(texture_);
      if (yuvTexture_) SDL_DestroyTexture(yuvTexture_);
      if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
      if (renderer_) SDL_DestroyRenderer(renderer_);
    }
    texture_ = yuvTexture_ = overlayTexture_ = nullptr;
    renderer_ = nullptr;
    yuv_ = false;
    gl_ = false;
    if (window_ && window_->device_ == this) window_->device_ = nullptr;
    window_ = nullptr;
  }

 private:
  // A GL renderer's context is current on one thread at a time, and the player draws from its
  // decode thread and the host's: it is let go after every use, so the next user (on any
  // thread) takes it.
  void ReleaseContext() {
    if (gl_ && window_) SDL_GL_MakeCurrent(window_->window_, nullptr);
  }
  struct ContextUse {
    explicit ContextUse(SdlVideoDevice* d) : device(d) {}
    ~ContextUse() { device->ReleaseContext(); }
    SdlVideoDevice* device;
  };

  // Lays `overlay` over the picture through the same rectangles; its black pixels stay clear.
  bool DrawOverlay(const Canvas& overlay, const SDL_Rect& s, const SDL_Rect& d) {
    if (!overlayTexture_ || overlayW_ != overlay.width() || overlayH_ != overlay.height()) {
      if (overlayTexture_) SDL_DestroyTexture(overlayTexture_);
      overlayTexture_ =
          SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                            overlay.width(), overlay.height());
      if (!overlayTexture_) return false;
      SDL_SetTextureBlendMode(overlayTexture_, SDL_BLENDMODE_BLEND);
      overlayW_ = overlay.width();
      overlayH_ = overlay.height();
    }
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(overlayTexture_, nullptr, &pixels, &pitch)) return false;
    for (int y = 0; y < overlay.height(); ++y) {
      const uint32_t* in = reinterpret_cast<const uint32_t*>(overlay.Row(y));
      uint32_t* out = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
      for (int x = 0; x < overlay.width(); ++x) {
        const uint32_t rgb = in[x] & 0xFFFFFF;
        out[x] = rgb ? (0xFF000000u | rgb) : 0;
      }
    }
    SDL_UnlockTexture(overlayTexture_);
    return SDL_RenderCopy(renderer_, overlayTexture_, &s, &d) == 0;
  }

  SdlVideoWindow* window_ = nullptr;  // not owned
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int texture_w_ = 0;
  int texture_h_ = 0;
  bool yuv_ = false;  // an accelerated renderer that takes decoded planes
  bool gl_ = false;   // the renderer draws through a GL context
  SDL_Texture* yuvTexture_ = nullptr;
  int yuvW_ = 0, yuvH_ = 0;
  SDL_Texture* overlayTexture_ = nullptr;
  int overlayW_ = 0, overlayH_ = 0;
};

SdlVideoWindow::SdlVideoWindow(::SDL_Window* window) : window_(window) {}

SdlVideoWindow::~SdlVideoWindow() {
  // A device the player still holds must not draw through, or unbind from, a window that is
  // gone; it refuses to present from now on and the renderer makes a new one.
  if (device_) device_->Drop();
  // SDL's object goes either way; a host's window (SDL marks it foreign) stays with the host.
  // One the host destroyed already is not asked about any more: SDL's record of it stays.
  if (!(host_ && host_->gone())) SDL_DestroyWindow(window_);
  host_.reset();
  QuitSdlSubSystem(SDL_INIT_VIDEO);
}

namespace {

bool InitVideo(std::string* error) { return InitSdlSubSystem(SDL_INIT_VIDEO, error); }

}  // namespace

std::unique_ptr<SdlVideoWindow> SdlVideoWindow::Create(const std::string& title, int width,
                                                       int height, std::string* error) {
  if (!InitVideo(error)) return nullptr;
  SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                   width, height, SDL_WINDOW_SHOWN | SDL_WINDOW_RESIZABLE);
  if (!w) {
    if (error) *error = SDL_GetError();
    QuitSdlSubSystem(SDL_INIT_VIDEO);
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
  // Followed over a connection of our own first: a window that is not there is refused
  // before SDL's connection asks about it.
  std::unique_ptr<X11VideoWindow> host;
  if (std::strcmp(SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "", "x11") == 0) {
    host = X11VideoWindow::Open(native_window, error);
    if (!host) {
      QuitSdlSubSystem(SDL_INIT_VIDEO);
      return nullptr;
    }
  }
  SDL_Window* w = SDL_CreateWindowFrom(reinterpret_cast<const void*>(native_window));
  if (!w) {
    if (error) *error = SDL_GetError();
    QuitSdlSubSystem(SDL_INIT_VIDEO);
    return nullptr;
  }
  std::unique_ptr<SdlVideoWindow> window(new SdlVideoWindow(w));
  window->host_ = std::move(host);
  return window;
}

bool SdlVideoWindow::SyncHostSize() const {
  if (!host_) return true;
  Rect r;
  if (!host_->IsVisible() || !host_->GetScreenRect(&r)) return false;
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  // SDL takes the size as its own (the window already has it, so nothing moves on screen);
  // its renderer follows.
  if (w != r.Width() || h != r.Height()) SDL_SetWindowSize(window_, r.Width(), r.Height());
  return true;
}

bool SdlVideoWindow::IsVisible() const {
  if (host_) return host_->IsVisible();
  const Uint32 flags = SDL_GetWindowFlags(window_);
  return (flags & SDL_WINDOW_SHOWN) && !(flags & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
}

bool SdlVideoWindow::GetScreenRect(Rect* rect) const {
  if (host_) return host_->GetScreenRect(rect);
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
