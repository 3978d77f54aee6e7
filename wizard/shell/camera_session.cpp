/*
 * Builds and runs the wizard's camera session. The constructor settles the main-thread hook and
 * the "DH" driver, then builds the search passes with a factory for the outside library. Start
 * reads the adapters and creates the passes, once. The destructor closes the passes before it
 * releases them, the driver and the adapter records. The chosen adapter is an index into
 * adapters_, with -1 for none, and each adapter accessor returns an empty text for -1.
 * ReadAdapters replaces the records but keeps the choice by the adapter's connection name, or its
 * description when that name is empty.
 */
#include "wizard/shell/camera_session.h"

#include <string>
#include <utility>

#include "foundation/option_file.h"
#include "platform/net/resolver.h"
#include "platform/os/thread_check.h"
#include "platform/ui/main_thread.h"
#include "platform/ui/text.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/discovery/find_hisi.h"
#include "wizard/shell/global.h"

// Starts from the struct's built-in login and passes each current value as the fallback, so only
// keys that the option file has replace it.
TCameraSessionSettings CameraSessionSettingsFromOptions() {
  TCameraSessionSettings settings;
  try {
    TOptionFile options("option.ini");
    settings.default_user = options.ReadString("Login", "User", settings.default_user);
    settings.default_password = options.ReadString("Login", "Password", settings.default_password);
  } catch (...) {
    // An unreadable option file leaves the built-in defaults.
  }
  return settings;
}

TCameraSession::TCameraSession(TCameraSessionSettings settings,
                               std::unique_ptr<platform::net::MainThreadHook> hook)
    : settings_(std::move(settings)), hook_(std::move(hook)) {
  CHECK_ON_MAIN_THREAD();
  // Without a hook from the caller, the listeners' results reach the main thread through the Qt
  // dispatcher.
  if (!hook_) hook_ = std::make_unique<platform::ui::QtMainThreadHook>();
  tarn_ = settings_.tarn;
  // A driver in the settings wins. Otherwise the global TarnDevice is shared, and this session
  // makes it only when it is missing, noting that in own_tarn_. A second session that finds it
  // already there never releases it.
  if (!tarn_) {
    // The program's driver delivers through the application's dispatcher, able to queue, so
    // StopSearch never waits for the main thread.
    if (!TarnDevice) {
      TarnDevice =
          std::make_shared<TTarnSeries>(std::make_unique<platform::ui::QtMainThreadHook>());
      own_tarn_ = true;
    }
    tarn_ = TarnDevice;
  }
  SearchPassOptions listeners = settings_.listeners;
  // A missing code-page source falls back to the UI's text code page, which is read on each call
  // rather than now.
  if (!listeners.code_page) listeners.code_page = [] { return platform::ui::TextCodePage(); };
  // The outside library is loaded when the passes bind their listeners (Start).
  auto library = [folder = settings_.library_folder](SearchLibrary::Deliver deliver) {
    // The factory captured the folder by value. An empty folder uses TFind_Hisi's default
    // constructor; any other folder is passed in.
    auto find_hisi =
        folder.empty() ? std::make_unique<TFind_Hisi>() : std::make_unique<TFind_Hisi>(folder);
    find_hisi->SetCallback(std::move(deliver));
    return std::unique_ptr<SearchLibrary>(std::move(find_hisi));
  };
  passes_ = std::make_unique<SearchPasses>(*hook_, listeners, tarn_, library);
}

// The order matters. Close joins every receiver first, the passes (built with tarn_) go before
// tarn_ is dropped, and the global driver is reset last, and only when this session made it.
TCameraSession::~TCameraSession() {
  CHECK_ON_MAIN_THREAD();
  Close();
  passes_.reset();
  tarn_.reset();
  // The program's "DH" driver goes with the session that made it.
  if (own_tarn_) TarnDevice.reset();
  FreeAdapters(adapters_);
}

void TCameraSession::Start() {
  CHECK_ON_MAIN_THREAD();
  // Repeated calls return here, so the adapters are read and the library loaded only by the first
  // call.
  if (started_) return;
  started_ = true;
  ReadAdapters();
  passes_->Create();  // and loads the outside library
}

void TCameraSession::Find() {
  CHECK_ON_MAIN_THREAD();
  passes_->btnFindClick();
}

void TCameraSession::Close() {
  CHECK_ON_MAIN_THREAD();
  // Joins the listeners, the "DH" receivers and the library search, then empties the list.
  passes_->Close();
}

namespace {

// What names an adapter across reads: its connection name, else its description.
const std::string& AdapterKey(const TNET_CARD& card) {
  return card.ConnectionName.empty() ? card.Description : card.ConnectionName;
}

}  // namespace

void TCameraSession::ReadAdapters() {
  CHECK_ON_MAIN_THREAD();
  // The key is copied before FreeAdapters drops the old records it comes from. With no choice the
  // key is empty, which skips the search below.
  const std::string chosen = adapter_ < 0 ? std::string() : AdapterKey(*adapters_[adapter_]);
  TAdapterList fresh;
  if (settings_.get_adapters) {
    settings_.get_adapters(fresh);
  } else {
    GetAdapters(fresh);
  }
  FreeAdapters(adapters_);
  adapters_ = std::move(fresh);
  // Defaults to the first adapter, or none for an empty list. For example, a chosen "eth0" now at
  // index 1 gives 1, and an "eth0" that has gone leaves 0.
  int index = adapters_.empty() ? -1 : 0;
  for (size_t i = 0; i < adapters_.size() && !chosen.empty(); ++i) {
    if (adapters_[i] && AdapterKey(*adapters_[i]) == chosen) {
      index = static_cast<int>(i);
      break;
    }
  }
  // ChooseAdapter checks the index again, so an empty list gives -1.
  ChooseAdapter(index);
  // Watchers are told after the new choice is set, so they read the new state.
  OnAdaptersChanged.Notify();
}

bool TCameraSession::AdapterHasAddress() const { return platform::net::IsDottedIpv4(AdapterIP()); }

void TCameraSession::ChooseAdapter(int index) {
  // A negative index, one past the end or one pointing at a null record all become -1. With two
  // adapters, 2 and 99 both give -1.
  adapter_ =
      index >= 0 && index < static_cast<int>(adapters_.size()) && adapters_[index] ? index : -1;
}

std::string TCameraSession::AdapterIP() const {
  // Indexing is sound only because ChooseAdapter keeps adapter_ at -1 or at a valid, non-null
  // entry.
  return adapter_ < 0 ? std::string() : adapters_[adapter_]->IPAddress;
}

std::string TCameraSession::AdapterMask() const {
  return adapter_ < 0 ? std::string() : adapters_[adapter_]->SubnetMask;
}

std::string TCameraSession::AdapterGateway() const {
  return adapter_ < 0 ? std::string() : adapters_[adapter_]->Gateway;
}

std::optional<TDevInfo> TCameraSession::ChosenCamera() const {
  // The camera is looked up in the live list on each call; the session keeps no copy of the chosen
  // one.
  return Global::CurrentDevice(passes_->List());
}

bool TCameraSession::ApplySettings(const TDevInfo& Current, const TDevInfo& NewDev) {
  CHECK_ON_MAIN_THREAD();
  // Sends with the shared Global login, not the session's default login.
  return passes_->SendSettings(SearchPasses::ApplyRoute::kApplySettings, Current, NewDev,
                               Global::CamUser, Global::CamPassword);
}
