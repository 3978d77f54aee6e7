#include "player/media/player_registry.h"

#include <algorithm>

#include "platform/media/x11_video_window.h"
#include "platform/os/mutex.h"
#include "player/media/ddraw_renderer.h"
#include "player/media/net_h264_stream_play.h"
#include "player/media/net_jpeg_stream_play.h"

namespace {

// A host's X11 window is drawn into over a connection of the player's own (shared memory,
// resizes and the window's end followed); SDL's wrapper serves where an accelerated renderer
// is wanted (it takes the decoded planes) and where the X11 path cannot be had.
std::unique_ptr<platform::media::VideoWindow> WrapHostWindow(uintptr_t id) {
  if (platform::media::AcceleratedRendererWanted()) {
    if (auto sdl = platform::media::SdlVideoWindow::CreateFrom(id)) return sdl;
  }
  if (auto x11 = platform::media::X11VideoWindow::Open(id)) return x11;
  return platform::media::SdlVideoWindow::CreateFrom(id);
}

}  // namespace

PlayerEntry::PlayerEntry(std::unique_ptr<CNetStreamPlay> player, WindowMaker make_window)
    : makeWindow_(make_window ? std::move(make_window) : WrapHostWindow),
      player_(std::move(player)) {}

PlayerEntry::~PlayerEntry() { player_.reset(); }

int PlayerEntry::setPlayWnd(uintptr_t id) {
  platform::os::MutexLock lock(lock_);
  if (id == 0) return player_->setPlayWnd(nullptr);
  auto it = windows_.find(id);
  if (it == windows_.end()) {
    std::unique_ptr<platform::media::VideoWindow> window = makeWindow_(id);
    if (!window) return 0;
    it = windows_.emplace(id, std::move(window)).first;
  }
  return player_->setPlayWnd(it->second.get());
}

uintptr_t PlayerEntry::getPlayWnd() {
  platform::os::MutexLock lock(lock_);
  CNetStreamPlay::PlayWnd window = player_->getPlayWnd();
  if (window == nullptr) return 0;
  for (const auto& [id, wrapper] : windows_) {
    if (wrapper.get() == window) return id;
  }
  return 0;
}

int PlayerEntry::getPlayPicSize(int* width, int* height) {
  if (width == nullptr || height == nullptr) return 0;
  int w = 0, h = 0;
  if (!player_->getPlayPicSize(&w, &h)) return 0;
  {
    platform::os::MutexLock lock(lock_);
    sizeReported_ = true;
    reportedWidth_ = w;
    reportedHeight_ = h;
  }
  *width = w;
  *height = h;
  return 1;
}

int PlayerEntry::capturePictureBuf(uint8_t* buffer) {
  if (buffer == nullptr) return 0;
  int now_width = 0, now_height = 0;
  if (!player_->getPlayPicSize(&now_width, &now_height)) return 0;
  int width = now_width, height = now_height;
  {
    platform::os::MutexLock lock(lock_);
    if (sizeReported_) {
      width = reportedWidth_;
      height = reportedHeight_;
    }
  }
  // The host sized its buffer for the reported picture; another one is not served. A size
  // that changes after this test is caught by the capacity: a larger picture is not written.
  if (width != now_width || height != now_height || width <= 0 || height <= 0) return 0;
  const size_t capacity = DDrawRenderer::kBitmapHeaderBytes +
                          4 * static_cast<size_t>(width) * static_cast<size_t>(height);
  return player_->capturePictureBuf(buffer, capacity);
}

PlayerRegistry& PlayerRegistry::Instance() {
  // Never destroyed: a host may still call in while the process exits.
  static PlayerRegistry* registry = new PlayerRegistry;
  return *registry;
}

void* PlayerRegistry::Create(int type) {
  switch (type) {
    case kH264:
      return Add(std::make_unique<CNetH264StreamPlay>());
    case kMjpeg:
      return Add(std::make_unique<CNetJpegStreamPlay>());
    default:
      return nullptr;
  }
}

void* PlayerRegistry::Add(std::unique_ptr<CNetStreamPlay> player) {
  if (!player) return nullptr;
  void* handle = player.get();
  platform::os::MutexLock lock(mutex_);
  players_.push_back(std::make_shared<PlayerEntry>(std::move(player), windowMaker_));
  return handle;
}

bool PlayerRegistry::contains(const void* handle) const { return Find(handle) != nullptr; }

std::shared_ptr<PlayerEntry> PlayerRegistry::Find(const void* handle) const {
  if (handle == nullptr) return nullptr;
  platform::os::MutexLock lock(mutex_);
  for (const auto& p : players_) {
    if (&p->player() == handle) return p;
  }
  return nullptr;
}

bool PlayerRegistry::Destroy(const void* handle) {
  if (handle == nullptr) return false;
  std::vector<std::shared_ptr<PlayerEntry>> removed;
  {
    platform::os::MutexLock lock(mutex_);
    auto it = std::stable_partition(players_.begin(), players_.end(),
                                    [handle](const auto& p) { return &p->player() != handle; });
    removed.assign(std::make_move_iterator(it), std::make_move_iterator(players_.end()));
    players_.erase(it, players_.end());
  }
  if (removed.empty()) return false;
  removed.front()->player().stopPlay();
  return true;
}

size_t PlayerRegistry::Count() const {
  platform::os::MutexLock lock(mutex_);
  return players_.size();
}

void PlayerRegistry::SetWindowMakerForTesting(PlayerEntry::WindowMaker maker) {
  platform::os::MutexLock lock(mutex_);
  windowMaker_ = std::move(maker);
}
