// zelvio_ctrl.h
//
// CZelvioCtrl, the control object that hosts embed: its dispatch interface _DZelvio, its event
// source _DZelvioEvents, what it tells hosts about itself, its window inside the host and its
// message queue. This is the object's shell: the nine properties are plain values, and each
// method has its own member below, ready for the control's behaviour (until then they answer
// E_NOTIMPL). Dispatch converts and checks the arguments before a member runs.
//
// Every call, event, message and timer comes on the thread that created the control; only
// the message queue's Post may be called from other threads.
#pragma once

#include <memory>
#include <string>

#include "platform/com/com.h"
#include "platform/com/connection_point.h"
#include "platform/com/message_queue.h"
#include "platform/os/clock.h"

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
  HRESULT EnumConnectionPoints(void** enumerator) override;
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
  HRESULT Expose() override;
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

  platform::com::MessageQueue& queue() { return queue_; }
  bool IsActive() const { return active_; }
  const RECT& WindowRect() const { return rect_; }

 private:
  HRESULT InvokeMember(const platform::com::MemberInfo& member, INVOKEKIND kind, VARIANT* args,
                       VARIANT* result);
  // The control's window procedure and timer handler, on the control's thread.
  void WindowProc(const platform::com::MessageQueue::Message& message);
  void OnTimer(uint32_t timer_id);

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
