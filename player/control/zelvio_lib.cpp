/*
 * Defines the identity GUIDs declared in the header and builds the ZelvioLib tables: the _DZelvio
 * member list, the _DZelvioEvents event list, a coclass that points at both, and the library that
 * points at all three. The first number in each member entry equals the matching ZelvioDispId or
 * ZelvioEventDispId enumerator. The tables are plain constants, so nothing here runs or changes at
 * load.
 */
#include "player/control/zelvio_lib.h"

namespace zelvio {

using platform::com::MemberInfo;

// Each GUID is written as Data1, Data2, Data3 and eight Data4 bytes; the identity test compares
// each one with its braced string form, so changing any byte here fails that test.
const GUID LIBID_ZelvioLib = {
    0x2303B2D8, 0xA932, 0x4BD2, {0xBB, 0xA6, 0x59, 0x3F, 0x22, 0x71, 0x56, 0xBE}};
const IID DIID__DZelvio = {
    0x418FD8C4, 0x22F3, 0x40BB, {0xA2, 0xE9, 0x5F, 0x0C, 0x96, 0xAC, 0x37, 0xBD}};
const IID DIID__DZelvioEvents = {
    0x5BB67E72, 0xDF1B, 0x4FDA, {0x87, 0x45, 0x97, 0x2B, 0x19, 0xC9, 0x2A, 0xA3}};
const CLSID CLSID_Zelvio = {
    0x91D47772, 0xCF16, 0x44B1, {0x95, 0xC0, 0xAE, 0x6C, 0x91, 0x28, 0x46, 0x40}};
const CLSID CLSID_ZelvioPropPage = {
    0x4BE7F4D9, 0xBDB0, 0x4638, {0xA7, 0xB8, 0x80, 0xAA, 0x36, 0x1A, 0x1E, 0xC0}};
const CATID CATID_SafeForInitializing = {
    0x7DD95802, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};
const CATID CATID_SafeForScripting = {
    0x7DD95801, 0x9882, 0x11CF, {0x9F, 0xA9, 0x00, 0xAA, 0x00, 0x6C, 0x42, 0xC4}};

namespace {
// These one-letter aliases keep each table row short: M marks a method entry and P a property
// entry.
constexpr MemberInfo::Kind M = MemberInfo::kMethod;
constexpr MemberInfo::Kind P = MemberInfo::kProperty;
}  // namespace

// Each entry reads as dispatch ID, name, kind, return type, parameters and an optional help
// string; VT_EMPTY marks a method that returns nothing, and property entries carry no parameters.
// The whole table is printed as IDL and compared with a golden file, so names, types and order all
// count.
const platform::com::InterfaceInfo k_DZelvio{
    "_DZelvio",
    DIID__DZelvio,
    {
        {1,
         "PlayVideo",
         M,
         VT_I4,
         {{"user", VT_BSTR},
          {"pwd", VT_BSTR},
          {"ip", VT_BSTR},
          {"port", VT_I4},
          {"streamid", VT_I4},
          {"audioid", VT_I4}}},
        {2, "StopVideo", M, VT_I4, {}},
        {3, "SetFocus", M, VT_I4, {{"bFocus", VT_I4}}, "0:no focus  1:focus"},
        {4, "ShowMax", M, VT_EMPTY, {}},
        {5, "ShowNormal", M, VT_EMPTY, {}},
        {6, "SoundState", P, VT_I4, {}},
        {7, "TalkState", P, VT_I4, {}},
        {8, "RecordState", P, VT_I4, {}},
        {9, "CapturePic", M, VT_I4, {}},
        {10, "OpenSound", M, VT_I4, {}},
        {11, "CloseSound", M, VT_I4, {}},
        {12, "StartTalk", M, VT_I4, {}},
        {13, "StopTalk", M, VT_I4, {}},
        {14, "StartRecord", M, VT_I4, {}},
        {15, "StopRecord", M, VT_I4, {}},
        {16, "SetPath", M, VT_EMPTY, {}},
        {17, "VideoState", P, VT_I4, {}},
        {18, "RecFilePath", P, VT_BSTR, {}},
        {19, "OnSearchCameras", M, VT_EMPTY, {}},
        {20, "SetFlip", M, VT_I4, {{"type", VT_I4}}},
        {21, "SetOsd", M, VT_I4, {{"osd", VT_BSTR}}},
        {22, "RemoveOsd", M, VT_I4, {}},
        {23, "UpdataSize", M, VT_EMPTY, {}},
        {24, "RecFileLen", P, VT_I4, {}},
        {25, "RecTimeLen", P, VT_I4, {}},
        {26, "ReservedSpace", P, VT_I4, {}},
        {27, "RecCover", P, VT_I4, {}},
        {28,
         "SetRecordProperty",
         M,
         VT_EMPTY,
         {{"fileLen", VT_I4}, {"timeLen", VT_I4}, {"reserved", VT_I4}, {"cover", VT_I4}}},
        {29,
         "SdRecordFilePlay",
         M,
         VT_I4,
         {{"user", VT_BSTR},
          {"pwd", VT_BSTR},
          {"ServerIp", VT_BSTR},
          {"ServerPort", VT_I4},
          {"FileName", VT_BSTR},
          {"streamid", VT_I4}}},
        {30, "SdRecordFileStop", M, VT_I4, {}},
        {31, "SdRecordFileSetPos", M, VT_I4, {{"pos", VT_I4}}},
    }};

// Event entries take the same shape as those in _DZelvio; both events return nothing.
const platform::com::InterfaceInfo k_DZelvioEvents{
    "_DZelvioEvents",
    DIID__DZelvioEvents,
    {
        {1, "MessageNotify", M, VT_EMPTY, {{"lType", VT_I4}, {"lParame", VT_I4}}},
        {2,
         "OnCameraSearched",
         M,
         VT_EMPTY,
         {{"iStatus", VT_I4},
          {"pszDevName", VT_BSTR},
          {"pszIpAddr", VT_BSTR},
          {"iPort", VT_I4},
          {"iCmdPort", VT_I4},
          {"iDataPort", VT_I4},
          {"iIsSameSubNet", VT_I4}}},
    }};

// TYPEFLAG_FCANCREATE marks the coclass as creatable, which the identity test checks; it refers to
// both interface tables by address.
const platform::com::CoClassInfo kZelvioCoClass{"Zelvio", CLSID_Zelvio, TYPEFLAG_FCANCREATE,
                                                &k_DZelvio, &k_DZelvioEvents};

// The version is 1.0 with LCID 0x409, taken from the header's constants.
const platform::com::TypeLibInfo kZelvioLib{"ZelvioLib",
                                            LIBID_ZelvioLib,
                                            kLibMajor,
                                            kLibMinor,
                                            kLibLcid,
                                            LIBFLAG_FCONTROL,
                                            {&k_DZelvio, &k_DZelvioEvents},
                                            &kZelvioCoClass};

}  // namespace zelvio
