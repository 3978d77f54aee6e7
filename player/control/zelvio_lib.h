// zelvio_lib.h
//
// Who the control is to hosts and web pages: every GUID, name, number and text by which they
// know the module, and the type library ZelvioLib as metadata tables: the dispinterfaces
// _DZelvio (the control's methods and properties) and _DZelvioEvents (its events), and the
// coclass Zelvio. The tables drive dispatch, events, type information and registration.
//
// Constants only; thread-safe.
#pragma once

#include "platform/com/dispatch_table.h"

namespace zelvio {

extern const GUID LIBID_ZelvioLib;
extern const IID DIID__DZelvio;
extern const IID DIID__DZelvioEvents;
extern const CLSID CLSID_Zelvio;
extern const CLSID CLSID_ZelvioPropPage;
extern const CATID CATID_SafeForInitializing;
extern const CATID CATID_SafeForScripting;

inline constexpr WORD kLibMajor = 1;
inline constexpr WORD kLibMinor = 0;
inline constexpr LCID kLibLcid = 0x409;
inline constexpr char kControlProgId[] = "ZELVIO.ZelvioCtrl.1";
inline constexpr char kPropPageProgId[] = "ZELVIO.ZelvioPropPage.1";
// String resources 1, 2 and 200.
inline constexpr char kControlTypeName[] = "Zelvio Control";
inline constexpr char kPropPageTypeName[] = "Zelvio Property Page";
inline constexpr char kPropPageCaption[] = "常规";
inline constexpr int kToolboxBitmap = 1;
// Set client site first, activate when visible, inside-out, cannot link inside, recompose on
// resize.
inline constexpr DWORD kMiscStatus = 0x00020191;
inline constexpr char kSafeForInitializingText[] =
    "Controls safely initializable from persistent data!";
inline constexpr char kSafeForScriptingText[] = "Controls safely scriptable!";

// Dispatch IDs of _DZelvio.
enum ZelvioDispId : DISPID {
  dispidPlayVideo = 1,
  dispidStopVideo = 2,
  dispidSetFocus = 3,
  dispidShowMax = 4,
  dispidShowNormal = 5,
  dispidSoundState = 6,
  dispidTalkState = 7,
  dispidRecordState = 8,
  dispidCapturePic = 9,
  dispidOpenSound = 10,
  dispidCloseSound = 11,
  dispidStartTalk = 12,
  dispidStopTalk = 13,
  dispidStartRecord = 14,
  dispidStopRecord = 15,
  dispidSetPath = 16,
  dispidVideoState = 17,
  dispidRecFilePath = 18,
  dispidOnSearchCameras = 19,
  dispidSetFlip = 20,
  dispidSetOsd = 21,
  dispidRemoveOsd = 22,
  dispidUpdataSize = 23,
  dispidRecFileLen = 24,
  dispidRecTimeLen = 25,
  dispidReservedSpace = 26,
  dispidRecCover = 27,
  dispidSetRecordProperty = 28,
  dispidSdRecordFilePlay = 29,
  dispidSdRecordFileStop = 30,
  dispidSdRecordFileSetPos = 31,
};

// Dispatch IDs of _DZelvioEvents.
enum ZelvioEventDispId : DISPID {
  eventidMessageNotify = 1,
  eventidOnCameraSearched = 2,
};

extern const platform::com::InterfaceInfo k_DZelvio;
extern const platform::com::InterfaceInfo k_DZelvioEvents;
extern const platform::com::CoClassInfo kZelvioCoClass;
extern const platform::com::TypeLibInfo kZelvioLib;

}  // namespace zelvio
