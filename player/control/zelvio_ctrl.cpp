/*
 * Implements a scriptable camera video control: Invoke and InvokeMember unpack VARIANT arguments
 * into methods that open a device, feed its frames to a player, and drive sound, talk, recording,
 * snapshots, on-screen text, SD file playback and camera search. Device and player are opaque
 * handles looked up in their registries on each use. Device, searcher and microphone threads call
 * static callbacks with the control as context; frames go straight to the player, everything else
 * is posted to queue_ and handled by WindowProc and OnTimer when the host calls DispatchDue.
 * Activate must come before Move, Mouse, KeyDown and Repaint.
 */
#include "player/control/zelvio_ctrl.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "platform/com/dispatch_table.h"
#include "platform/com/enumerators.h"
#include "platform/com/registration.h"
#include "platform/com/registry_file.h"
#include "platform/os/ini_file.h"
#include "platform/os/mutex.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "player/control/zelvio_app.h"
#include "player/control/zelvio_lib.h"
#include "player/media/player_registry.h"
#include "player/media/talk_registry.h"
#include "player/net/broadcast_searcher.h"
#include "player/net/device_registry.h"

namespace zelvio {

using platform::com::Bstr;
using platform::com::Guarded;
using platform::com::MakeI4;
using platform::com::MemberInfo;

namespace {

// A BSTR argument as a view (a null BSTR is the empty text).
std::u16string_view Text(const VARIANT& v) {
  // SysStringLen of a null BSTR is 0, so pointer and length agree for a null argument.
  return {v.u.bstrVal ? v.u.bstrVal : u"", SysStringLen(v.u.bstrVal)};
}

// The persistent state: the version pair as one little-endian DWORD, minor in the low word.
constexpr ULONG kStateSize = 4;

}  // namespace

// Succeeds only when the type library is registered in the registry file; the type info itself is
// built from the static interface table at the library's own locale, so lcid plays no part.
HRESULT LoadRegisteredTypeInfo(const platform::com::InterfaceInfo& info, LCID lcid,
                               ITypeInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  (void)lcid;  // one library, registered for its own locale, serves every caller
  return Guarded([&] {
    platform::com::RegistryFile reg;
    if (platform::com::QueryPathOfRegTypeLib(reg, LIBID_ZelvioLib, kLibMajor, kLibMinor).empty())
      return TYPE_E_LIBNOTREGISTERED;
    *out = platform::com::NewTypeInfo(info, kLibLcid, kLibMajor, kLibMinor);
    return S_OK;
  });
}

CZelvioCtrl::CZelvioCtrl(platform::os::Clock& clock)
    : clock_(clock), events_(static_cast<IDispatch*>(this), k_DZelvioEvents), queue_(clock) {
  // Counts the control as a live module object until the destructor's Unlock, which keeps
  // CanUnloadNow at S_FALSE meanwhile.
  ModuleObjects().Lock();
  // One reference on the shared searcher per control, given back by its destruction.
  broadcast_search::Initialization();
}

CZelvioCtrl::~CZelvioCtrl() {
  queue_.Close();
  // Stops SD file playback, which StopVideo's device teardown does not do; a live stream is
  // stopped there instead.
  if (auto d = DeviceRegistry::Instance().Find(device_.load())) d->record_file_stop();
  int32_t ignored;
  StopVideo(&ignored);
  // Forgets this control's search callback and waits out a reply being handed to it.
  broadcast_search::UnInitialization();
  {
    // Emptied only after the searcher has let go of this control, so no reply can be added behind
    // the clear.
    platform::os::MutexLock lock(repliesMutex_);
    seenReplies_.clear();
    pendingReplies_.clear();
  }
  // Sinks are unadvised only after every source of events has been stopped.
  events_.UnadviseAll();
  // Matches the constructor's Lock.
  ModuleObjects().Unlock();
}

HRESULT CZelvioCtrl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
  // IDispatch and the _DZelvio dispinterface share one pointer. Every success AddRefs the returned
  // interface; a failure clears *object.
  if (riid == IID_IUnknown || riid == IID_IDispatch || riid == DIID__DZelvio)
    *object = static_cast<IDispatch*>(this);
  else if (riid == IID_IConnectionPointContainer)
    *object = static_cast<IConnectionPointContainer*>(this);
  else if (riid == IID_IControlInfo)
    *object = static_cast<IControlInfo*>(this);
  else if (riid == IID_IHostWindow)
    *object = static_cast<IHostWindow*>(this);
  else if (riid == IID_IMessageLoop)
    *object = static_cast<IMessageLoop*>(this);
  else if (riid == IID_IPersistState)
    *object = static_cast<IPersistState*>(this);
  else {
    *object = nullptr;
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

// ---- IDispatch ----

HRESULT CZelvioCtrl::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 1;
  return S_OK;
}

HRESULT CZelvioCtrl::GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) {
  if (!info) return E_POINTER;
  *info = nullptr;
  // There is one type info, the _DZelvio interface's, at index 0.
  if (index != 0) return DISP_E_BADINDEX;
  return LoadRegisteredTypeInfo(k_DZelvio, lcid, info);
}

HRESULT CZelvioCtrl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  // IDispatch requires riid to be IID_NULL; any other is refused before the name lookup.
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  return platform::com::GetIDsOfNames(k_DZelvio, names, count, ids);
}

HRESULT CZelvioCtrl::Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params,
                            VARIANT* result, EXCEPINFO* excep, UINT* arg_err) {
  if (!(riid == IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  // The control stays alive through a call even when a handler's host lets it go.
  platform::com::ComPtr<IDispatch> keep(static_cast<IDispatch*>(this));
  return platform::com::DispatchInvoke(
      k_DZelvio, id, flags, params, result, excep, arg_err,
      [this](const MemberInfo& m, INVOKEKIND kind, VARIANT* args, VARIANT* out) {
        return InvokeMember(m, kind, args, out);
      });
}

HRESULT CZelvioCtrl::InvokeMember(const MemberInfo& member, INVOKEKIND kind, VARIANT* a,
                                  VARIANT* out) {
  // Properties: plain values; every write goes through the one change handler.
  auto long_property = [&](int32_t& value) {
    if (kind == INVOKE_PROPERTYPUT) {
      value = a[0].u.lVal;
      onPropertyChanged();
    } else {
      *out = MakeI4(value);
    }
    return S_OK;
  };
  // r is the int32 result of methods that report one; ShowMax, ShowNormal, SetPath,
  // OnSearchCameras, UpdataSize and SetRecordProperty return directly and leave out untouched.
  int32_t r = 0;
  HRESULT hr;
  switch (member.dispid) {
    case dispidSoundState:
      return long_property(SoundState);
    case dispidTalkState:
      return long_property(TalkState);
    case dispidRecordState:
      return long_property(RecordState);
    case dispidVideoState:
      return long_property(VideoState);
    case dispidRecFileLen:
      return long_property(RecFileLen);
    case dispidRecTimeLen:
      return long_property(RecTimeLen);
    case dispidReservedSpace:
      return long_property(ReservedSpace);
    case dispidRecCover:
      return long_property(RecCover);
    case dispidRecFilePath:
      if (kind == INVOKE_PROPERTYPUT) {
        RecFilePath = std::u16string(Text(a[0]));
        onPropertyChanged();
      } else {
        *out = platform::com::MakeBstr(RecFilePath);
      }
      return S_OK;

    case dispidPlayVideo:
      // Arguments are read by position from a; string ones go through Text so a null BSTR reads as
      // empty.
      hr = PlayVideo(Text(a[0]), Text(a[1]), Text(a[2]), a[3].u.lVal, a[4].u.lVal, a[5].u.lVal, &r);
      break;
    case dispidStopVideo:
      hr = StopVideo(&r);
      break;
    case dispidSetFocus:
      hr = SetFocus(a[0].u.lVal, &r);
      break;
    case dispidShowMax:
      return ShowMax();
    case dispidShowNormal:
      return ShowNormal();
    case dispidCapturePic:
      hr = CapturePic(&r);
      break;
    case dispidOpenSound:
      hr = OpenSound(&r);
      break;
    case dispidCloseSound:
      hr = CloseSound(&r);
      break;
    case dispidStartTalk:
      hr = StartTalk(&r);
      break;
    case dispidStopTalk:
      hr = StopTalk(&r);
      break;
    case dispidStartRecord:
      hr = StartRecord(&r);
      break;
    case dispidStopRecord:
      hr = StopRecord(&r);
      break;
    case dispidSetPath:
      return SetPath();
    case dispidOnSearchCameras:
      return OnSearchCameras();
    case dispidSetFlip:
      hr = SetFlip(a[0].u.lVal, &r);
      break;
    case dispidSetOsd:
      hr = SetOsd(Text(a[0]), &r);
      break;
    case dispidRemoveOsd:
      hr = RemoveOsd(&r);
      break;
    case dispidUpdataSize:
      return UpdataSize();
    case dispidSetRecordProperty:
      return SetRecordProperty(a[0].u.lVal, a[1].u.lVal, a[2].u.lVal, a[3].u.lVal);
    case dispidSdRecordFilePlay:
      hr = SdRecordFilePlay(Text(a[0]), Text(a[1]), Text(a[2]), a[3].u.lVal, Text(a[4]),
                            a[5].u.lVal, &r);
      break;
    case dispidSdRecordFileStop:
      hr = SdRecordFileStop(&r);
      break;
    case dispidSdRecordFileSetPos:
      hr = SdRecordFileSetPos(a[0].u.lVal, &r);
      break;
    default:
      return DISP_E_MEMBERNOTFOUND;
  }
  // The result reaches the caller only when the method succeeded.
  if (SUCCEEDED(hr)) *out = MakeI4(r);
  return hr;
}

// ---- _DZelvio methods ----

namespace {

// Field limits of the blocks handed to the device and the recorder (each with its NUL).
constexpr size_t kDeviceTextBytes = 63;
constexpr size_t kRecordTextBytes = 255;
constexpr size_t kFileNameBytes = 511;
constexpr size_t kOsdTextBytes = 127;

constexpr char kIniSection[] = "PATH";
constexpr char kOsdFace[] = "宋体";

// Guards the folder chooser and the screen size, which are process-wide and shared by all
// controls.
platform::os::Mutex g_settings_mutex;
CZelvioCtrl::FolderChooser g_folder_chooser;  // guarded by g_settings_mutex
// Used only when the view cannot report its display's size; SetScreenSize replaces it.
int g_screen_width = 1920;
int g_screen_height = 1080;

// The desktop's folder chooser: the first of zenity and kdialog that runs, one line read back.
std::optional<std::string> DesktopFolderChooser(const std::string& title) {
  const std::vector<std::vector<std::string>> choosers = {
      {"zenity", "--file-selection", "--directory", "--title=" + title},
      {"kdialog", "--getexistingdirectory", ".", "--title", title},
  };
  // A chooser that cannot be started is skipped; one that ran and exited non-zero or printed
  // nothing counts as a cancel, and the next is not tried. Only the first output line is kept:
  // "/home/u/Videos\n" gives "/home/u/Videos".
  for (const auto& argv : choosers) {
    std::string out;
    int exit_code = -1;
    if (!platform::os::RunProgramForOutput(argv, &out, &exit_code)) continue;  // not here
    const std::string line = out.substr(0, out.find('\n'));
    if (exit_code != 0 || line.empty()) return std::nullopt;  // cancelled
    return line;
  }
  return std::nullopt;
}

// The user's home folder, where snapshots and recordings go until a folder is chosen.
std::string HomeFolder() {
  const char* home = getenv("HOME");
  // An unset or empty HOME falls back to /tmp.
  return home && *home ? std::string(home) : std::string("/tmp");
}

// A text field filled from UTF-8 that is known to fit.
template <size_t N>
void PutField(char (&field)[N], const std::string& text) {
  // Zero-fills the whole field and copies at most N-1 bytes, so the field always ends in NUL; with
  // N 64, a 70-byte text keeps its first 63 bytes. Callers that must not cut check the length
  // first.
  memset(field, 0, N);
  memcpy(field, text.data(), std::min(text.size(), N - 1));
}

// The camera address as a file name: every "/", ":" and "." becomes "_".
std::string DeviceNameOf(std::string ip) {
  for (char& c : ip)
    if (c == '/' || c == ':' || c == '.') c = '_';
  return ip;
}

OsdItem MakeOsd(const char* face, uint8_t r, const std::string& text, int32_t left, int32_t top,
                int32_t right, int32_t bottom, int32_t showTime, int32_t position) {
  OsdItem item{};
  PutField(item.faceName, face);
  item.red = r;
  item.rect[0] = left;
  item.rect[1] = top;
  item.rect[2] = right;
  item.rect[3] = bottom;
  PutField(item.text, text);
  item.showTime = showTime;
  item.position = position;
  return item;
}

}  // namespace

void CZelvioCtrl::SetFolderChooserForTesting(FolderChooser chooser) {
  platform::os::MutexLock lock(g_settings_mutex);
  g_folder_chooser = std::move(chooser);
}

void CZelvioCtrl::SetScreenSize(int width, int height) {
  platform::os::MutexLock lock(g_settings_mutex);
  g_screen_width = width;
  g_screen_height = height;
}

std::string CZelvioCtrl::IniPath() {
  const std::string folder = platform::os::JoinPath(platform::os::UserConfigFolder(), "zelvio");
  // Creates the folder so a later ini write finds it in place.
  platform::os::ForceDirectories(folder);
  return platform::os::JoinPath(folder, "Zelvio.ini");
}

std::string CZelvioCtrl::ReadSetPath() const {
  // Read from the ini file on each call, so a folder stored by SetPath is seen at once.
  return platform::os::IniFile(iniPath_).ReadString(kIniSection, "SETPATH", "");
}

void CZelvioCtrl::WriteIni(const char* key, const std::string& value) const {
  platform::os::IniFile ini(iniPath_);
  ini.WriteString(kIniSection, key, value);
  // Each key is written and flushed to the file at once.
  ini.UpdateFile();
}

CNetStreamPlay* CZelvioCtrl::player() const {
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  return p.get();
}

std::shared_ptr<CNetStreamPlay> CZelvioCtrl::FindPlayer() const {
  std::shared_ptr<PlayerEntry> entry = PlayerRegistry::Instance().Find(player_.load());
  if (!entry) return nullptr;
  // The aliasing constructor shares ownership of the registry entry while pointing at its player,
  // so the entry stays alive as long as the caller holds the result.
  return std::shared_ptr<CNetStreamPlay>(entry, &entry->player());
}

void CZelvioCtrl::MakePlayer(int32_t streamid) {
  void* handle = nullptr;
  try {
    // Stream id 3 selects the MJPEG player; every other id the H.264 one.
    handle = PlayerRegistry::Instance().Create(streamid == 3 ? PlayerRegistry::kMjpeg
                                                             : PlayerRegistry::kH264);
  } catch (...) {
    return;  // no player: the device still runs
  }
  // Stored before the lookup, since FindPlayer reads player_.
  player_ = handle;
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer()) {
    // The view's status window is attached before playing starts.
    if (view_) p->setPlayWnd(&view_->statusWindow());
    p->startPlay();
  }
}

void CZelvioCtrl::DestroyPlayer() {
  // exchange hands the handle to one caller only, so two concurrent calls cannot destroy it twice.
  void* handle = player_.exchange(nullptr);
  if (handle) PlayerRegistry::Instance().Destroy(handle);
}

void CZelvioCtrl::DestroyTalk() {
  if (!talk_) return;
  TalkRegistry::Instance().Destroy(talk_);
  talk_ = nullptr;
}

void* CZelvioCtrl::MakeDevice(std::u16string_view user, std::u16string_view pwd,
                              std::u16string_view ip, int32_t port) {
  DeviceInfo info{};
  PutField(info.user, platform::com::Utf16ToUtf8(user));
  PutField(info.password, platform::com::Utf16ToUtf8(pwd));
  PutField(info.host, platform::com::Utf16ToUtf8(ip));
  info.port = port;
  try {
    // A creation that throws yields a null device; PlayVideo and SdRecordFilePlay still report 0
    // then.
    return DeviceRegistry::Instance().Create(info);
  } catch (...) {
    return nullptr;
  }
}

void CZelvioCtrl::DestroyDevice(bool record_file) {
  if (!device_) return;
  if (auto d = DeviceRegistry::Instance().Find(device_)) {
    // A device opened for SD file playback is stopped as such; a live one stops its audio, then
    // its stream.
    if (record_file) {
      d->record_file_stop();
    } else {
      d->stopAudio();
      d->stopStream();
    }
  }
  DeviceRegistry::Instance().Destroy(device_);
  device_ = nullptr;
}

HRESULT CZelvioCtrl::PlayVideo(std::u16string_view user, std::u16string_view pwd,
                               std::u16string_view ip, int32_t port, int32_t streamid,
                               int32_t audioid, int32_t* result) {
  // Already playing: result 1 and nothing changes; StopVideo must come first.
  if (device_) {
    *result = 1;
    return S_OK;
  }
  // A text cut to its field would name another login or host: refused before anything starts.
  for (std::u16string_view text : {user, pwd, ip}) {
    if (platform::com::Utf16ToUtf8(text).size() > kDeviceTextBytes) {
      *result = -1;
      return S_OK;
    }
  }
  // Clears an earlier error so paintView shows pictures again.
  errorShown_ = false;
  if (view_) view_->setStatusText("");
  deviceName_ = platform::com::Utf16ToUtf8(ip);
  if (deviceName_.empty()) {
    *result = 0;  // nothing to play: nothing is started
    return S_OK;
  }
  deviceName_ = DeviceNameOf(deviceName_);
  // The player is made before the device so the first frames from startStream find it.
  MakePlayer(streamid);
  streamType_ = streamid;
  audioId_ = audioid;
  device_ = MakeDevice(user, pwd, ip, port);
  if (auto d = DeviceRegistry::Instance().Find(device_)) {
    d->set_event_callback(&CZelvioCtrl::onDeviceEvent, this);
    // From here device threads call onDeviceEvent and onFrame with this control as context.
    d->startStream(streamid, &CZelvioCtrl::onFrame, this);
  }
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::StopVideo(int32_t* result) {
  // Talk and device go first so nothing feeds the player while it is stopped; the local reference
  // is dropped before the handle is destroyed.
  DestroyTalk();
  DestroyDevice(false);
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer()) {
    queue_.KillTimer(kTimerMotion);
    queue_.KillTimer(kTimerGpio);
    p->stoplocalrecord();
    p->closeSound();
    p.reset();
    DestroyPlayer();
  }
  // Every state property returns to 0 even when no player existed.
  SoundState = RecordState = VideoState = TalkState = 0;
  onPropertyChanged();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::SetFocus(int32_t bFocus, int32_t* result) {
  if (view_) view_->drawFocusFrame(bFocus);
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::ShowMax() {
  if (!view_) return S_OK;
  // In a host's window the full-screen view is a window of the view's own above all others;
  // the host's window waits for ShowNormal.
  if (view_->HasDisplayWindow()) view_->OpenPopupOverHost();
  int w, h;
  // Falls back to the process-wide screen size, 1920 by 1080 unless SetScreenSize set another.
  if (!view_->DisplaySize(&w, &h)) {
    platform::os::MutexLock lock(g_settings_mutex);
    w = g_screen_width;
    h = g_screen_height;
  }
  view_->SetStyle(CVideoViewDlg::Style::kPopup);
  // The whole screen: a strip one pixel short would leave the desktop showing along two edges.
  view_->OnSize({0, 0, w, h});
  view_->SetTopmost(true);
  view_->Show(true);
  return S_OK;
}

HRESULT CZelvioCtrl::ShowNormal() {
  if (!view_) return S_OK;
  view_->SetStyle(CVideoViewDlg::Style::kChild);
  view_->SetTopmost(false);
  view_->ClosePopupOverHost();
  // Back where the host last put the control, its resizes meanwhile included; a window of the
  // view's own goes back to the place and size it had.
  if (!view_->ReturnToNormalPlace())
    view_->OnSize({rect_.left, rect_.top, rect_.right, rect_.bottom});
  view_->Show(true);
  return S_OK;
}

HRESULT CZelvioCtrl::CapturePic(int32_t* result) {
  // The folder comes from the ini file, not from RecFilePath. The name is the device name, "-",
  // the local date and time to the second, "_", the milliseconds unpadded and ".bmp": 7 ms ends in
  // "_7.bmp", not "_007.bmp".
  const std::string folder = ReadSetPath();
  *result = -1;
  if (folder.empty()) return S_OK;
  const platform::os::LocalTime t = clock_.Now();
  char name[64];
  snprintf(name, sizeof name, "-%04d%02d%02d_%02d%02d%02d_%d.bmp", t.year, t.month, t.day, t.hour,
           t.minute, t.second, t.millisecond);
  const std::string file = platform::os::JoinPath(folder, deviceName_ + name);
  // Without a player the result stays -1.
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer())
    *result = p->capturePicture(file.c_str()) ? 0 : -1;
  return S_OK;
}

HRESULT CZelvioCtrl::OpenSound(int32_t* result) {
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  *result = -1;
  if (!p) return S_OK;
  auto d = DeviceRegistry::Instance().Find(device_);
  // The device's audio stream starts before the speakers open, so a failed open has to stop it
  // again.
  if (d) d->startAudio(2, &CZelvioCtrl::onFrame, this);
  // When SoundState is already 1, a failed open undoes nothing and the call still reports 0.
  if (!p->openSound() && SoundState != 1) {
    // The speakers would not open: no sound, and no audio stream kept for it.
    if (d) d->stopAudio();
    return S_OK;
  }
  SoundState = 1;
  onPropertyChanged();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::CloseSound(int32_t* result) {
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  *result = -1;
  if (!p) return S_OK;
  if (auto d = DeviceRegistry::Instance().Find(device_)) d->stopAudio();
  p->closeSound();
  SoundState = 0;
  onPropertyChanged();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::StartTalk(int32_t* result) {
  *result = 0;
  // Already talking counts as success.
  if (talk_) return S_OK;
  void* capture = nullptr;
  try {
    // A Create that throws counts as no capture.
    capture = TalkRegistry::Instance().Create();
  } catch (...) {
  }
  if (!capture) {
    *result = -1;
    return S_OK;
  }
  if (!TalkRegistry::Instance().StartDualTalk(capture, &CZelvioCtrl::onTalkData, this)) {
    TalkRegistry::Instance().Destroy(capture);
    *result = -1;  // no microphone: no talk
    return S_OK;
  }
  talk_ = capture;
  TalkState = 1;
  onPropertyChanged();
  return S_OK;
}

HRESULT CZelvioCtrl::StopTalk(int32_t* result) {
  *result = -1;
  if (!talk_) return S_OK;
  DestroyTalk();
  TalkState = 0;
  onPropertyChanged();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::StartRecord(int32_t* result) {
  const std::string folder = ReadSetPath();
  *result = -1;
  if (folder.empty()) return S_OK;
  // A folder or device name longer than its field is refused rather than cut.
  if (folder.size() > kRecordTextBytes || deviceName_.size() > kRecordTextBytes) return S_OK;
  RecordParam record{};
  PutField(record.path, folder);
  PutField(record.name, deviceName_);
  // The limits come from the properties, as SetRecordProperty clamped them or OnCreate read them.
  record.fileLen = RecFileLen;
  record.timeLen = RecTimeLen;
  record.reservedSpace = ReservedSpace;
  record.cover = RecCover;
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  if (!p || !p->startlocalrecord(record)) return S_OK;
  RecordState = 1;
  onPropertyChanged();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::StopRecord(int32_t* result) {
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  *result = -1;
  if (!p) return S_OK;
  p->stoplocalrecord();
  RecordState = 0;
  onPropertyChanged();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::SetPath() {
  FolderChooser chooser;
  {
    platform::os::MutexLock lock(g_settings_mutex);
    // Copied under the lock and run without it, so a chooser left open does not hold up
    // SetScreenSize or other controls.
    chooser = g_folder_chooser;
  }
  std::optional<std::string> folder =
      chooser ? chooser("Selection") : DesktopFolderChooser("Selection");
  // A cancel or an empty choice leaves the folder as it was.
  if (!folder || folder->empty()) return S_OK;
  RecFilePath = platform::com::Utf8ToUtf16(*folder);
  onPropertyChanged();
  // Also stored in the ini file, where CapturePic and StartRecord read it.
  WriteIni("SETPATH", *folder);
  return S_OK;
}

HRESULT CZelvioCtrl::OnSearchCameras() {
  {
    platform::os::MutexLock lock(repliesMutex_);
    // Forgetting earlier replies lets cameras found before be reported again; replies already
    // posted stay pending.
    seenReplies_.clear();
  }
  broadcast_search::Search(&CZelvioCtrl::onSearchReply, this);
  return S_OK;
}

HRESULT CZelvioCtrl::SetFlip(int32_t type, int32_t* result) {
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer()) p->setRenderEffect(type);
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::SetOsd(std::u16string_view osd, int32_t* result) {
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer()) {
    // Unlike the device fields, the text is cut to 127 bytes rather than refused; the second item
    // carries no text.
    const std::string text = CutUtf8(platform::com::Utf16ToUtf8(osd), kOsdTextBytes);
    const OsdItem items[2] = {MakeOsd(kOsdFace, 0, text, 5, 5, 325, 35, 0, 10),
                              MakeOsd("", 0, "", 5, 25, 325, 55, 1, 13)};
    p->setOsdString(0, &items[0]);
    p->setOsdString(1, &items[1]);
  }
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::RemoveOsd(int32_t* result) {
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer()) {
    p->removeOsdstring(0);
    p->removeOsdstring(1);
  }
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::UpdataSize() {
  // Only posts; the resize runs later in WindowProc, on the thread that calls DispatchDue.
  queue_.Post(kMsgSize, 0, 0);
  return S_OK;
}

HRESULT CZelvioCtrl::SetRecordProperty(int32_t fileLen, int32_t timeLen, int32_t reserved,
                                       int32_t cover) {
  // Each value has a floor: fileLen 50 becomes 100, timeLen 3 becomes 5, reserved 0 becomes 200;
  // cover is taken as given.
  RecFileLen = fileLen > 100 ? fileLen : 100;
  WriteIni("FILELEN", std::to_string(RecFileLen));
  RecTimeLen = timeLen > 5 ? timeLen : 5;
  WriteIni("TIMELEN", std::to_string(RecTimeLen));
  ReservedSpace = reserved > 200 ? reserved : 200;
  WriteIni("RESERVEDSPACE", std::to_string(ReservedSpace));
  RecCover = cover;
  WriteIni("COVER", std::to_string(RecCover));
  onPropertyChanged();
  return S_OK;
}

HRESULT CZelvioCtrl::SdRecordFilePlay(std::u16string_view user, std::u16string_view pwd,
                                      std::u16string_view ServerIp, int32_t ServerPort,
                                      std::u16string_view FileName, int32_t streamid,
                                      int32_t* result) {
  *result = -1;
  // Refused while any device runs, live or SD playback.
  if (device_) return S_OK;
  const std::string file = platform::com::Utf16ToUtf8(FileName);
  // The file name must be 1 to 511 bytes; the login texts up to 63 each, as in PlayVideo.
  if (file.empty() || file.size() > kFileNameBytes) return S_OK;
  for (std::u16string_view text : {user, pwd, ServerIp})
    if (platform::com::Utf16ToUtf8(text).size() > kDeviceTextBytes) return S_OK;
  MakePlayer(streamid);
  // The byte count restarts for each file; onRecordData adds to it.
  sdBytes_ = 0;
  device_ = MakeDevice(user, pwd, ServerIp, ServerPort);
  if (auto d = DeviceRegistry::Instance().Find(device_)) {
    d->set_event_callback(&CZelvioCtrl::onDeviceEvent, this);
    d->record_file_start(file.c_str(), &CZelvioCtrl::onRecordData, this);
  }
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::SdRecordFileStop(int32_t* result) {
  DestroyDevice(true);
  DestroyPlayer();
  *result = 0;
  return S_OK;
}

HRESULT CZelvioCtrl::SdRecordFileSetPos(int32_t pos, int32_t* result) {
  if (device_) {
    // The progress count carries on from the new position.
    sdBytes_ = pos;
    if (auto d = DeviceRegistry::Instance().Find(device_)) d->record_file_set_pos(pos);
  }
  *result = 0;
  return S_OK;
}

// ---- Callbacks from the device's, searcher's and microphone's threads ----

int CZelvioCtrl::onFrame(const uint8_t* packet, int length, void* control) {
  auto* self = static_cast<CZelvioCtrl*>(control);
  std::shared_ptr<CNetStreamPlay> p = self->FindPlayer();
  // Frames arriving with no player are dropped and 0 is returned.
  return p ? p->inputNetFrame(packet, length) : 0;
}

int CZelvioCtrl::onRecordData(const uint8_t* packet, int length, void* control) {
  auto* self = static_cast<CZelvioCtrl*>(control);
  const int fed = onFrame(packet, length, control);
  // Added before posting, so the message's handler reads a count that includes this packet.
  self->sdBytes_ += length;
  self->queue_.Post(kMsgRecordData, reinterpret_cast<uintptr_t>(self), 0);
  return fed;
}

uint32_t CZelvioCtrl::MessageForDeviceEvent(int code) {
  // Only the low 16 bits choose the event; 0 means onDeviceEvent posts nothing.
  switch (code & 0xFFFF) {
    case kEventSilence:
      return kMsgStreamOpened;
    case kEventAuthRefused:
      return kMsgAuthRefused;
    case kEventMaxConnections:
      return kMsgMaxConnections;
    case kEventRequestError:
      return kMsgRequestError;
    case kEventVideoLoss:
      return kMsgVideoLoss;
    case kEventReopened:
      return kMsgReopened;
    case kEventMotionAlarmBegin:
      return kMsgMotionOn;
    case kEventGpioAlarmBegin:
      return kMsgGpioOn;
    case kEventMotionAlarmEnd:
      return kMsgMotionOff;
    case kEventGpioAlarmEnd:
      return kMsgGpioOff;
    default:
      return 0;  // 101 (the reopen failed) and unknown codes
  }
}

void CZelvioCtrl::onDeviceEvent(int code, void* control) {
  auto* self = static_cast<CZelvioCtrl*>(control);
  if (const uint32_t message = MessageForDeviceEvent(code))
    self->queue_.Post(message, reinterpret_cast<uintptr_t>(self), 0);
}

void CZelvioCtrl::onSearchReply(SearchReply* reply, void* control) {
  auto* self = static_cast<CZelvioCtrl*>(control);
  // The reply is copied so the queued message does not depend on the searcher's buffer.
  auto copy = std::make_shared<Reply>();
  memcpy(copy->data(), reply, copy->size());
  const std::string address = DeviceInfoText(reply->ip);
  platform::os::MutexLock lock(self->repliesMutex_);
  // A reply whose address was already seen since the last search is dropped.
  for (const auto& seen : self->seenReplies_) {
    if (DeviceInfoText(reinterpret_cast<const SearchReply*>(seen->data())->ip) == address) return;
  }
  self->seenReplies_.push_back(copy);
  // Only an id goes through the queue; WindowProc takes the copy out of pendingReplies_ by it. If
  // Post fails the copy is removed, though its address stays seen.
  const uintptr_t id = self->nextReplyId_++;
  self->pendingReplies_[id] = copy;
  if (!self->queue_.Post(kMsgSearchReply, id, 0)) self->pendingReplies_.erase(id);
}

int CZelvioCtrl::onTalkData(const uint8_t* block, int length, void* control) {
  auto* self = static_cast<CZelvioCtrl*>(control);
  if (auto d = DeviceRegistry::Instance().Find(self->device_.load()))
    d->sendTalkData(block, length);
  // Always 1, whether or not a device took the data.
  return 1;
}

// ---- The window: messages, timers, painting ----

void CZelvioCtrl::SetAlarmText(int slot) {
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  if (!p) return;
  // Slot 2 holds the motion alarm's text and slot 3 the GPIO alarm's, side by side with red set to
  // 255.
  const OsdItem item = slot == 2 ? MakeOsd(kOsdFace, 255, "[Motion Alarm]", 5, 45, 165, 75, 0, 11)
                                 : MakeOsd(kOsdFace, 255, "[GPIO Alarm]", 165, 45, 325, 75, 0, 12);
  p->setOsdString(slot, &item);
  const uint32_t timer = slot == 2 ? kTimerMotion : kTimerGpio;
  // Restarting the timer keeps the text up for a full kAlarmTimeoutMs after the latest alarm.
  queue_.KillTimer(timer);
  queue_.SetTimer(timer, kAlarmTimeoutMs);
}

void CZelvioCtrl::RemoveAlarmText(int slot) {
  if (std::shared_ptr<CNetStreamPlay> p = FindPlayer()) p->removeOsdstring(slot);
}

void CZelvioCtrl::WindowProc(const platform::com::MessageQueue::Message& m) {
  static const char* const kStatusTexts[] = {"User or pwd is incorrect", "Maximum of connections",
                                             "Request type error", "Video Loss!"};
  switch (m.id) {
    case kMsgSearchReply: {
      std::shared_ptr<Reply> copy;
      {
        platform::os::MutexLock lock(repliesMutex_);
        // A missing id was already taken by an earlier message or cleared by the destructor;
        // nothing is fired.
        auto it = pendingReplies_.find(m.wparam);
        if (it == pendingReplies_.end()) return;
        copy = std::move(it->second);
        pendingReplies_.erase(it);
      }
      const auto* r = reinterpret_cast<const SearchReply*>(copy->data());
      const std::u16string name = platform::com::Utf8ToUtf16(DeviceInfoText(r->name));
      const std::u16string address = platform::com::Utf8ToUtf16(DeviceInfoText(r->ip));
      // The port is two bytes of the copied reply, low byte first: 0x90 then 0x1F give 8080. The
      // same value goes out as port, command port and data port.
      const int32_t port = copy->at(86) | copy->at(87) << 8;
      FireOnCameraSearched(0, name, address, port, port, port, 1);
      return;
    }
    case kMsgStreamOpened:
      FireMessageNotify(2, 0);
      return;
    case kMsgAuthRefused:
    case kMsgMaxConnections:
    case kMsgRequestError:
    case kMsgVideoLoss:
      // errorShown_ keeps paintView on the status text instead of pictures until PlayVideo or
      // OnCreate clears it.
      errorShown_ = true;
      if (view_) {
        // Indexing by m.id - kMsgAuthRefused needs these four messages to have consecutive values
        // in the order of kStatusTexts.
        view_->setStatusText(kStatusTexts[m.id - kMsgAuthRefused]);
        view_->paintStatus();
      }
      return;
    case kMsgMotionOn:
      FireMessageNotify(3, 0);
      SetAlarmText(2);
      return;
    case kMsgGpioOn:
      FireMessageNotify(4, 0);
      SetAlarmText(3);
      return;
    case kMsgMotionOff:
      FireMessageNotify(5, 0);
      queue_.KillTimer(kTimerMotion);
      RemoveAlarmText(2);
      return;
    case kMsgGpioOff:
      FireMessageNotify(6, 0);
      queue_.KillTimer(kTimerGpio);
      RemoveAlarmText(3);
      return;
    case kMsgRecordData:
      // sdBytes_ is read when the message runs, not when it was posted.
      FireMessageNotify(10, sdBytes_.load());
      return;
    case kMsgSize:
      OnSize();
      return;
    default:
      return;
  }
}

void CZelvioCtrl::OnTimer(uint32_t timer_id) {
  // While a display window is open, this timer pumps its events.
  if (timer_id == kTimerShow) {
    if (!view_) return;
    // The user closed the full-screen window: the view returns to its place.
    if (view_->HandleWindowEvents() && view_->style() == CVideoViewDlg::Style::kPopup) ShowNormal();
    view_->Show();
    return;
  }
  if (timer_id != kTimerMotion && timer_id != kTimerGpio) return;
  // Alarm timers fire once; an alarm left to expire gets the same notify code and text removal as
  // an explicit end, unless the player is gone.
  queue_.KillTimer(timer_id);
  if (!FindPlayer()) return;
  const bool motion = timer_id == kTimerMotion;
  FireMessageNotify(motion ? 5 : 6, 0);
  RemoveAlarmText(motion ? 2 : 3);
}

void CZelvioCtrl::paintView() {
  if (!view_) return;
  std::shared_ptr<CNetStreamPlay> p = FindPlayer();
  // Shows the last picture while a player has one and no error is shown; otherwise the status
  // text.
  if (p && !errorShown_ && p->refreshLastPicture()) return;
  view_->paintStatus();
}

void CZelvioCtrl::OnSize() {
  // Only the child view follows the host's rectangle; the full-screen popup keeps the whole
  // screen.
  if (view_ && view_->style() == CVideoViewDlg::Style::kChild)
    view_->OnSize({rect_.left, rect_.top, rect_.right, rect_.bottom});
}

void CZelvioCtrl::OnCreate() {
  const platform::media::Rect where{rect_.left, rect_.top, rect_.right, rect_.bottom};
  // A view made by an earlier activation stays (a player may still draw into it).
  if (view_) {
    view_->OnSize(where);
  } else {
    view_ = std::make_unique<CVideoViewDlg>(this, where);
    view_->setReady();
  }
  // The show timer runs only while a display window is open; Deactivate kills it.
  if (view_->OpenDisplayWindow(parent_window_)) queue_.SetTimer(kTimerShow, kShowPeriodMs);
  view_->OnPaint();
  errorShown_ = false;
  iniPath_ = IniPath();
  VideoState = SoundState = RecordState = TalkState = 0;
  platform::os::IniFile ini(iniPath_);
  std::string folder = ini.ReadString(kIniSection, "SETPATH", "");
  // A first run stores the home folder as SETPATH, so snapshots and recordings have a folder.
  if (folder.empty()) {
    folder = HomeFolder();
    ini.WriteString(kIniSection, "SETPATH", folder);
    ini.UpdateFile();
  }
  RecFilePath = platform::com::Utf8ToUtf16(folder);
  // Read as stored, without the floors SetRecordProperty applies.
  RecFileLen = ini.ReadInteger(kIniSection, "FILELEN", 100);
  RecTimeLen = ini.ReadInteger(kIniSection, "TIMELEN", 5);
  ReservedSpace = ini.ReadInteger(kIniSection, "RESERVEDSPACE", 200);
  RecCover = ini.ReadInteger(kIniSection, "COVER", 0);
}

// Only marks the control modified; Save clears the mark.
void CZelvioCtrl::onPropertyChanged() { modified_ = true; }

// ---- Events ----

void CZelvioCtrl::FireMessageNotify(int32_t lType, int32_t lParame) {
  // Int32 VARIANTs hold no memory, so these need no clearing.
  std::vector<VARIANT> args{MakeI4(lType), MakeI4(lParame)};
  events_.Fire(eventidMessageNotify, args);
}

void CZelvioCtrl::FireOnCameraSearched(int32_t iStatus, std::u16string_view pszDevName,
                                       std::u16string_view pszIpAddr, int32_t iPort,
                                       int32_t iCmdPort, int32_t iDataPort, int32_t iIsSameSubNet) {
  std::vector<VARIANT> args{MakeI4(iStatus),
                            platform::com::MakeBstr(pszDevName),
                            platform::com::MakeBstr(pszIpAddr),
                            MakeI4(iPort),
                            MakeI4(iCmdPort),
                            MakeI4(iDataPort),
                            MakeI4(iIsSameSubNet)};
  events_.Fire(eventidOnCameraSearched, args);
  // The BSTRs made for the event are freed once Fire returns.
  for (VARIANT& v : args) VariantClear(&v);
}

// ---- IConnectionPointContainer ----

HRESULT CZelvioCtrl::EnumConnectionPoints(IEnumConnectionPoints** enumerator) {
  return platform::com::NewConnectionPointEnumerator({&events_}, enumerator);
}

HRESULT CZelvioCtrl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!(riid == DIID__DZelvioEvents)) return CONNECT_E_NOCONNECTION;
  *point = &events_;
  // The connection point is a member, so it is handed out with its own AddRef.
  events_.AddRef();
  return S_OK;
}

// ---- IControlInfo ----

HRESULT CZelvioCtrl::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_Zelvio;
  return S_OK;
}

HRESULT CZelvioCtrl::GetTypeLibAttr(GUID* libid, WORD* major, WORD* minor) {
  if (!libid || !major || !minor) return E_POINTER;
  *libid = LIBID_ZelvioLib;
  *major = kLibMajor;
  *minor = kLibMinor;
  return S_OK;
}

HRESULT CZelvioCtrl::GetUserType(BSTR* name) {
  if (!name) return E_POINTER;
  return Guarded([&] {
    *name = Bstr::FromUtf8(kControlTypeName).Detach();
    return S_OK;
  });
}

HRESULT CZelvioCtrl::GetMiscStatus(DWORD* status) {
  if (!status) return E_POINTER;
  *status = kMiscStatus;
  return S_OK;
}

HRESULT CZelvioCtrl::GetPages(CAUUID* pages) {
  if (!pages) return E_POINTER;
  // cElems is zeroed first so an allocation failure leaves an empty list.
  pages->cElems = 0;
  // Room for exactly one page, allocated with malloc.
  pages->pElems = static_cast<GUID*>(malloc(sizeof(GUID)));
  if (!pages->pElems) return E_OUTOFMEMORY;
  pages->pElems[0] = CLSID_ZelvioPropPage;
  pages->cElems = 1;
  return S_OK;
}

HRESULT CZelvioCtrl::GetEventTypeInfo(LCID lcid, ITypeInfo** info) {
  return LoadRegisteredTypeInfo(k_DZelvioEvents, lcid, info);
}

// ---- IHostWindow: the window's life as the host drives it. ----

HRESULT CZelvioCtrl::Activate(uint64_t parent, const RECT* where) {
  if (!where) return E_POINTER;
  // A second Activate without a Deactivate in between is refused.
  if (active_) return E_UNEXPECTED;
  parent_window_ = parent;
  // rect_ is also where OnSize and ShowNormal place the child view.
  rect_ = *where;
  active_ = true;
  return Guarded([&] {
    OnCreate();
    return S_OK;
  });
}

HRESULT CZelvioCtrl::Move(const RECT* where) {
  if (!where) return E_POINTER;
  if (!active_) return E_UNEXPECTED;
  rect_ = *where;
  OnSize();
  return S_OK;
}

HRESULT CZelvioCtrl::Mouse(UINT kind, LONG, LONG) {
  if (!active_) return E_UNEXPECTED;
  // Held as in Invoke while the view handles the click.
  platform::com::ComPtr<IDispatch> keep(static_cast<IDispatch*>(this));
  if (!view_) return S_OK;
  if (kind == ZV_MOUSE_LEFT_DOWN || kind == ZV_MOUSE_RIGHT_DOWN)
    view_->OnButtonDown();
  else if (kind == ZV_MOUSE_LEFT_DOUBLE)
    view_->OnLButtonDblClk();
  return S_OK;
}

HRESULT CZelvioCtrl::KeyDown(UINT key_sym) {
  if (!active_) return E_UNEXPECTED;
  // Enter and Escape would close a dialog; the view swallows them. Other keys do nothing here.
  return CVideoViewDlg::PreTranslateKey(key_sym) ? S_OK : S_FALSE;
}

HRESULT CZelvioCtrl::Repaint() {
  if (!active_) return E_UNEXPECTED;
  if (view_) view_->OnPaint();
  return S_OK;
}

HRESULT CZelvioCtrl::Deactivate() {
  // Deactivating an inactive control returns S_FALSE and changes nothing.
  if (!active_) return S_FALSE;
  active_ = false;
  parent_window_ = 0;
  // The window goes; the view stays in memory, since a player may still draw into it.
  queue_.KillTimer(kTimerShow);
  if (view_) view_->CloseDisplayWindow();
  return S_OK;
}

// ---- IMessageLoop ----

HRESULT CZelvioCtrl::GetDescriptor(int* fd) {
  if (!fd) return E_POINTER;
  *fd = queue_.fd();
  // The descriptor belongs to queue_; DispatchDue runs what is due on it. A negative one means
  // there is none.
  return *fd >= 0 ? S_OK : E_FAIL;
}

HRESULT CZelvioCtrl::DispatchDue() {
  platform::com::ComPtr<IDispatch> keep(static_cast<IDispatch*>(this));
  return Guarded([&] {
    int handled =
        queue_.DispatchDue([this](const platform::com::MessageQueue::Message& m) { WindowProc(m); },
                           [this](uint32_t id) { OnTimer(id); });
    // S_FALSE when nothing was due.
    return handled ? S_OK : S_FALSE;
  });
}

// ---- IPersistState ----

HRESULT CZelvioCtrl::InitNew() {
  loaded_major_ = kLibMajor;
  loaded_minor_ = kLibMinor;
  return S_OK;
}

HRESULT CZelvioCtrl::Load(const uint8_t* data, ULONG size) {
  // Null data is accepted only with size 0, which then fails the size check.
  if (!data && size) return E_POINTER;
  if (size < kStateSize) return E_FAIL;
  // Low byte first, minor word before major: bytes 03 00 01 00 load minor 3 and major 1. Bytes
  // past the fourth are ignored.
  loaded_minor_ = static_cast<WORD>(data[0] | data[1] << 8);
  loaded_major_ = static_cast<WORD>(data[2] | data[3] << 8);
  return S_OK;
}

HRESULT CZelvioCtrl::Save(uint8_t* buffer, ULONG capacity, ULONG* written) {
  if (!written) return E_POINTER;
  *written = kStateSize;
  // The needed size is reported even when the buffer is refused, so a caller can retry with enough
  // room.
  if (!buffer || capacity < kStateSize) return E_INVALIDARG;
  // Always the current version, whatever was loaded.
  const uint8_t state[kStateSize] = {kLibMinor & 0xFF, kLibMinor >> 8, kLibMajor & 0xFF,
                                     kLibMajor >> 8};
  memcpy(buffer, state, kStateSize);
  // Saving clears the modified mark set by onPropertyChanged.
  modified_ = false;
  return S_OK;
}

}  // namespace zelvio
