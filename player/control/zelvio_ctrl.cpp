#include "player/control/zelvio_ctrl.h"

#include <stdlib.h>
#include <string.h>

#include "platform/com/dispatch_table.h"
#include "platform/com/registration.h"
#include "platform/com/registry_file.h"
#include "player/control/zelvio_app.h"
#include "player/control/zelvio_lib.h"

namespace zelvio {

using platform::com::Bstr;
using platform::com::Guarded;
using platform::com::MakeI4;
using platform::com::MemberInfo;

namespace {

// A BSTR argument as a view (a null BSTR is the empty text).
std::u16string_view Text(const VARIANT& v) {
  return {v.u.bstrVal ? v.u.bstrVal : u"", SysStringLen(v.u.bstrVal)};
}

// The persistent state: the version pair as one little-endian DWORD, minor in the low word.
constexpr ULONG kStateSize = 4;

}  // namespace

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
    : events_(static_cast<IDispatch*>(this), k_DZelvioEvents), queue_(clock) {
  ModuleObjects().Lock();
}

CZelvioCtrl::~CZelvioCtrl() {
  queue_.Close();
  events_.UnadviseAll();
  ModuleObjects().Unlock();
}

HRESULT CZelvioCtrl::QueryInterface(REFIID riid, void** object) {
  if (!object) return E_POINTER;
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
  if (index != 0) return DISP_E_BADINDEX;
  return LoadRegisteredTypeInfo(k_DZelvio, lcid, info);
}

HRESULT CZelvioCtrl::GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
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
  if (SUCCEEDED(hr)) *out = MakeI4(r);
  return hr;
}

// ---- _DZelvio methods: the control's behaviour comes here. ----

HRESULT CZelvioCtrl::PlayVideo(std::u16string_view, std::u16string_view, std::u16string_view,
                               int32_t, int32_t, int32_t, int32_t*) {
  return E_NOTIMPL;
}
HRESULT CZelvioCtrl::StopVideo(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SetFocus(int32_t, int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::ShowMax() { return E_NOTIMPL; }
HRESULT CZelvioCtrl::ShowNormal() { return E_NOTIMPL; }
HRESULT CZelvioCtrl::CapturePic(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::OpenSound(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::CloseSound(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::StartTalk(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::StopTalk(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::StartRecord(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::StopRecord(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SetPath() { return E_NOTIMPL; }
HRESULT CZelvioCtrl::OnSearchCameras() { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SetFlip(int32_t, int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SetOsd(std::u16string_view, int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::RemoveOsd(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::UpdataSize() { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SetRecordProperty(int32_t, int32_t, int32_t, int32_t) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SdRecordFilePlay(std::u16string_view, std::u16string_view, std::u16string_view,
                                      int32_t, std::u16string_view, int32_t, int32_t*) {
  return E_NOTIMPL;
}
HRESULT CZelvioCtrl::SdRecordFileStop(int32_t*) { return E_NOTIMPL; }
HRESULT CZelvioCtrl::SdRecordFileSetPos(int32_t, int32_t*) { return E_NOTIMPL; }

void CZelvioCtrl::onPropertyChanged() { modified_ = true; }

// ---- Events ----

void CZelvioCtrl::FireMessageNotify(int32_t lType, int32_t lParame) {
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
  for (VARIANT& v : args) VariantClear(&v);
}

// ---- IConnectionPointContainer ----

HRESULT CZelvioCtrl::EnumConnectionPoints(void** enumerator) {
  if (enumerator) *enumerator = nullptr;
  return E_NOTIMPL;
}

HRESULT CZelvioCtrl::FindConnectionPoint(REFIID riid, IConnectionPoint** point) {
  if (!point) return E_POINTER;
  *point = nullptr;
  if (!(riid == DIID__DZelvioEvents)) return CONNECT_E_NOCONNECTION;
  *point = &events_;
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
  pages->cElems = 0;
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
  if (active_) return E_UNEXPECTED;
  parent_window_ = parent;
  rect_ = *where;
  active_ = true;
  return S_OK;
}

HRESULT CZelvioCtrl::Move(const RECT* where) {
  if (!where) return E_POINTER;
  if (!active_) return E_UNEXPECTED;
  rect_ = *where;
  return S_OK;
}

HRESULT CZelvioCtrl::Mouse(UINT, LONG, LONG) { return active_ ? S_OK : E_UNEXPECTED; }

HRESULT CZelvioCtrl::KeyDown(UINT) { return active_ ? S_OK : E_UNEXPECTED; }

HRESULT CZelvioCtrl::Expose() { return active_ ? S_OK : E_UNEXPECTED; }

HRESULT CZelvioCtrl::Deactivate() {
  if (!active_) return S_FALSE;
  active_ = false;
  parent_window_ = 0;
  return S_OK;
}

// ---- IMessageLoop ----

HRESULT CZelvioCtrl::GetDescriptor(int* fd) {
  if (!fd) return E_POINTER;
  *fd = queue_.fd();
  return *fd >= 0 ? S_OK : E_FAIL;
}

HRESULT CZelvioCtrl::DispatchDue() {
  platform::com::ComPtr<IDispatch> keep(static_cast<IDispatch*>(this));
  return Guarded([&] {
    int handled =
        queue_.DispatchDue([this](const platform::com::MessageQueue::Message& m) { WindowProc(m); },
                           [this](uint32_t id) { OnTimer(id); });
    return handled ? S_OK : S_FALSE;
  });
}

void CZelvioCtrl::WindowProc(const platform::com::MessageQueue::Message&) {}

void CZelvioCtrl::OnTimer(uint32_t) {}

// ---- IPersistState ----

HRESULT CZelvioCtrl::InitNew() {
  loaded_major_ = kLibMajor;
  loaded_minor_ = kLibMinor;
  return S_OK;
}

HRESULT CZelvioCtrl::Load(const uint8_t* data, ULONG size) {
  if (!data && size) return E_POINTER;
  if (size < kStateSize) return E_FAIL;
  loaded_minor_ = static_cast<WORD>(data[0] | data[1] << 8);
  loaded_major_ = static_cast<WORD>(data[2] | data[3] << 8);
  return S_OK;
}

HRESULT CZelvioCtrl::Save(uint8_t* buffer, ULONG capacity, ULONG* written) {
  if (!written) return E_POINTER;
  *written = kStateSize;
  if (!buffer || capacity < kStateSize) return E_INVALIDARG;
  // Always the current version, whatever was loaded.
  const uint8_t state[kStateSize] = {kLibMinor & 0xFF, kLibMinor >> 8, kLibMajor & 0xFF,
                                     kLibMajor >> 8};
  memcpy(buffer, state, kStateSize);
  modified_ = false;
  return S_OK;
}

}  // namespace zelvio
