// zelvio_ctrl.h
//
// CZelvioCtrl, the control object that hosts embed: its dispatch interface _DZelvio, its event
// source _DZelvioEvents, what it tells hosts about itself, its window inside the host and its
// message queue. The nine properties are plain values; the methods play one camera's stream
// (or a file of its SD card) into the view through one device client and one stream player,
// switch sound, talk and recording, take snapshots, put texts over the picture and search for
// cameras. Dispatch converts and checks the arguments before a member runs.
//
// Recording settings live in Zelvio.ini in the user's configuration folder (zelvio/ under
// $XDG_CONFIG_HOME or ~/.config), wherever ZELVIO_REGISTRY puts the registry file; each read
// and write opens the file afresh, so two controls never undo each other's writes.
//
// Every call, event, message and timer comes on the thread that created the control. The
// device's, searcher's and microphone's callbacks (the static on... members) run on their
// own threads: they feed the player or the device, or post to the message queue, and touch
// nothing else. Events are fired with no lock held, so a handler may call any method.
#pragma once

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/com/com.h"
#include "platform/com/connection_point.h"
#include "platform/com/message_queue.h"
#include "platform/os/clock.h"
#include "platform/os/mutex.h"
#include "player/api/zelvio.h"
#include "player/control/video_view_dlg.h"
#include "player/media/net_stream_play.h"
#include "player/media/wave_in.h"  // TalkCallback

namespace zelvio {

class CZelvioCtrl final : public IDispatch,
                          public IConnectionPointContainer,
                          public IControlInfo,
                          public IHostWindow,
                          public IMessageLoop,
                          public IPersistState,
                          public platform::com::RefCounted {
 public:
  // The control counts in the module's objects while it lives.
  explicit CZelvioCtrl(platform::os::Clock& clock = platform::os::SystemClock());
  ~CZelvioCtrl() override;

  // IUnknown
  HRESULT QueryInterface(REFIID riid, void** object) override;
  ULONG AddRef() override { return AddRefImpl(); }
  ULONG Release() override { return ReleaseImpl(); }

  // IDispatch (the interface's IID argument must be IID_NULL)
  HRESULT GetTypeInfoCount(UINT* count) override;
  HRESULT GetTypeInfo(UINT index, LCID lcid, ITypeInfo** info) override;
  HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID lcid, DISPID* ids) override;
  HRESULT Invoke(DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* arg_err) override;

  // IConnectionPointContainer
  // The one point: the event interface's.
  HRESULT EnumConnectionPoints(IEnumConnectionPoints** enumerator) override;
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** point) override;

  // IControlInfo
  HRESULT GetClassID(CLSID* clsid) override;
  HRESULT GetTypeLibAttr(GUID* libid, WORD* major, WORD* minor) override;
  HRESULT GetUserType(BSTR* name) override;
  HRESULT GetMiscStatus(DWORD* status) override;
  HRESULT GetPages(CAUUID* pages) override;
  HRESULT GetEventTypeInfo(LCID lcid, ITypeInfo** info) override;

  // IHostWindow
  HRESULT Activate(uint64_t parent, const RECT* where) override;
  HRESULT Move(const RECT* where) override;
  HRESULT Mouse(UINT kind, LONG x, LONG y) override;
  HRESULT KeyDown(UINT key_sym) override;
  HRESULT Repaint() override;
  HRESULT Deactivate() override;

  // IMessageLoop
  HRESULT GetDescriptor(int* fd) override;
  HRESULT DispatchDue() override;

  // IPersistState: the version pair 1.0 is all the control keeps.
  HRESULT InitNew() override;
  HRESULT Load(const uint8_t* data, ULONG size) override;
  HRESULT Save(uint8_t* buffer, ULONG capacity, ULONG* written) override;

  // _DZelvio methods. Each returns its call's result code and, where the method has one,
  // writes the method's own result.
  HRESULT PlayVideo(std::u16string_view user, std::u16string_view pwd, std::u16string_view ip,
                    int32_t port, int32_t streamid, int32_t audioid, int32_t* result);
  HRESULT StopVideo(int32_t* result);
  HRESULT SetFocus(int32_t bFocus, int32_t* result);
  HRESULT ShowMax();
  HRESULT ShowNormal();
  HRESULT CapturePic(int32_t* result);
  HRESULT OpenSound(int32_t* result);
  HRESULT CloseSound(int32_t* result);
  HRESULT StartTalk(int32_t* result);
  HRESULT StopTalk(int32_t* result);
  HRESULT StartRecord(int32_t* result);
  HRESULT StopRecord(int32_t* result);
  HRESULT SetPath();
  HRESULT OnSearchCameras();
  HRESULT SetFlip(int32_t type, int32_t* result);
  HRESULT SetOsd(std::u16string_view osd, int32_t* result);
  HRESULT RemoveOsd(int32_t* result);
  HRESULT UpdataSize();
  HRESULT SetRecordProperty(int32_t fileLen, int32_t timeLen, int32_t reserved, int32_t cover);
  HRESULT SdRecordFilePlay(std::u16string_view user, std::u16string_view pwd,
                           std::u16string_view ServerIp, int32_t ServerPort,
                           std::u16string_view FileName, int32_t streamid, int32_t* result);
  HRESULT SdRecordFileStop(int32_t* result);
  HRESULT SdRecordFileSetPos(int32_t pos, int32_t* result);

  // The events of _DZelvioEvents, fired to every advised sink.
  void FireMessageNotify(int32_t lType, int32_t lParame);
  void FireOnCameraSearched(int32_t iStatus, std::u16string_view pszDevName,
                            std::u16string_view pszIpAddr, int32_t iPort, int32_t iCmdPort,
                            int32_t iDataPort, int32_t iIsSameSubNet);

  // The shared handler of every property write by a host: marks the control modified.
  void onPropertyChanged();
  bool IsModified() const { return modified_; }

  // The callbacks handed to the device, the searcher and the microphone; `control` is the
  // control that handed them out.
  static int onFrame(const uint8_t* packet, int length, void* control);
  static int onRecordData(const uint8_t* packet, int length, void* control);
  static void onDeviceEvent(int code, void* control);
  static void onSearchReply(SearchReply* reply, void* control);
  static int onTalkData(const uint8_t* block, int length, void* control);

  // Paints the view's picture area: the player's last picture, else the status.
  void paintView();

  // The private messages and timers of the control's window.
  enum : uint32_t {
    kMsgSearchReply = 1124,
    kMsgStreamOpened = 1125,
    kMsgAuthRefused = 1126,
    kMsgMaxConnections = 1127,
    kMsgRequestError = 1128,
    kMsgVideoLoss = 1129,
    kMsgReopened = 1130,
    kMsgMotionOn = 1131,
    kMsgGpioOn = 1132,
    kMsgMotionOff = 1133,
    kMsgGpioOff = 1134,
    kMsgRecordData = 1734,
    kMsgSize = 5,  // resized; the view is fitted to the control again
  };
  enum : uint32_t { kTimerMotion = 1023, kTimerGpio = 1024, kTimerShow = 1 };
  // How often the view's picture is put on its display window.
  static constexpr int64_t kShowPeriodMs = 40;
  static constexpr int64_t kAlarmTimeoutMs = 30000;
  // The message that a device event posts, or 0 for none (the code's low 16 bits count).
  static uint32_t MessageForDeviceEvent(int code);

  // The folder chooser: a chosen folder, or nothing when cancelled or none can be shown. The
  // default asks the desktop's chooser program; tests put their own.
  using FolderChooser = std::function<std::optional<std::string>(const std::string& title)>;
  static void SetFolderChooserForTesting(FolderChooser chooser);
  // Zelvio.ini's path: zelvio/ in the user's configuration folder, made when missing.
  static std::string IniPath();

  CVideoViewDlg* view() { return view_.get(); }
  CNetStreamPlay* player() const;
  void* device() const { return device_.load(); }
  void* talk() const { return talk_; }
  const std::string& deviceName() const { return deviceName_; }
  bool errorShown() const { return errorShown_; }
  int32_t sdBytes() const { return sdBytes_.load(); }
  int32_t streamType() const { return streamType_; }
  int32_t audioId() const { return audioId_; }
  // The size of the screen a maximised view fills when its window's display cannot tell
  // (default 1920 × 1080).
  static void SetScreenSize(int width, int height);

  platform::com::MessageQueue& queue() { return queue_; }
  bool IsActive() const { return active_; }
  const RECT& WindowRect() const { return rect_; }

 private:
  HRESULT InvokeMember(const platform::com::MemberInfo& member, INVOKEKIND kind, VARIANT* args,
                       VARIANT* result);
  // The control's window procedure and timer handler, on the control's thread.
  void WindowProc(const platform::com::MessageQueue::Message& message);
  void OnTimer(uint32_t timer_id);
  // Window creation and destruction (activation and deactivation).
  void OnCreate();
  void OnSize();
  void SetAlarmText(int slot);
  void RemoveAlarmText(int slot);
  // The player while registered, held for the caller.
  std::shared_ptr<CNetStreamPlay> FindPlayer() const;
  void MakePlayer(int32_t streamid);
  // The player's and the capture's destroy steps: unregistered and stopped.
  void DestroyPlayer();
  void DestroyTalk();
  void DestroyDevice(bool record_file);
  void* MakeDevice(std::u16string_view user, std::u16string_view pwd, std::u16string_view ip,
                   int32_t port);
  std::string ReadSetPath() const;
  void WriteIni(const char* key, const std::string& value) const;

  // The control's own state.
  std::unique_ptr<CVideoViewDlg> view_;
  std::string iniPath_;
  std::string deviceName_;
  bool errorShown_ = false;
  std::atomic<void*> player_{nullptr};  // a PlayerRegistry handle
  std::atomic<void*> device_{nullptr};  // a DeviceRegistry handle
  void* talk_ = nullptr;                // a TalkRegistry handle
  std::atomic<int32_t> sdBytes_{0};
  int32_t streamType_ = 0;
  int32_t audioId_ = 0;
  // Search replies reported in this search, by address, and the copies that queued 1124
  // messages carry (each message owns its copy until it is handled).
  using Reply = std::array<uint8_t, 320>;
  platform::os::Mutex repliesMutex_;
  std::vector<std::shared_ptr<Reply>> seenReplies_ GUARDED_BY(repliesMutex_);
  std::map<uintptr_t, std::shared_ptr<Reply>> pendingReplies_ GUARDED_BY(repliesMutex_);
  uintptr_t nextReplyId_ GUARDED_BY(repliesMutex_) = 1;
  platform::os::Clock& clock_;

  platform::com::ConnectionPoint events_;
  platform::com::MessageQueue queue_;
  bool modified_ = false;
  bool active_ = false;
  uint64_t parent_window_ = 0;
  RECT rect_{};
  WORD loaded_major_ = 1;
  WORD loaded_minor_ = 0;

 public:
  // The dispatch properties: plain values that hosts read and write.
  int32_t SoundState = 0;
  int32_t TalkState = 0;
  int32_t RecordState = 0;
  int32_t VideoState = 0;
  std::u16string RecFilePath;
  int32_t RecFileLen = 0;
  int32_t RecTimeLen = 0;
  int32_t ReservedSpace = 0;
  int32_t RecCover = 0;
};

// The type information of one of the library's dispinterfaces, as a host gets it: from the
// type library registered in the registry file (TYPE_E_LIBNOTREGISTERED when it is not).
HRESULT LoadRegisteredTypeInfo(const platform::com::InterfaceInfo& info, LCID lcid,
                               ITypeInfo** out);

}  // namespace zelvio
