// The control's shell as hosts see it: dispatch, properties, events, identity, window and
// queue, persistence.
#include "player/control/zelvio_ctrl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>

#include "platform/com/event_sink.h"
#include "platform/os/test_temp_dir.h"
#include "player/control/zelvio_app.h"
#include "player/control/zelvio_lib.h"
#include "player/control/zelvio_prop_page.h"

namespace zelvio {
namespace {

using platform::com::Bstr;
using platform::com::ComPtr;
using platform::com::MakeBstr;
using platform::com::MakeI4;

// Every control of this binary keeps Zelvio.ini and its snapshots in a home of its own. Its
// own windows draw with the software renderer and no EGL: no GL stack to load (and leak).
const bool kPrivateHome = [] {
  // The folder is static so it lives as long as the process. kPrivateHome's initializer runs at
  // static initialization, before the tests, so every control created here reads and writes its
  // settings inside this folder and never in the real home.
  static platform::os::TestTempDir home;
  setenv("HOME", home.path().c_str(), 1);
  // XDG_CONFIG_HOME is moved along with HOME, so a settings path built from either one lands in
  // the private folder.
  setenv("XDG_CONFIG_HOME", home.Join("config").c_str(), 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);
  setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent", 1);
  // Search probes go to a port of this process that never answers, so a simulator running on
  // this machine cannot answer the tests' searches.
  static const int quiet = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  // Port 0 in a zeroed loopback address lets the system pick a free port; getsockname then reads
  // the chosen one back.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // getsockname takes length as both the buffer's size on entry and the written size on return, so
  // it must start at sizeof address.
  socklen_t length = sizeof address;
  bind(quiet, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(quiet, reinterpret_cast<sockaddr*>(&address), &length);
  setenv("ZELVIO_BROADCAST", ("127.0.0.1:" + std::to_string(ntohs(address.sin_port))).c_str(), 1);
  return true;
}();

// The system clock is the default. Tests that step timers pass a FakeClock and advance it
// themselves.
ComPtr<CZelvioCtrl> NewControl(platform::os::Clock& clock = platform::os::SystemClock()) {
  return ComPtr<CZelvioCtrl>::Attach(new CZelvioCtrl(clock));
}

// Invoke expects positional arguments last-first in rgvarg. A property put must name its one
// argument DISPID_PROPERTYPUT, which put=true supplies. The arguments are cleared once the call
// returns.
HRESULT Call(IDispatch* d, DISPID id, WORD flags, std::vector<VARIANT> args_last_first,
             VARIANT* result, bool put = false) {
  // params points at named, so named must stay alive until Invoke returns.
  DISPID named = DISPID_PROPERTYPUT;
  DISPPARAMS params{args_last_first.data(), put ? &named : nullptr,
                    static_cast<UINT>(args_last_first.size()), put ? 1u : 0u};
  HRESULT hr = d->Invoke(id, IID_NULL, 0x409, flags, &params, result, nullptr, nullptr);
  for (VARIANT& v : args_last_first) VariantClear(&v);
  return hr;
}

// Without a window, a player or a device, each method answers with its own result.
TEST(ZelvioCtrl, MethodsWithNothingPlaying) {
  // This control is never activated, so it has no window, player or device.
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  struct Case {
    DISPID id;
    std::vector<VARIANT> args;  // last first
    int32_t result;
  };
  const Case cases[] = {
      {dispidStopVideo, {}, 0},
      {dispidSetFocus, {MakeI4(1)}, 0},
      {dispidCapturePic, {}, -1},
      {dispidOpenSound, {}, -1},
      {dispidCloseSound, {}, -1},
      {dispidStopTalk, {}, -1},
      {dispidStartRecord, {}, -1},
      {dispidStopRecord, {}, -1},
      {dispidSetFlip, {MakeI4(3)}, 0},
      {dispidSetOsd, {MakeBstr(u"x")}, 0},
      {dispidRemoveOsd, {}, 0},
      {dispidSdRecordFileStop, {}, 0},
      {dispidSdRecordFileSetPos, {MakeI4(5)}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    VARIANT result;
    VariantInit(&result);
    // A failing method still returns S_OK as its HRESULT and reports -1 through its VT_I4 result.
    ASSERT_EQ(Call(ctrl.get(), c.id, DISPATCH_METHOD, c.args, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.u.lVal, c.result);
  }
  EXPECT_EQ(ctrl->sdBytes(), 0) << "a position without a playback is not kept";
  // These methods have no result, so a null result pointer is passed and only the HRESULT is
  // checked.
  for (DISPID id : {dispidShowMax, dispidShowNormal, dispidUpdataSize})
    EXPECT_EQ(Call(ctrl.get(), id, DISPATCH_METHOD, {}, nullptr), S_OK);
}

// Texts that would not fit their fields, and an empty address, start nothing; an empty address
// is no error (0), a text that does not fit is (-1).
TEST(ZelvioCtrl, PlayRefusesTextsThatDoNotFit) {
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  const std::u16string long64(64, u'a');
  const std::u16string wide(22, u'录');  // 66 bytes of UTF-8 in 22 characters
  struct Case {
    const char* what;
    std::u16string user, pwd, ip;
    int32_t result;
  };
  // 64 bytes of UTF-8 are already too long for each of user, password and address; the password
  // row reaches 66 bytes with only 22 characters.
  const Case cases[] = {
      {"empty address", u"admin", u"pw", u"", 0},
      {"user of 64 bytes", long64, u"pw", u"127.0.0.1", -1},
      {"password of 66 bytes", u"admin", wide, u"127.0.0.1", -1},
      {"address of 64 bytes", u"admin", u"pw", long64, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // r starts at 7, which no row expects, so a call that leaves r unset fails the check.
    int32_t r = 7;
    ASSERT_EQ(ctrl->PlayVideo(c.user, c.pwd, c.ip, 80, 0, 0, &r), S_OK);
    EXPECT_EQ(r, c.result);
    EXPECT_EQ(ctrl->player(), nullptr);
    EXPECT_EQ(ctrl->device(), nullptr);
    // Rows that have an address also check SdRecordFilePlay. It refuses the same texts with -1 and
    // opens no device.
    if (c.ip.empty()) continue;  // a playback's address is the camera's business
    ASSERT_EQ(ctrl->SdRecordFilePlay(c.user, c.pwd, c.ip, 80, u"a.264", 0, &r), S_OK);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ctrl->device(), nullptr);
  }
  int32_t r = 0;
  // An empty file name and a file name of 512 characters are both refused with -1, and no player
  // is made.
  for (const std::u16string& file : {std::u16string(), std::u16string(512, u'f')}) {
    ASSERT_EQ(ctrl->SdRecordFilePlay(u"admin", u"", u"127.0.0.1", 80, file, 0, &r), S_OK);
    EXPECT_EQ(r, -1);
    EXPECT_EQ(ctrl->player(), nullptr);
  }
}

TEST(ZelvioCtrl, DeviceEventsMapToMessagesOnTheirLow16Bits) {
  // Only the low 16 bits pick the message. 0x10021 maps to 1132 like 0x21, and 0x70000, whose low
  // bits are zero, maps to 1125 like 0. Codes outside the table (5, 101 and -1, whose low bits are
  // 0xFFFF) give 0.
  const std::pair<int, uint32_t> cases[] = {
      {0, 1125},   {1, 1126},    {2, 1127},    {3, 1128},       {4, 1129},
      {100, 1130}, {0x20, 1131}, {0x21, 1132}, {0x22, 1133},    {0x23, 1134},
      {101, 0},    {5, 0},       {-1, 0},      {0x10021, 1132}, {0x70000, 1125},
  };
  for (const auto& [code, message] : cases) {
    SCOPED_TRACE(code);
    EXPECT_EQ(CZelvioCtrl::MessageForDeviceEvent(code), message);
  }
}

TEST(ZelvioCtrl, CutUtf8KeepsWholeCharacters) {
  const std::string han = "监控";  // 3 bytes each
  // CutUtf8 never splits a multi-byte character. With a limit of 5, the 6 bytes of "监控" keep only
  // the first 3-byte character. "a监" would need 4 bytes, so a limit of 3 keeps "a". ASCII is cut
  // at exactly the limit: 130 bytes become 127.
  EXPECT_EQ(CutUtf8("abc", 127), "abc");
  EXPECT_EQ(CutUtf8(han, 5), "监");
  EXPECT_EQ(CutUtf8(han, 6), han);
  EXPECT_EQ(CutUtf8("a" + han, 3), "a");
  EXPECT_EQ(CutUtf8(std::string(130, 'x'), 127).size(), 127u);
}

TEST(ZelvioCtrl, PropertiesArePlainValuesAndWritesMarkTheControlModified) {
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  // The eight long properties get distinct values 100 to 107 in this order, so a put that lands on
  // the wrong property shows up as a mismatch. SoundState gets 100 and RecCover 107.
  const DISPID longs[] = {dispidSoundState, dispidTalkState,  dispidRecordState,   dispidVideoState,
                          dispidRecFileLen, dispidRecTimeLen, dispidReservedSpace, dispidRecCover};
  int32_t value = 100;
  for (DISPID id : longs) {
    SCOPED_TRACE(id);
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(Call(ctrl.get(), id, DISPATCH_PROPERTYPUT, {MakeI4(value)}, nullptr, true), S_OK);
    // Reading with METHOD and PROPERTYGET combined must still return the property.
    ASSERT_EQ(Call(ctrl.get(), id, DISPATCH_METHOD | DISPATCH_PROPERTYGET, {}, &result), S_OK);
    EXPECT_EQ(result.vt, VT_I4);
    EXPECT_EQ(result.u.lVal, value++);
  }
  EXPECT_EQ(ctrl->SoundState, 100);
  EXPECT_EQ(ctrl->RecCover, 107);
  // After the puts, the control reports itself modified.
  EXPECT_TRUE(ctrl->IsModified());

  VARIANT text;
  VariantInit(&text);
  ASSERT_EQ(Call(ctrl.get(), dispidRecFilePath, DISPATCH_PROPERTYPUT, {MakeBstr(u"/录像/二")},
                 nullptr, true),
            S_OK);
  ASSERT_EQ(Call(ctrl.get(), dispidRecFilePath, DISPATCH_PROPERTYGET, {}, &text), S_OK);
  EXPECT_EQ(Bstr::Attach(text.u.bstrVal).Utf8(), "/录像/二");

  VARIANT ignored;
  VariantInit(&ignored);
  // Invoke's riid must be IID_NULL; passing the dispatch interface's own IID is refused with
  // DISP_E_UNKNOWNINTERFACE.
  EXPECT_EQ(ctrl->Invoke(dispidSoundState, DIID__DZelvio, 0, DISPATCH_PROPERTYGET, nullptr,
                         &ignored, nullptr, nullptr),
            DISP_E_UNKNOWNINTERFACE);
}

// "id,arg,arg,...": the event and its arguments in declaration order.
std::string EventLine(DISPID id, const DISPPARAMS& p) {
  std::string line = std::to_string(id);
  // rgvarg holds the arguments last-first, so counting i down from cArgs restores declaration
  // order. A BSTR is converted to UTF-8 and any other argument is read as its lVal.
  for (UINT i = p.cArgs; i-- > 0;) {
    const VARIANT& v = p.rgvarg[i];
    line += v.vt == VT_BSTR ? "," + Bstr(std::u16string_view(v.u.bstrVal)).Utf8()
                            : "," + std::to_string(v.u.lVal);
  }
  return line;
}

TEST(ZelvioCtrl, EventsReachAdvisedSinks) {
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  ComPtr<IConnectionPoint> point;
  ASSERT_EQ(ctrl->FindConnectionPoint(DIID__DZelvioEvents, point.out()), S_OK);
  // The control's own dispatch interface has no connection point. point is looked up again after
  // this failure, before Advise uses it.
  EXPECT_EQ(ctrl->FindConnectionPoint(DIID__DZelvio, point.out()), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(ctrl->FindConnectionPoint(DIID__DZelvioEvents, point.out()), S_OK);
  std::vector<std::string> log;
  ComPtr<platform::com::EventSink> sink = platform::com::EventSink::Create(
      DIID__DZelvioEvents,
      [&](DISPID id, const DISPPARAMS& p) { log.push_back(EventLine(id, p)); });
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
  // The lines show the message event's DISPID as 1 and the search event's as 2.
  ctrl->FireMessageNotify(3, 0);
  ctrl->FireOnCameraSearched(0, u"门口", u"192.168.1.5", 80, 80, 80, 1);
  EXPECT_EQ(log, (std::vector<std::string>{"1,3,0", "2,0,门口,192.168.1.5,80,80,80,1"}));
  // After Unadvise the sink receives nothing, so the third fire leaves the log at two lines.
  ASSERT_EQ(point->Unadvise(cookie), S_OK);
  ctrl->FireMessageNotify(5, 0);
  EXPECT_EQ(log.size(), 2u);
}

// One connection point, the event interface's, found by enumeration as by its IID.
TEST(ZelvioCtrl, EnumeratesItsOneConnectionPoint) {
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  ComPtr<IEnumConnectionPoints> e;
  ASSERT_EQ(ctrl->EnumConnectionPoints(e.out()), S_OK);
  IConnectionPoint* points[2] = {};
  ULONG fetched = 0;
  // A request for two points returns S_FALSE with one fetched, which shows there is exactly one
  // connection point.
  EXPECT_EQ(e->Next(2, points, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  ComPtr<IConnectionPoint> point = ComPtr<IConnectionPoint>::Attach(points[0]);
  IID iid{};
  ASSERT_EQ(point->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, DIID__DZelvioEvents);
  ComPtr<IConnectionPoint> found;
  ASSERT_EQ(ctrl->FindConnectionPoint(DIID__DZelvioEvents, found.out()), S_OK);
  // Enumeration and FindConnectionPoint hand out the same object.
  EXPECT_EQ(found.get(), point.get());

  ComPtr<platform::com::EventSink> sink =
      platform::com::EventSink::Create(DIID__DZelvioEvents, [](DISPID, const DISPPARAMS&) {});
  DWORD cookie = 0;
  ASSERT_EQ(point->Advise(sink.get(), &cookie), S_OK);
  ComPtr<IEnumConnections> connections;
  ASSERT_EQ(point->EnumConnections(connections.out()), S_OK);
  CONNECTDATA data{};
  // The advised sink is the only connection listed, and its cookie matches the one Advise
  // returned.
  ASSERT_EQ(connections->Next(1, &data, nullptr), S_OK);
  EXPECT_EQ(data.dwCookie, cookie);
  // Each CONNECTDATA carries a reference on the sink's IUnknown, which the caller must release.
  data.pUnk->Release();
  EXPECT_EQ(connections->Next(1, &data, nullptr), S_FALSE);
  EXPECT_EQ(point->Unadvise(cookie), S_OK);
}

TEST(ZelvioCtrl, TellsHostsWhoItIs) {
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  CLSID clsid{};
  ctrl->GetClassID(&clsid);
  EXPECT_EQ(clsid, CLSID_Zelvio);
  GUID libid{};
  // major and minor start at values other than the expected 1 and 0, so the call must actually
  // write both.
  WORD major = 0, minor = 9;
  ctrl->GetTypeLibAttr(&libid, &major, &minor);
  EXPECT_EQ(libid, LIBID_ZelvioLib);
  EXPECT_EQ(major, 1);
  EXPECT_EQ(minor, 0);
  Bstr name;
  ctrl->GetUserType(name.out());
  EXPECT_EQ(name.Utf8(), "Zelvio Control");
  DWORD misc = 0;
  ctrl->GetMiscStatus(&misc);
  EXPECT_EQ(misc, 0x00020191u);
  CAUUID pages{};
  ASSERT_EQ(ctrl->GetPages(&pages), S_OK);
  ASSERT_EQ(pages.cElems, 1u);
  EXPECT_EQ(pages.pElems[0], CLSID_ZelvioPropPage);
  // The caller owns the returned page list and frees it.
  free(pages.pElems);
}

TEST(ZelvioCtrl, TypeInformationComesFromTheRegisteredLibrary) {
  platform::os::TestTempDir dir;
  // ZELVIO_REGISTRY points the control at a registry file that does not exist yet, so at first no
  // type library is found.
  setenv("ZELVIO_REGISTRY", dir.Join("registry.ini").c_str(), 1);
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  ComPtr<ITypeInfo> info;
  EXPECT_EQ(ctrl->GetTypeInfo(0, 0x804, info.out()), TYPE_E_LIBNOTREGISTERED);
  ASSERT_EQ(RegisterServer(dir.Join("registry.ini"), "/opt/libzelvio.so"), S_OK);
  // The same control that failed now succeeds once RegisterServer has written the registry, so the
  // lookup happens on each call and not at construction.
  ASSERT_EQ(ctrl->GetTypeInfo(0, 0x804, info.out()), S_OK);
  Bstr name, doc;
  ASSERT_EQ(info->GetDocumentation(dispidSetFocus, name.out(), doc.out()), S_OK);
  EXPECT_EQ(doc.Utf8(), "0:no focus  1:focus");
  // Only index 0 exists.
  EXPECT_EQ(ctrl->GetTypeInfo(1, 0, info.out()), DISP_E_BADINDEX);
  ASSERT_EQ(ctrl->GetEventTypeInfo(0x409, info.out()), S_OK);
  TYPEATTR attr{};
  info->GetTypeAttr(&attr);
  EXPECT_EQ(attr.guid, DIID__DZelvioEvents);
  // The event interface has two functions, the two events fired in EventsReachAdvisedSinks.
  EXPECT_EQ(attr.cFuncs, 2);
  // The variable is unset so later tests do not look for a registry inside the removed temp
  // folder.
  unsetenv("ZELVIO_REGISTRY");
}

TEST(ZelvioCtrl, WindowAndQueueFollowTheHost) {
  platform::os::FakeClock clock;
  ComPtr<CZelvioCtrl> ctrl = NewControl(clock);
  RECT r{0, 0, 320, 240};
  // Before Activate, Move and Mouse return E_UNEXPECTED; a second Activate while the control is
  // active does the same.
  EXPECT_EQ(ctrl->Move(&r), E_UNEXPECTED);
  EXPECT_EQ(ctrl->Mouse(ZV_MOUSE_LEFT_DOWN, 1, 1), E_UNEXPECTED);
  ASSERT_EQ(ctrl->Activate(0, &r), S_OK);
  EXPECT_EQ(ctrl->Activate(0, &r), E_UNEXPECTED);
  RECT moved{10, 10, 650, 490};
  ASSERT_EQ(ctrl->Move(&moved), S_OK);
  EXPECT_EQ(ctrl->WindowRect().right, 650);
  EXPECT_EQ(ctrl->Deactivate(), S_OK);
  EXPECT_FALSE(ctrl->IsActive());

  int fd = -1;
  // The descriptor is still available after Deactivate. DispatchDue returns S_FALSE when nothing
  // is due, and S_OK once a posted message (1125, the message for device event 0) or a timer comes
  // due.
  ASSERT_EQ(ctrl->GetDescriptor(&fd), S_OK);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(ctrl->DispatchDue(), S_FALSE);
  ctrl->queue().Post(1125, 0, 0);
  EXPECT_EQ(ctrl->DispatchDue(), S_OK);
  // The 30000 ms timer comes due only as the fake clock moves, and advancing exactly 30000 is
  // enough.
  ctrl->queue().SetTimer(1023, 30000);
  clock.Advance(30000);
  EXPECT_EQ(ctrl->DispatchDue(), S_OK);
}

TEST(ZelvioCtrl, PersistsOnlyTheVersionPair) {
  ComPtr<CZelvioCtrl> ctrl = NewControl();
  // Bytes past the first four are 0xEE, so the check shows how far Save writes: the fifth byte
  // stays 0xEE.
  uint8_t state[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
  ULONG written = 0;
  // Two bytes are too few. Save refuses with E_INVALIDARG but still reports 4, the size it needs.
  EXPECT_EQ(ctrl->Save(state, 2, &written), E_INVALIDARG);
  EXPECT_EQ(written, 4u);
  ASSERT_EQ(ctrl->Save(state, sizeof state, &written), S_OK);
  EXPECT_EQ(std::vector<uint8_t>(state, state + 5), (std::vector<uint8_t>{0, 0, 1, 0, 0xEE}));
  // Load needs all four bytes of the pair: 3 bytes fail with E_FAIL and 4 succeed.
  EXPECT_EQ(ctrl->Load(state, 3), E_FAIL);
  EXPECT_EQ(ctrl->Load(state, 4), S_OK);
  EXPECT_EQ(ctrl->InitNew(), S_OK);
}

TEST(ZelvioPropPage, ShowsOnlyItsPlaceholder) {
  ComPtr<CZelvioPropPage> page = ComPtr<CZelvioPropPage>::Attach(new CZelvioPropPage);
  PROPPAGEINFO info{};
  ASSERT_EQ(page->GetPageInfo(&info), S_OK);
  EXPECT_EQ(Bstr::Attach(info.pszTitle).Utf8(), "常规");
  EXPECT_EQ(info.size.cx, 250);
  EXPECT_EQ(info.size.cy, 62);
  Bstr text;
  RECT where{};
  ASSERT_EQ(page->GetStaticText(0, text.out(), &where), S_OK);
  EXPECT_EQ(text.Utf8(), "TODO: 将用于操作 Zelvio Control 的属性的控件放置在此对话框上。");
  EXPECT_EQ(where.left, 7);
  EXPECT_EQ(where.top, 25);
  // The text's rectangle is checked by its size, 229 by 16, at (7, 25).
  EXPECT_EQ(where.right - where.left, 229);
  EXPECT_EQ(where.bottom - where.top, 16);
  // Only static text 0 exists.
  EXPECT_EQ(page->GetStaticText(1, text.out(), &where), E_INVALIDARG);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
  // Apply on a page with nothing changed leaves it not dirty.
  EXPECT_EQ(page->Apply(), S_OK);
  EXPECT_EQ(page->IsPageDirty(), S_FALSE);
}

}  // namespace
}  // namespace zelvio
