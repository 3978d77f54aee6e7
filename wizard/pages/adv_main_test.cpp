// Tests of the advanced page, headless: the detail fields per camera kind, the outer address,
// One Key Set, Apply (refusals, the login dialog, the datagram on the wire, the row replaced by
// a new search), the open buttons, a refresh that must not wipe the user's edits, closing, the
// page against scripted cameras on loopback, screenshots in English and Chinese, and the tools
// (export, port mapping, upgrade, the hidden key).
#include "wizard/pages/adv_main.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "foundation/str_res.h"
#include "platform/net/net_settings.h"
#include "platform/net/resolver.h"
#include "platform/os/code_page.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "platform/os/test_temp_dir.h"
#include "platform/ui/app_errors.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/screenshot.h"
#include "testing/camera_sim/camera_sim.h"
#include "testing/camera_sim/ddns_service_sim.h"
#include "testing/camera_sim/sim_clock.h"
#include "testing/mains/harness.h"
#include "testing/pk2_builder.h"
#include "testing/qt_input.h"
#include "testing/qt_pump.h"
#include "testing/udp_peer.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/checks/ddns_check_thread.h"
#include "wizard/discovery/device_list_test_util.h"
#include "wizard/discovery/probe_protocols.h"
#include "wizard/discovery/search_passes_test_util.h"
#include "wizard/discovery/search_protocols.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pages/port_forward.h"
#include "wizard/pages/upgrade_soft.h"
#include "wizard/router/router_test_util.h"
#include "wizard/shell/global.h"

namespace {

using testutil::PumpQtUntil;

using fakes::Bytes;
using fakes::ReceivedDatagram;
using fakes::UdpPeer;
using fakes::UdpReply;
using platform::ui::ScriptedDialogs;

// Waits until the peer received a datagram that begins with `prefix`.
bool WaitForPrefix(const UdpPeer& peer, const std::string& prefix, int timeout_ms = 5000) {
  // The deadline is fixed once, so the whole wait, across every pass, is bounded by `timeout_ms`;
  // a prefix that never arrives returns false after about that long.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  // `count` grows by one per pass. A pass that finds no match then waits for one more datagram
  // than the last wait asked for, instead of rescanning the same datagrams in a busy loop. When
  // the peer already holds more datagrams than `count`, those waits return at once until `count`
  // catches up.
  for (size_t count = 1;; ++count) {
    for (const ReceivedDatagram& d : peer.Received()) {
      // The size check comes first so `memcmp` never reads past a shorter datagram. The comparison
      // is by bytes because a prefix may hold NUL or other binary bytes, as the bin-protocol
      // prefix in ApplyByKindWithTheLoginDialog does.
      if (d.bytes.size() >= prefix.size() &&
          std::memcmp(d.bytes.data(), prefix.data(), prefix.size()) == 0) {
        return true;
      }
    }
    // The remaining time is measured again on each pass. Once it is zero or less the search ends
    // with false, even if a matching datagram would come later.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    // The result of the wait is not needed: the next pass rescans everything received and checks
    // the deadline itself.
    peer.WaitForCount(count, static_cast<int>(left.count()));
  }
}

// The root of the source tree, taken from ZV_SOURCE_DIR, or the current directory when that
// variable is unset; SetUp finds the page's language files under it.
std::string SourceDir() {
  const char* dir = std::getenv("ZV_SOURCE_DIR");
  return dir ? dir : ".";
}

TDevInfo Camera(int kind, const std::string& mac, const std::string& ip) {
  TDevInfo d;
  d.Kind = kind;
  d.Mac = mac;
  // MacNorm is derived from the given MAC so that lookups by MAC find the row, whatever separators
  // the text uses.
  d.MacNorm = NormalizeMac(mac);
  d.DevName = "Cam" + std::to_string(kind);
  d.IP = ip;
  d.NetMask = "255.255.255.0";
  d.Gateway = "192.168.0.1";
  d.Dns1 = "192.168.0.1";
  d.HttpPort = 81;
  d.IPMode = 2;
  d.Version = "32.1.2.3";
  return d;
}

// A MO_I search reply (body length 64) for `mac` at 10.0.0.21, version 32.
Bytes MoiReply(std::string_view mac) {
  // The buffer is zero-filled, so every byte not written below reads as zero.
  Bytes out(23 + 64, 0);
  std::memcpy(out.data(), "MO_I", 4);
  out[4] = 1;
  out[15] = 64;
  // The MAC is cut to 13 bytes, so it ends exactly where the name begins at offset 36 (23 + 13); a
  // longer MAC text cannot overwrite the name.
  std::memcpy(out.data() + 23, mac.data(), std::min<size_t>(mac.size(), 13));
  // The name the loopback test expects in the first row's name column.
  std::memcpy(out.data() + 36, "Hall", 4);
  const uint8_t fields[] = {10, 0, 0, 21, 255, 255, 255, 0, 10, 0, 0, 1, 8, 8, 8, 8};
  // The values the loopback test later expects of this camera, its listed address and the fields
  // repeated in the expected set datagram, come from the bytes written from here on.
  std::memcpy(out.data() + 57, fields, sizeof fields);
  out[77] = 32;
  out[86] = 80;
  return out;
}

// The page with its listeners on free ports, peers for every fixed port, one PC adapter at
// 10.1.1.5/24 and no outside library.
class AdvMain : public ::testing::Test {
 protected:
  // English is chosen so that captions and messages compare against English texts; the language
  // files come from the test data folder.
  void SetUp() override {
    platform::os::SetProgramFileForTesting("/opt/quorvin/quorvin");
    StrRes::LangDir = SourceDir() + "/wizard/pages/adv_main_testdata/";
    StrRes::SetLanguage("en");
    // Every fixed camera port needs its peer, or the tests cannot see what the page sends.
    ASSERT_TRUE(peers_.Start());
    // The series driver is built over the Qt main-thread hook, so work it posts runs on the thread
    // the tests pump.
    tarn_ = testutil::LoopbackTarn(hook_);
    Global::CameraNo = 1;
    // The shared login that ApplySettings uses without any dialog;
    // ApplySettingsUsesTheSharedLoginWithoutDialog looks for this password on the wire.
    Global::CamUser = "shared";
    Global::CamPassword = "sharedpw";
    opened_.clear();
    // The launcher is replaced, so no browser opens. Each launch records the last argument, the
    // address, which lets tests compare the opened addresses in order.
    platform::os::SetLauncherForTesting([this](const std::vector<std::string>& argv) {
      opened_.push_back(argv.back());
      return true;
    });
  }
  void TearDown() override {
    // The session is closed first, so discovery stops while the page still exists.
    if (session_) session_->Close();
    // The page goes before the session, because its hooks on the session's list point at its own
    // controls and the session must outlive it.
    page_.reset();
    session_.reset();
    tarn_.reset();
    peers_.Stop();
    platform::os::SetLauncherForTesting(nullptr);
    // The globals SetUp wrote (camera number, shared login) are cleared, and the language and
    // program file are set back, so tests do not leak state into one another.
    Global::ClearState();
    StrRes::SetCurLangForTesting("en");
    StrRes::LangDir.clear();
    platform::os::SetProgramFileForTesting("");
  }

  // Makes and starts the session as the main window does, then the page over it.
  TfrmAdv_Main& MakePage() {
    TCameraSessionSettings settings;
    // All five listeners are given port 0, which lets the system choose free ports, so tests do
    // not clash with fixed ports or with each other.
    settings.listeners = {0, 0, 0, 0, 0, {}};
    settings.tarn = tarn_;
    // A folder that does not exist, so the outside library never loads and library-only paths stay
    // off.
    settings.library_folder = "/nonexistent-quorvin-test";
    settings.get_adapters = [](TAdapterList& list) {
      auto card = std::make_unique<TNET_CARD>();
      card->Description = "eth0";
      card->IPAddress = "10.1.1.5";
      card->SubnetMask = "255.255.255.0";
      card->Gateway = "10.1.1.1";
      list.push_back(std::move(card));
    };
    // The session is started before the page is made, as the page requires.
    session_ = std::make_unique<TCameraSession>(settings);
    session_->Start();
    TAdvMainSettings page;
    // The timer never fires on its own; tests call Timer1Timer by hand when they need ticks.
    page.start_timer = false;
    // The page keeps only a pointer to the session, so `session_` must outlive `page_`, as the
    // order in TearDown ensures.
    page_ = std::make_unique<TfrmAdv_Main>(nullptr, session_.get(), page);
    return *page_;
  }
  // Lists the camera and selects its row.
  void ListAndSelect(const TDevInfo& camera) {
    // The record goes in through the search passes, as a found camera would. Selecting its row
    // then fills the detail fields through the page's hooks on the list.
    page_->Passes().AddOrUpdateDevice(camera);
    page_->Devices().Select(page_->Devices().FindItemByMac(camera.Mac));
  }
  // The address-mode entries in the order the combo lists them, so each kind's offered modes can
  // be compared as a whole.
  std::vector<std::string> ModeTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < page_->cmbIPAss->Items().Count(); ++i) {
      out.push_back(page_->cmbIPAss->Items().Strings(i));
    }
    return out;
  }

  // Declared first, so destroyed last, after everything that posts through it.
  platform::ui::QtMainThreadHook hook_;
  testutil::CameraPeers peers_;
  std::shared_ptr<TTarnSeries> tarn_;
  std::unique_ptr<TCameraSession> session_;
  // Declared after `session_`, so even without TearDown the page is destroyed before the session
  // it points at.
  std::unique_ptr<TfrmAdv_Main> page_;
  // Addresses handed to the launcher during the current test, oldest first.
  std::vector<std::string> opened_;
};

// Before any camera is listed, the details are empty and disabled, and Apply and Export are off.
// The info panel shows "Count: 0", the sort is IP ascending, and the started session's listeners
// are already active.
TEST_F(AdvMain, CreationFillsAdapterAndEmptyDetails) {
  TfrmAdv_Main& page = MakePage();
  EXPECT_EQ(page.Caption(), "Advance Mode");
  EXPECT_EQ(page.edCurIP->Text(), "10.1.1.5");
  EXPECT_EQ(page.edCurSubmask->Text(), "255.255.255.0");
  EXPECT_EQ(page.edCurGate->Text(), "10.1.1.1");
  EXPECT_FALSE(page.btnApply->Enabled());
  EXPECT_FALSE(page.spbExport->Enabled());
  EXPECT_FALSE(page.edName->Enabled());
  EXPECT_EQ(page.edIP->IPString(), "0.0.0.0");
  EXPECT_TRUE(page.plInfo->Visible());
  EXPECT_EQ(page.lblDevNum->Caption(), "Count: 0");
  EXPECT_EQ(page.FSortColumn(), 2);
  EXPECT_TRUE(page.FSortAscending());
  EXPECT_TRUE(page.Passes().IdUDPServer1.IsActive());
  EXPECT_TRUE(page.Passes().IdUDPServer5.IsActive());
  EXPECT_EQ(page.ListView->ColumnCaption(2), "IP Address");
}

// Which fields each kind shows.
TEST_F(AdvMain, DetailVisibilityTable) {
  // Each case lists a fresh camera of one kind and checks which fields that kind shows, which
  // address modes it offers, and whether its name can be edited.
  MakePage();
  const std::string pppoe = "ADSL Virtual Dial(PPPoE)", dhcp = "Dynamic IP Address(DHCP)",
                    fixed = "Static IP Address";
  struct Case {
    int kind;
    std::vector<std::string> modes;
    bool mode_list_shown;
    bool ddns_pwd_shown;
    bool data_port_shown;
    bool upgrade_shown;
    bool name_read_only;
  };
  // Read a row as: kind, offered modes, then mode list, DDNS password, data port and upgrade
  // shown, and name read-only. Only kind 4 shows the data port. Kind 2 hides the mode list and the
  // DDNS password but shows upgrade and locks the name. Kinds 3, 6, 8 and 9 offer no PPPoE.
  const Case cases[] = {
      {0, {pppoe, dhcp, fixed}, true, true, false, false, false},
      {2, {pppoe, dhcp, fixed}, false, false, false, true, true},
      {3, {dhcp, fixed}, true, true, false, false, true},
      {4, {pppoe, dhcp, fixed}, true, true, true, false, false},
      {5, {pppoe, dhcp, fixed}, true, true, false, true, false},
      {6, {dhcp, fixed}, true, true, false, false, true},
      {8, {dhcp, fixed}, true, true, false, true, false},
      {9, {dhcp, fixed}, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // The list is emptied each pass, so only the camera of this case is listed and selected.
    page_->Devices().ClearDeviceList();
    // The MAC ends in "0" plus the kind, so kind 9 gives "00:11:22:33:44:09" and each case has its
    // own MAC.
    ListAndSelect(Camera(c.kind, "00:11:22:33:44:0" + std::to_string(c.kind), "192.168.0.57"));
    EXPECT_EQ(ModeTexts(), c.modes);
    EXPECT_EQ(page_->cmbIPAss->Visible(), c.mode_list_shown);
    EXPECT_EQ(page_->Label4->Visible(), c.mode_list_shown);
    EXPECT_EQ(page_->edDDnsPwd->Visible(), c.ddns_pwd_shown);
    EXPECT_EQ(page_->Label2->Visible(), c.ddns_pwd_shown);
    EXPECT_EQ(page_->edDataPort->Visible(), c.data_port_shown);
    EXPECT_EQ(page_->btnUpgrade->Visible(), c.upgrade_shown);
    // The upgrade button's Tag carries the shown kind, which the upgrade then runs with.
    EXPECT_EQ(page_->btnUpgrade->Tag(), c.kind);
    EXPECT_EQ(page_->edName->ReadOnly(), c.name_read_only);
    // Every camera here has IPMode 2. Static is entry 2 where PPPoE is offered and entry 1 where
    // it is not, yet the shown text is always the static one.
    EXPECT_EQ(page_->cmbIPAss->Caption(), fixed);  // static stays selected
    EXPECT_TRUE(page_->edIP->Enabled());
    EXPECT_FALSE(page_->btnApply->Enabled());  // a fill never enables Apply
    EXPECT_EQ(page_->edIP->IPString(), "192.168.0.57");
    EXPECT_EQ(page_->edUrl->Text(), "http://192.168.0.57:81");
  }
}

// Kind 5 has an editable name; a typed name counts as a change and enables Apply.
TEST_F(AdvMain, TypingANameEnablesApply) {
  MakePage();
  ListAndSelect(Camera(5, "00:11:22:33:44:05", "192.168.0.57"));
  ASSERT_FALSE(page_->edName->ReadOnly());
  ASSERT_FALSE(page_->btnApply->Enabled());
  page_->edName->SetText("Front door");
  EXPECT_TRUE(page_->btnApply->Enabled());
}

// Kind 8 offers only DHCP and static.
TEST_F(AdvMain, ModeDecidesAddressFieldsAndPppoeOfAKind8CameraSelectsNothing) {
  MakePage();
  TDevInfo camera = Camera(8, "001A2B3C4D5E", "192.168.0.57");
  camera.IPMode = 1;
  ListAndSelect(camera);
  EXPECT_TRUE(page_->edIP->Visible());
  // Mode 1 is DHCP, so the address stays visible but cannot be edited.
  EXPECT_FALSE(page_->edIP->Enabled());  // DHCP: shown, not editable

  page_->Devices().ClearDeviceList();
  camera.IPMode = 0;
  camera.Mac = "001A2B3C4D5F";
  ListAndSelect(camera);
  // Mode 0 is PPPoE, which kind 8 does not offer, so no entry is selected and no mode is shown.
  EXPECT_EQ(page_->cmbIPAss->ItemIndex(), -1);

  // Choosing an entry enables Apply.
  page_->cmbIPAss->SetItemIndex(1);  // static
  page_->cmbIPAssChange();
  EXPECT_TRUE(page_->btnApply->Enabled());
  EXPECT_TRUE(page_->edIP->Enabled());
}

// Each case shows how the outer address comes from the DDNS server text, the DDNS ID, OuterPort
// and the HTTP port.
TEST_F(AdvMain, OuterAddressFromDdnsTexts) {
  MakePage();
  struct Case {
    const char* what;
    std::string server;
    std::string id;
    int outer_port;
    uint16_t http_port;
    std::string url;
  };
  const Case cases[] = {
      {"domain, port cut", "host.example.com:8080", "X", 0, 81, "http://X.example.com"},
      {"with HTTP port", "host.example.com:8080", "X", 1, 81, "http://X.example.com:81"},
      {"port 80 never shown", "host.example.com", "X", 1, 80, "http://X.example.com"},
      {"no dot: maker's domain", "ddnsserver", "ab123", 1, 81, "http://ab123.ddns.quorvin.net"},
      {"no DDNS ID", "host.example.com", "", 1, 81, ""},
      {"no DDNS server", "", "X", 1, 81, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    page_->Devices().ClearDeviceList();
    TDevInfo camera = Camera(9, "00:11:22:33:44:55", "192.168.0.57");
    camera.DdnsServer = c.server;
    camera.DdnsId = c.id;
    camera.OuterPort = c.outer_port;
    camera.HttpPort = c.http_port;
    ListAndSelect(camera);
    EXPECT_EQ(page_->edOuterUrl->Text(), c.url);
    // The open button, the check button and the label follow the address: they are enabled only
    // when an address could be built.
    EXPECT_EQ(page_->spbOpenOuterUrl->Enabled(), !c.url.empty());
    EXPECT_EQ(page_->spbCheckOuterUrl->Enabled(), !c.url.empty());
    EXPECT_EQ(page_->Label6->Enabled(), !c.url.empty());
  }
}

// A new reply for the camera already shown rebuilds its outer address at once, without a new
// selection.
TEST_F(AdvMain, DdnsRefreshOfTheShownCameraRebuildsTheOuterAddress) {
  MakePage();
  TDevInfo camera = Camera(8, "001A2B3C4D5E", "192.168.0.57");
  ListAndSelect(camera);
  EXPECT_EQ(page_->edOuterUrl->Text(), "");
  camera.DdnsServer = "a.example.net";
  camera.DdnsId = "cam7";
  page_->Passes().AddOrUpdateDevice(camera);
  EXPECT_EQ(page_->edOuterUrl->Text(), "http://cam7.example.net");
  EXPECT_TRUE(page_->spbOpenOuterUrl->Enabled());
}

// A refresh of a row that is not selected must leave the typed detail fields and Apply alone, even
// when that refresh moves the row.
TEST_F(AdvMain, RefreshOfAnotherRowKeepsTheUsersEdits) {
  MakePage();
  const TDevInfo shown = Camera(9, "00:11:22:33:44:55", "192.168.0.57");
  TDevInfo other = Camera(2, "00A000000000X", "192.168.0.90");
  ListAndSelect(shown);
  page_->Passes().AddOrUpdateDevice(other);
  // Both edits mark the details changed, which the refresh below must keep.
  page_->edPort->SetValue(8080);
  page_->edName->SetText("typed");
  ASSERT_TRUE(page_->btnApply->Enabled());

  // The list sorts by IP ascending, so the shown .57 camera stays row 0 and the other camera stays
  // row 1 with its new address.
  other.IP = "192.168.0.91";  // re-sorts and rewrites the other row
  page_->Passes().AddOrUpdateDevice(other);
  EXPECT_EQ(page_->edPort->Value(), 8080);
  EXPECT_EQ(page_->edName->Text(), "typed");
  EXPECT_TRUE(page_->btnApply->Enabled());
  EXPECT_EQ(page_->Devices().Item(page_->Devices().Selected()).Mac, shown.Mac);
  ASSERT_EQ(page_->ListView->ItemCount(), 2);
  // SubItem(1) is the IP column, column 2 of the view.
  EXPECT_EQ(page_->ListView->Items(1)->SubItem(1), "192.168.0.91");
}

TEST_F(AdvMain, OneKeySetProposesThePcsSubnetAndApplies) {
  MakePage();
  ListAndSelect(Camera(2, "00A1B2C3D4E5F", "192.168.0.57"));
  ScriptedDialogs dialogs;
  dialogs.AnswerMessage(platform::ui::IDYES);
  // The proposal is in the fields when the login is asked for.
  std::vector<std::string> proposed;
  // The login is asked for after the proposal is written into the fields, so the fields are read
  // from inside the dialog. Kind 2 presets the user and leaves the password empty.
  dialogs.AnswerModal([&](TForm& form) {
    auto& login = dynamic_cast<TfrmAuthInput&>(form);
    EXPECT_EQ(login.edUser->Text(), "rediz");
    EXPECT_EQ(login.edPwd->Text(), "");
    // The password is typed padded with spaces; the set datagram carries it trimmed to "pw".
    login.edPwd->SetText(" pw ");
    proposed = {page_->edIP->IPString(), std::to_string(page_->edPort->Value()),
                std::to_string(page_->edDataPort->Value()), page_->edSubMask->IPString(),
                page_->edGateway->IPString()};
    return mrOk;
  });
  page_->btnFillClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text,
            "Sure to configurate the camera according to current computer configuration?");
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONQUESTION);
  EXPECT_EQ(proposed,
            (std::vector<std::string>{"10.1.1.57", "82", "555", "255.255.255.0", "10.1.1.1"}));

  ASSERT_TRUE(peers_.moi.WaitForCount(1));
  TDevInfo expected = Camera(2, "00A1B2C3D4E5F", "10.1.1.57");
  expected.HttpPort = 82;
  expected.Gateway = "10.1.1.1";
  expected.Dns1 = "8.8.8.8";
  const ReceivedDatagram set = peers_.moi.Received()[0];
  EXPECT_EQ(set.bytes, MoiSetDatagram(expected, "rediz", "pw"));
  // The set goes out from the port of the second listener.
  EXPECT_EQ(set.from_port, page_->Passes().IdUDPServer2.Port());
}

// One Key Set needs the static mode. It also asks for confirmation before it touches any field.
TEST_F(AdvMain, OneKeySetNeedsStaticModeAndConfirmation) {
  MakePage();
  TDevInfo camera = Camera(2, "00A1B2C3D4E5F", "192.168.0.57");
  // DHCP: the page refuses with an information message and changes nothing.
  camera.IPMode = 1;
  ListAndSelect(camera);
  ScriptedDialogs dialogs;
  page_->btnFillClick();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].caption, "Information");
  EXPECT_EQ(dialogs.messages[0].text,
            "The current network is not \"Fixed IP\", can not use automatic setup function");

  page_->Devices().ClearDeviceList();
  camera.IPMode = 2;
  ListAndSelect(camera);
  // Answering No leaves the shown address unchanged and opens no login dialog.
  dialogs.AnswerMessage(platform::ui::IDNO);
  page_->btnFillClick();
  EXPECT_EQ(page_->edIP->IPString(), "192.168.0.57");
  EXPECT_TRUE(dialogs.modal_forms.empty());
}

// Each case makes one edit that Apply must refuse before any login or datagram. Some cases warn,
// and the host numbers 0 and 255 are refused without a message.
TEST_F(AdvMain, ApplyRefusals) {
  MakePage();
  ScriptedDialogs dialogs;
  struct Case {
    const char* what;
    int kind;
    std::function<void(TfrmAdv_Main&)> edit;
    std::string message;  // "" = nothing shown
  };
  const Case cases[] = {
      {"host number 0", 9, [](TfrmAdv_Main& p) { p.edIP->SetIPString("10.1.1.0"); }, ""},
      {"host number 255", 9, [](TfrmAdv_Main& p) { p.edIP->SetIPString("10.1.1.255"); }, ""},
      {"empty port", 9,
       [](TfrmAdv_Main& p) { p.edPort->Widget()->findChild<QLineEdit*>()->setText(""); },
       "Please input HTTP port."},
      {"port erased, then a click on Apply (the field loses the focus)", 9,
       [](TfrmAdv_Main& p) {
         // The spin box's own text is cleared, so the value field is empty rather than holding a
         // number.
         p.edPort->Widget()->findChild<QLineEdit*>()->setText("");
         // A focus-out first lets the spin box react to the emptied text, as a mouse click on
         // Apply would; Apply must still see the field as empty.
         QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
         QApplication::sendEvent(p.edPort->Widget(), &out);
       },
       "Please input HTTP port."},
      {"port 0", 9, [](TfrmAdv_Main& p) { p.edPort->SetValue(0); },
       "Please input a port number from 1 to 65535."},
      {"port 70000", 9, [](TfrmAdv_Main& p) { p.edPort->SetValue(70000); },
       "Please input a port number from 1 to 65535."},
      {"data port 0 of a library camera", 4, [](TfrmAdv_Main& p) { p.edDataPort->SetValue(0); },
       "Please input a port number from 1 to 65535."},
      {"no address mode", 9, [](TfrmAdv_Main& p) { p.cmbIPAss->SetItemIndex(-1); },
       "Please choose the network type."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    page_->Devices().ClearDeviceList();
    TDevInfo camera = Camera(c.kind, "00:11:22:33:44:55", "10.1.1.57");
    // A valid data port to start with, so kind 4 fails only through its own case's edit.
    camera.DataPort = 554;
    ListAndSelect(camera);
    c.edit(*page_);
    page_->btnApplyClick();
    if (c.message.empty()) {
      EXPECT_TRUE(dialogs.messages.empty());
    } else {
      ASSERT_EQ(dialogs.messages.size(), 1u);
      EXPECT_EQ(dialogs.messages[0].text, c.message);
      EXPECT_EQ(dialogs.messages[0].caption, "Warning");
      EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONWARNING);
    }
    EXPECT_TRUE(dialogs.modal_forms.empty());  // never got as far as the login
    // Nothing was sent, so the row stays listed.
    EXPECT_EQ(page_->Devices().Count(), 1);
  }
  dialogs.messages.clear();
  page_->Devices().ClearDeviceList();
  // With no row selected, Apply neither warns nor sends.
  page_->btnApplyClick();  // no row selected: nothing at all
  EXPECT_EQ(dialogs.messages.size(), 0u);
  EXPECT_EQ(peers_.dh.Received().size(), 0u);
}

// Apply checks and sends the address shown. A fourth number still being typed when Apply is
// pressed by its shortcut key (the field never lost the focus, so it has not reported its new
// value) is the number checked.
TEST_F(AdvMain, ApplyChecksTheHostNumberBeingTyped) {
  MakePage();
  const TDevInfo camera = Camera(0, "00:11:22:33:44:03", "10.1.1.57");
  ListAndSelect(camera);
  // FieldEditor(3) is the fourth number of the address, the host number.
  QLineEdit* host = page_->edIP->FieldEditor(3);
  // Digits are typed after a focus-in and a select-all, so they replace the old number. The field
  // is never left, so it never reports the change through focus loss.
  auto type_host = [&](const QString& digits) {
    QFocusEvent in(QEvent::FocusIn, Qt::TabFocusReason);
    QApplication::sendEvent(host, &in);
    host->selectAll();
    for (QChar ch : digits) {
      // The key code is Key_0 plus the digit, so '5' gives Key_5.
      QKeyEvent press(QEvent::KeyPress, Qt::Key_0 + (ch.unicode() - '0'), Qt::NoModifier,
                      QString(ch));
      QApplication::sendEvent(host, &press);
    }
  };

  type_host("0");
  ASSERT_EQ(page_->edIP->IPString(), "10.1.1.0");
  page_->btnApplyClick();
  EXPECT_EQ(page_->Devices().Count(), 1);  // nothing sent, so the row stays

  type_host("58");
  page_->btnApplyClick();
  EXPECT_EQ(page_->Devices().Count(), 0);  // sent: the row went, a new search follows
  TDevInfo expected = camera;
  expected.IP = "10.1.1.58";
  expected.DnsGiven = 1;
  expected.Dns1 = "8.8.8.8";
  expected.Dns2 = "208.67.222.222";
  bool changed = false;
  // Kind 0 uses the sq610 set, built from the old and the new record; `changed` is only the
  // builder's out-flag.
  const Bytes want = Sq610SetDatagram(camera, expected, changed);
  // The set may reach the peer after Apply returns, so Qt events are pumped until this exact
  // datagram has been seen.
  ASSERT_TRUE(PumpQtUntil([&] {
    for (const ReceivedDatagram& d : peers_.sq610.Received()) {
      if (d.bytes == want) return true;
    }
    return false;
  }));
}

// Showing a "DH" camera makes it the series driver's current camera, which the driver's login
// check and upgrade act on; showing another kind leaves the driver's camera alone.
TEST_F(AdvMain, ShowingADhCameraMakesItTheDriversCamera) {
  MakePage();
  const TDevInfo dh = Camera(9, "00:11:22:33:44:09", "192.168.0.57");
  ListAndSelect(dh);
  // Selecting the kind 9 camera handed it to the series driver, whose base URL is built from the
  // camera's IP and HTTP port.
  ASSERT_TRUE(tarn_->GetDevice().has_value());
  EXPECT_EQ(tarn_->GetDevice()->Mac, dh.Mac);
  EXPECT_EQ(tarn_->BaseUrl(), "http://192.168.0.57:81");
  // Selecting a kind 2 camera must not replace the driver's camera.
  ListAndSelect(Camera(2, "00A000000000X", "192.168.0.90"));
  EXPECT_EQ(tarn_->GetDevice()->Mac, dh.Mac);
}

TEST_F(AdvMain, ApplyByKindWithTheLoginDialog) {
  MakePage();
  // The DH peer accepts every set request, so Apply for kind 9 succeeds. Other datagrams, such as
  // searches, get no answer.
  peers_.dh.SetResponder([](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (!IsDhSetRequest(d.bytes.data(), d.bytes.size())) return {};
    UdpReply ack;
    ack.bytes = DhSetAck(kDhSetAccepted);
    return {ack};
  });
  struct Case {
    int kind;
    std::string mac;
    std::string password_preset;
    UdpPeer* peer;
    std::string prefix;
  };
  // Per kind: the preset password in the login dialog, the peer the set goes to, and how its
  // datagram begins. Only kind 5 presets a password.
  const Case cases[] = {
      {5, "001A2B3C4D5E", "rediz", &peers_.ctp, "CMD setip CTP/1.0"},
      {8, "001A2B3C4D5E", "", &peers_.bin, std::string("\x10\x10\x02\x0F", 4)},
      {9, "00:1A:2B:3C:4D:5E", "", &peers_.dh, "DH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScriptedDialogs dialogs;
    page_->Devices().ClearDeviceList();
    TDevInfo camera = Camera(c.kind, c.mac, "10.1.1.57");
    camera.SerialNo = "01020304050607";
    ListAndSelect(camera);
    // Cleared so this case's datagrams are not confused with earlier ones. Searches from the
    // previous Find may still arrive.
    c.peer->ClearReceived();

    // Cancelled: nothing goes out and the row stays.
    dialogs.AnswerModal([](TForm&) { return mrCancel; });
    page_->btnApplyClick();
    EXPECT_EQ(page_->Devices().Count(), 1);

    dialogs.AnswerModal([&](TForm& form) {
      auto& login = dynamic_cast<TfrmAuthInput&>(form);
      EXPECT_EQ(login.edUser->Text(), "rediz");
      EXPECT_EQ(login.edPwd->Text(), c.password_preset);
      // User and password are typed with spaces that the page must trim.
      login.edUser->SetText(" admin ");
      login.edPwd->SetText(" pw7 ");
      return mrOk;
    });
    page_->edIP->SetIPString("10.1.1.58");
    page_->btnApplyClick();
    // Searches of the previous case's Find may arrive too; the set is among the datagrams.
    ASSERT_TRUE(WaitForPrefix(*c.peer, c.prefix));
    // The set carries the typed login, trimmed, and the new address.
    TDevInfo expected = camera;
    expected.IP = "10.1.1.58";
    expected.DnsGiven = 1;
    expected.Dns1 = "8.8.8.8";
    expected.Dns2 = "208.67.222.222";
    Bytes want;
    // Each protocol carries the login differently. The CTP text takes only the password. The bin
    // set takes user and password inside the record. The DH request takes both as arguments.
    if (c.kind == DevKind::kCtp) {
      const std::string text = CtpSetText(camera, expected, "pw7");
      want.assign(text.begin(), text.end());
    } else if (c.kind == DevKind::kBin) {
      expected.User = "admin";
      expected.Password = "pw7";
      want = BinSetDatagram(camera, expected);
    } else {
      want = DhSetRequest(expected, "admin", "pw7");
    }
    bool sent = false;
    // Every received datagram is searched, because Find's searches share the peer with the set.
    for (const ReceivedDatagram& d : c.peer->Received()) sent = sent || d.bytes == want;
    EXPECT_TRUE(sent);
    // Success: the row went and a Find went out (with the IMAGIA query).
    EXPECT_EQ(page_->Devices().FindItemByMac(c.mac), -1);
    // After a successful Apply, Find queries the MO_I port; the peer's counter is cleared for the
    // next case.
    EXPECT_TRUE(peers_.moi.WaitForCount(2));
    peers_.moi.ClearReceived();
    // Two login dialogs: the cancelled one and the accepted one.
    EXPECT_EQ(dialogs.modal_forms.size(), 2u);
  }
}

// Called directly, ApplySettings takes the login from the shared globals and shows no dialog,
// whatever its last argument says.
TEST_F(AdvMain, ApplySettingsUsesTheSharedLoginWithoutDialog) {
  MakePage();
  ScriptedDialogs dialogs;
  const TDevInfo current = Camera(5, "001A2B3C4D5E", "10.1.1.57");
  TDevInfo changed = current;
  changed.IP = "10.1.1.60";
  changed.Dns1 = "8.8.8.8";
  page_->Passes().AddOrUpdateDevice(current);
  EXPECT_TRUE(page_->ApplySettings(current, changed, true));
  ASSERT_TRUE(peers_.ctp.WaitForCount(1));
  const Bytes sent = peers_.ctp.Received()[0].bytes;
  const std::string text(sent.begin(), sent.end());
  EXPECT_NE(text.find("-pswd sharedpw\r\n"), std::string::npos);
  EXPECT_TRUE(dialogs.modal_forms.empty());
  // ApplySettings only sends; removing the row and searching again belong to the Apply button.
  EXPECT_EQ(page_->Devices().Count(), 1);  // ApplySettings leaves the list alone

  // A record changed to the library kind makes ApplySettings return false.
  changed.Kind = DevKind::kLibrary;
  EXPECT_FALSE(page_->ApplySettings(current, changed, true));
}

// Return in the camera's details applies them while Apply is enabled (it used to do nothing),
// and nothing while it is not; Return in the LAN address opens it.
TEST_F(AdvMain, ReturnInTheDetailsApplies) {
  // The page is shown and made the active window so that focus and key presses reach its fields.
  MakePage();
  page_->Show();
  QApplication::setActiveWindow(page_->Widget());
  ScriptedDialogs dialogs;
  const std::string refused = "Please input a port number from 1 to 65535.";
  struct Case {
    const char* what;
    bool port_0;  // an edit that enables Apply and that Apply refuses with `refused`
    std::function<QWidget*(TfrmAdv_Main&)> field;
    std::vector<std::string> messages;
    std::vector<std::string> opened;
  };
  // Port 0 both enables Apply and makes Apply refuse it with the range message. That message
  // proves Return reached Apply. Return in the LAN address opens that address instead, with no
  // message.
  const Case cases[] = {
      {"the HTTP port", true, [](TfrmAdv_Main& p) { return p.edPort->Widget(); }, {refused}, {}},
      {"a number of the address",
       true,
       [](TfrmAdv_Main& p) { return p.edIP->Widget()->findChildren<QLineEdit*>().value(2); },
       {refused},
       {}},
      {"the name", true, [](TfrmAdv_Main& p) { return p.edName->Widget(); }, {refused}, {}},
      {"Apply not enabled: nothing",
       false,
       [](TfrmAdv_Main& p) { return p.edName->Widget(); },
       {},
       {}},
      {"the LAN address opens it",
       true,
       [](TfrmAdv_Main& p) { return p.edUrl->Widget(); },
       {},
       {"http://10.1.1.57:81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs.messages.clear();
    opened_.clear();
    page_->Devices().ClearDeviceList();
    ListAndSelect(Camera(9, "00:11:22:33:44:55", "10.1.1.57"));
    if (c.port_0) page_->edPort->SetValue(0);
    ASSERT_EQ(page_->btnApply->Enabled(), c.port_0);
    QWidget* field = c.field(*page_);
    ASSERT_NE(field, nullptr);
    field->setFocus(Qt::OtherFocusReason);
    // The key goes to the widget that actually holds the focus, which may be a child of the chosen
    // field.
    testutil::SendKey(page_->Widget()->focusWidget(), Qt::Key_Return);
    std::vector<std::string> texts;
    for (const auto& m : dialogs.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages);
    EXPECT_EQ(opened_, c.opened);
    EXPECT_TRUE(dialogs.modal_forms.empty());
  }
}

TEST_F(AdvMain, OpenButtonsOpenOnlyWebAddresses) {
  MakePage();
  TDevInfo camera = Camera(9, "00:11:22:33:44:55", "192.168.0.57");
  camera.DdnsServer = "h.example.org";
  camera.DdnsId = "id";
  ListAndSelect(camera);
  page_->spbOpenClick();
  page_->spbOpenOuterUrlClick();
  page_->ListViewDblClick();
  // Double-clicking a row opens the same LAN address as the open button.
  EXPECT_EQ(opened_, (std::vector<std::string>{"http://192.168.0.57:81", "http://id.example.org",
                                               "http://192.168.0.57:81"}));
  opened_.clear();
  // A file address, an address with a space, an option-like text and a script address: none of
  // them may reach the launcher.
  for (const char* bad : {"file:///etc/passwd", "http://a b", "--help", "javascript:alert(1)"}) {
    page_->edOuterUrl->SetText(bad);
    page_->spbOpenOuterUrlClick();
  }
  EXPECT_TRUE(opened_.empty());
}

TEST_F(AdvMain, ColumnClickSortsTheView) {
  MakePage();
  page_->Passes().AddOrUpdateDevice(Camera(9, "00:11:22:33:44:01", "10.0.0.20"));
  page_->Passes().AddOrUpdateDevice(Camera(9, "00:11:22:33:44:02", "10.0.0.3"));
  EXPECT_EQ(page_->ListView->Items(0)->SubItem(1), "10.0.0.3");
  // A click on the column already sorted reverses it, to IP descending.
  page_->ListView->OnColumnClick(2);
  EXPECT_EQ(page_->ListView->Items(0)->SubItem(1), "10.0.0.20");
  EXPECT_FALSE(page_->FSortAscending());
  EXPECT_EQ(page_->lblDevNum->Caption(), "Count: 2");
  // With rows listed, the count label shows 2 and the info panel is hidden.
  EXPECT_FALSE(page_->plInfo->Visible());
}

// A large site: refreshing one of 4,000 listed cameras touches the view only where its row
// changed, and a new name moves the row to its place under the name sort.
TEST_F(AdvMain, RefreshInALargeListTouchesTheViewOnlyWhereItChanged) {
  MakePage();
  // Column 1 sorts by name.
  page_->ListView->OnColumnClick(1);  // sort by name
  auto site_camera = testutil::SiteCamera;
  constexpr int kSite = 4000;
  for (int i = 0; i < kSite; ++i)
    page_->Passes().AddOrUpdateDevice(site_camera((i * 7919) % kSite));
  ASSERT_EQ(page_->ListView->ItemCount(), kSite);
  EXPECT_EQ(page_->lblDevNum->Caption(), "Count: 4000");
  // The selected camera is the one renamed later, so the test can follow the selection.
  page_->Devices().Select(page_->Devices().FindItemByMac(site_camera(1500).Mac));

  auto* tree = static_cast<QTreeWidget*>(page_->ListView->Widget());
  QAbstractItemModel* model = tree->model();
  int cells = 0, structure = 0;
  // The counters live in this function, the model outlives it (emptied when the page goes):
  // the connections end with `counting`, before the counters do.
  QObject counting;
  QObject::connect(model, &QAbstractItemModel::dataChanged, &counting, [&] { ++cells; });
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &counting, [&] { ++structure; });
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, &counting, [&] { ++structure; });
  QObject::connect(model, &QAbstractItemModel::rowsMoved, &counting, [&] { ++structure; });
  QObject::connect(model, &QAbstractItemModel::layoutChanged, &counting, [&] { ++structure; });
  QObject::connect(model, &QAbstractItemModel::modelReset, &counting, [&] { ++structure; });

  // Adding the same record again must emit no model signal at all.
  page_->Passes().AddOrUpdateDevice(site_camera(1500));
  EXPECT_EQ(cells, 0) << "an unchanged camera rewrites no cell";
  EXPECT_EQ(structure, 0) << "and moves no row";

  TDevInfo renamed = site_camera(1500);
  // The new name sorts right after "cam0100", which moves the camera from row 100 to row 101.
  renamed.DevName = "cam0100x";  // right after "cam0100"
  page_->Passes().AddOrUpdateDevice(renamed);
  // Exactly one dataChanged: the name cell. The move itself is counted separately as structure.
  EXPECT_EQ(cells, 1) << "only the name cell";
  ASSERT_EQ(tree->topLevelItemCount(), kSite);
  // Every row of the view must match the device list in the same order, so the move left no row
  // out of place.
  for (int i = 0; i < kSite; ++i) {
    ASSERT_EQ(tree->topLevelItem(i)->text(1).toStdString(), page_->Devices().SubItem(i, 0))
        << "row " << i;
  }
  EXPECT_EQ(tree->topLevelItem(101)->text(1), "cam0100x");
  EXPECT_EQ(page_->ListView->ItemIndex(), 101) << "the selection moved with its camera";
  // The selection follows its camera, and the detail name shows the new name.
  EXPECT_EQ(page_->edName->Text(), "cam0100x");
}

// Closing the page stops its timer and leaves the session to the main window; the session's
// Close then stops discovery and empties the list, and the page's view follows.
TEST_F(AdvMain, CloseStopsTheTimerAndTheSessionsCloseEmptiesTheView) {
  MakePage();
  page_->Timer1->SetEnabled(true);
  page_->Passes().AddOrUpdateDevice(Camera(9, "00:11:22:33:44:01", "10.0.0.20"));
  // The page's Close stops only its timer. Discovery and the rows belong to the session and stay.
  page_->Close();
  EXPECT_FALSE(page_->Timer1->Enabled());
  EXPECT_TRUE(page_->Passes().IdUDPServer2.IsActive());
  EXPECT_EQ(page_->ListView->ItemCount(), 1);
  // The session's Close stops the listeners and empties the list, and the view empties with it.
  session_->Close();
  EXPECT_FALSE(page_->Passes().IdUDPServer2.IsActive());
  EXPECT_EQ(page_->Devices().Count(), 0);
  EXPECT_EQ(page_->ListView->ItemCount(), 0);
}

// A "DH" camera and a MO_I camera answer on loopback: both rows appear in the list view within
// two timer ticks, and a new address given through Apply reaches the MO_I camera.
TEST_F(AdvMain, CamerasOnLoopbackAppearAndTakeANewAddress) {
  MakePage();
  // The MO_I peer answers only the exact search datagram, with a camera listed as "Hall" at
  // 10.0.0.21.
  peers_.moi.SetResponder([](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (d.bytes != MoiSearchDatagram()) return {};
    UdpReply reply;
    reply.bytes = MoiReply("00A1B2C3D4E5F");
    return {reply};
  });
  // The DH peer answers only its probe, with a kind 9 camera at 10.0.0.22.
  peers_.dh.SetResponder([](const ReceivedDatagram& d) -> std::vector<UdpReply> {
    if (!IsDhProbe(d.bytes.data(), d.bytes.size())) return {};
    UdpReply reply;
    reply.bytes = DhSearchReply(Camera(9, "00:1A:2B:3C:4D:01", "10.0.0.22"));
    return {reply};
  });
  // Two timer ticks run the search rounds; the timer's Tag counts the ticks.
  page_->Timer1Timer();
  page_->Timer1Timer();
  ASSERT_TRUE(PumpQtUntil([&] { return page_->ListView->ItemCount() == 2; }));
  EXPECT_EQ(page_->Timer1->Tag(), 2);
  // Sorted by IP, the MO_I camera (.21) comes first and the DH camera (.22) second.
  EXPECT_EQ(page_->ListView->Items(0)->SubItem(1), "10.0.0.21");
  EXPECT_EQ(page_->ListView->Items(1)->SubItem(1), "10.0.0.22");
  EXPECT_EQ(page_->ListView->Items(0)->SubItem(0), "Hall");

  // Setting the view's index selects the row as a click would, which fills the details.
  page_->ListView->SetItemIndex(0);  // the MO_I camera, as a click selects it
  ASSERT_EQ(page_->lblMac->Text(), "00A1B2C3D4E5F");
  page_->edIP->SetIPString("10.0.0.121");
  ScriptedDialogs dialogs;
  // The login is accepted as preset: the default user and an empty password.
  dialogs.AnswerModal([](TForm&) { return mrOk; });
  peers_.moi.ClearReceived();
  page_->btnApplyClick();
  TDevInfo expected;
  expected.Mac = "00A1B2C3D4E5F";
  expected.IP = "10.0.0.121";
  expected.NetMask = "255.255.255.0";
  expected.Gateway = "10.0.0.1";
  expected.Dns1 = "8.8.8.8";
  expected.HttpPort = 80;
  // The expected set carries the new address and the fields the camera itself reported.
  const Bytes want = MoiSetDatagram(expected, "rediz", "");
  ASSERT_TRUE(PumpQtUntil([&] {
    for (const ReceivedDatagram& d : peers_.moi.Received()) {
      if (d.bytes == want) return true;
    }
    return false;
  }));
}

// Three cameras listed, in English and in simplified Chinese, rendered for a person to look at.
TEST_F(AdvMain, ScreenshotsWithThreeCameras) {
  for (const char* code : {"en", "cn"}) {
    SCOPED_TRACE(code);
    // The language is set before the page is made, so the page's captions come in that language.
    StrRes::SetLanguage(code);
    ASSERT_EQ(StrRes::CurLang, code);
    // The old page goes before MakePage replaces the session it points at.
    page_.reset();
    MakePage();
    TDevInfo a = Camera(9, "00:1A:2B:3C:4D:01", "192.168.1.20");
    a.DevName = "Door";
    a.DdnsServer = "dh.example.com";
    a.DdnsId = "door7";
    TDevInfo b = Camera(2, "00A1B2C3D4E5F", "192.168.1.21");
    b.DevName = "Garden";
    TDevInfo c = Camera(5, "001A2B3C4D5E", "192.168.1.3");
    c.DevName = "Hall";
    for (const TDevInfo& d : {a, b, c}) page_->Passes().AddOrUpdateDevice(d);
    page_->Devices().Select(page_->Devices().FindItemByMac(a.Mac));
    ASSERT_EQ(page_->ListView->ItemCount(), 3);
    if (std::string(code) == "cn") {
      // The caption is held in code page 936, so the expected UTF-8 text is converted before
      // comparing.
      EXPECT_EQ(page_->btnApply->Caption(), platform::os::Utf8ToCodePage("应用(&A)", 936));
    } else {
      EXPECT_EQ(page_->lblDevNum->Caption(), "Count: 3");
    }
    // The process id in the file name keeps parallel runs from writing the same file.
    const std::string png = std::filesystem::temp_directory_path().string() + "/adv_main_" + code +
                            "_" + std::to_string(getpid()) + ".png";
    ASSERT_TRUE(platform::ui::SaveScreenshot(*page_, png));
    QImage image(QString::fromStdString(png));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), page_->Width());
    std::filesystem::remove(png);
    // When ZV_BINARY_DIR is set, a copy is kept there for a person to look at.
    if (const char* bin = std::getenv("ZV_BINARY_DIR")) {
      image.save(
          QString::fromStdString(std::string(bin) + "/wizard/pages/adv_main_" + code + ".png"));
    }
  }
}

// ---- the tools ----

std::string ReadBytes(const std::string& path) {
  // Binary mode, so line ends are read exactly as written, CR LF included.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The Check button against a scripted DDNS service on loopback, one answer shape per case.
TEST_F(AdvMain, DdnsCheckAnswers) {
  camera_sim::DdnsServiceSim service;
  ASSERT_NE(service.Start(), 0);
  // The page asks the DDNS service on port 808, which is redirected to the simulator's port.
  platform::net::MapPort(808, service.port());
  // Only this name resolves, to loopback. The service host the page derives from the outer address
  // must be this name, or the simulator is never reached.
  platform::net::SetResolver([](const std::string& host) -> std::vector<std::string> {
    if (host == "user.dh.example.test") return {"127.0.0.1"};
    return {};
  });
  const std::string unknown = DdnsText("IDS_UNKNOWERR");
  const std::string no_server = DdnsText("IDS_CANNOTCONNECTSERVER");
  const std::string none = camera_sim::DdnsServiceSim::kNoAnswer;
  const std::string offline = "0IDS_SERVER_OFFLINE";
  struct Case {
    const char* what;
    std::string remote;  // the getremote.asp answer
    std::string auth;    // the checkauth.asp answer, when asked
    std::string shown;
    int auth_requests;
  };
  // The first answer decides. A leading "1" means online. "0IDS_SERVER_OFFLINE" makes the page
  // check the login as well. Unknown answers are shown after the unknown-error text, without the
  // leading character, first line only, control bytes dropped. The 500 KB page is cut to 200
  // characters: "<p>" plus 197 x.
  const Case cases[] = {
      {"registered and online", "1door7.dh.example.test:81", "", "Check successfully.", 0},
      {"no such account", "0IDS_SERVER_NOID", "", DdnsText("IDS_NOID"), 0},
      {"offline, login right", offline, "1", DdnsText("IDS_NOREG"), 1},
      {"offline, no such account", offline, "xERRIDS_SERVER_NOID", DdnsText("IDS_NOID"), 1},
      {"offline, wrong password", offline, "xERRIDS_SERVER_NOAUTH", DdnsText("IDS_ERRPWD"), 1},
      {"offline, something else", offline, "0busy\r\nsecond line", unknown + "busy", 1},
      {"offline, login not answered", offline, none, no_server, 1},
      {"another token", "0IDS_SERVER_BUSY", "", unknown + "IDS_SERVER_BUSY", 0},
      {"junk, control bytes dropped", "junk\x01\x02 text\r\n<html>", "", unknown + "junk text", 0},
      {"empty", "", "", unknown, 0},
      {"a 500 KB page", "<p>" + std::string(500 * 1024, 'x'), "",
       unknown + "<p>" + std::string(197, 'x'), 0},
      {"no answer", none, "", no_server, 0},
  };
  MakePage();
  TDevInfo camera = Camera(9, "00:1A:2B:3C:4D:09", "10.0.0.9");
  // "&", space and "#" would break an unencoded query; the service must still see both values
  // whole.
  camera.DdnsId = "door&7";  // an ID and password that would break an unencoded query
  camera.DdnsPwd = "p w#1";
  ListAndSelect(camera);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The field as the page shows a camera reached on its own port: the port is not the
    // service's.
    page_->edOuterUrl->SetText("http://door&7.dh.example.test:81");
    service.ScriptRemote(camera.DdnsId, c.remote);
    service.ScriptAuth(camera.DdnsId, c.auth);
    // The checkauth count is read before each case, so only that case's login checks are counted.
    const int auth_before = service.Count("checkauth.asp");
    ScriptedDialogs dialogs;
    page_->spbCheckOuterUrl->Click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, c.shown);
    EXPECT_EQ(dialogs.messages[0].caption, "Information");
    EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONINFORMATION);
    EXPECT_EQ(service.Count("checkauth.asp") - auth_before, c.auth_requests);
  }
  // The ID and password reach the service whole.
  const std::vector<std::string> seen = service.Seen();
  EXPECT_NE(std::find(seen.begin(), seen.end(), "getremote.asp:door&7"), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), "checkauth.asp:door&7/p w#1"), seen.end());

  // Without a "." in the field, or without a selected row, nothing is asked.
  const size_t asked = service.Seen().size();
  ScriptedDialogs dialogs;
  // No dot in the field, so no service host can be derived and nothing is asked.
  page_->edOuterUrl->SetText("http://door7");
  page_->spbCheckOuterUrl->Click();
  // With no row selected, there is no account to check either.
  page_->Devices().Select(-1);
  page_->edOuterUrl->SetText("http://door7.dh.example.test");
  page_->spbCheckOuterUrl->Click();
  EXPECT_TRUE(dialogs.messages.empty());
  // Neither click reached the service.
  EXPECT_EQ(service.Seen().size(), asked);
  service.Stop();
  testing_harness::SetUp();
}

// Export writes the rows in display order, one line of five TAB-separated fields each.
TEST_F(AdvMain, ExportWritesTheListInDisplayOrder) {
  MakePage();
  platform::os::TestTempDir dir;
  TDevInfo a = Camera(9, "00:1a:2b:3c:4d:01", "10.0.0.30");
  a.DevName = "Door";
  // MAC texts come in mixed case and with mixed separators.
  TDevInfo b = Camera(5, "00-1a-2b 3c-4d-5e", "10.0.0.7");
  // The tab and the CR LF in the name come out as spaces in the file, so a name cannot split a
  // field or a line.
  b.DevName = "Hall\tEast\r\n";  // names come from the network
  for (const TDevInfo& d : {a, b}) page_->Passes().AddOrUpdateDevice(d);
  ScriptedDialogs dialogs;
  const std::string file = dir.Join("cams.txt");
  dialogs.AnswerFile(file);
  page_->btnExportClick();
  ASSERT_EQ(dialogs.file_dialogs.size(), 1u);
  EXPECT_TRUE(dialogs.file_dialogs[0].save);
  EXPECT_EQ(dialogs.file_dialogs[0].file_name, "ipcam.txt");
  EXPECT_EQ(ReadBytes(file), "1\t" + KindToSeries(5) +
                                 "\tHall East  \t10.0.0.7\t001A2B03C4D5E\r\n" + "2\t" +
                                 KindToSeries(9) + "\tDoor\t10.0.0.30\t00:1A:2B:3C:4D:01\r\n");

  // Cancelled: the file stays as it was.
  dialogs.AnswerFile(std::nullopt);
  // A cancelled file dialog writes nothing, so the old first line is still there.
  page_->spbExport->Click();
  EXPECT_EQ(ReadBytes(file).substr(0, 2), "1\t");

  // A file that cannot be made: the error display tells the user.
  dialogs.AnswerFile(dir.Join("no-such-folder/ipcam.txt"));
  // The export runs as a UI event, so the exception it raises reaches the error display, which
  // shows it with the path.
  platform::ui::DispatchEvent([&] { page_->btnExportClick(); });
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
  EXPECT_NE(dialogs.messages[0].text.find("no-such-folder/ipcam.txt"), std::string::npos);
}

// Port mapping hands the edits' address and ports to the router's plug-in.
TEST_F(AdvMain, PortMappingSendsTheCamerasPortsToTheRouter) {
  platform::os::TestTempDir dir;
  // The program file is placed in the temporary folder, next to the fake router plug-in installed
  // there.
  platform::os::SetProgramFileForTesting(dir.Join("quorvin"));
  routertest::FakePlugin plugin = routertest::InstallOneRouter(FAKE_ROUTER_PATH, dir.Join(""));
  MakePage();
  ScriptedDialogs dialogs;
  // With no row selected, the port-mapping dialog never opens.
  page_->BtnPortMapClick();  // no row selected: nothing opens
  EXPECT_TRUE(dialogs.modal_forms.empty());

  TDevInfo camera = Camera(DevKind::kBin, "00:1A:2B:3C:4D:08", "10.0.0.8");
  // The data port comes from the record. The HTTP port, the address and the gateway come from the
  // edits below.
  camera.DataPort = 9008;
  ListAndSelect(camera);
  page_->edIP->SetIPString("10.0.0.88");  // the edits' values count, applied or not
  page_->edPort->SetValue(8080);
  page_->edGateway->SetIPString("10.0.0.254");
  std::string router_ip;
  dialogs.AnswerModal([&](TForm& form) {
    auto& dialog = dynamic_cast<TfrmPortForward&>(form);
    // The dialog gets the gateway edit's address as the router's address.
    router_ip = dialog.FRouterIP;
    dialog.edtUser->SetText("admin");
    // The dialog's OK button sends the mapping through the plug-in; the dialog's own result is
    // passed back.
    dialog.BitBtn1Click();
    return dialog.ModalResult();
  });
  page_->BtnPortMap->Click();
  EXPECT_EQ(router_ip, "10.0.0.254");
  const std::string request = plugin.Request("SetPortForward");
  // Both mappings name the edited address, one with the HTTP port and one with the data port.
  EXPECT_NE(request.find("<Name>10.0.0.88:8080</Name>"), std::string::npos) << request;
  EXPECT_NE(request.find("<Name>10.0.0.88:9008</Name>"), std::string::npos) << request;
  ASSERT_FALSE(plugin.Calls().empty());
  EXPECT_EQ(plugin.Calls()[0].fields.at("ip"), "10.0.0.254");
}

// Hiding the page disables port mapping; showing it again brings the tool back.
TEST_F(AdvMain, PortMappingComesBackWhenThePageIsShownAgain) {
  MakePage();
  // Hiding the page turns port mapping off, and showing it again turns it back on.
  page_->FormHide();
  EXPECT_FALSE(page_->BtnPortMap->Enabled());
  page_->FormShow();
  EXPECT_TRUE(page_->BtnPortMap->Enabled());
}

// The upgrade's login preset per kind, and what the page holds while the dialog runs.
TEST_F(AdvMain, UpgradeAsksTheLoginAndHoldsThePageMeanwhile) {
  struct Case {
    int kind;
    const char* password_preset;
  };
  // Only kind 5 presets a password in the upgrade's login. Every kind presets the same user.
  const Case cases[] = {{2, ""}, {5, "rediz"}, {8, ""}, {9, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    // Each case makes a new page and session over the same peers, and the page is dropped at the
    // end of the case.
    MakePage();
    // The timer is running, so the test can see that the upgrade stops it.
    page_->Timer1->SetEnabled(true);
    ListAndSelect(Camera(c.kind, "00:1A:2B:3C:4D:0" + std::to_string(c.kind), "10.0.0.9"));
    ASSERT_EQ(page_->btnUpgrade->Tag(), c.kind);
    ScriptedDialogs dialogs;
    std::string preset_user, preset_password;
    dialogs.AnswerModal([&](TForm& form) {
      auto& auth = dynamic_cast<TfrmAuthInput&>(form);
      preset_user = auth.edUser->Text();
      preset_password = auth.edPwd->Text();
      auth.edUser->SetText(" admin ");
      auth.edPwd->SetText(" secret ");
      return mrOk;
    });
    bool held = false;
    TfrmUpgradeSoft* seen = nullptr;
    int kind = 0, port = 0;
    std::string ip, user, password;
    // The second dialog is the upgrade. While it runs, the test records that the button is
    // disabled and the timer stopped, and what the dialog was given.
    dialogs.AnswerModal([&](TForm& form) {
      seen = &dynamic_cast<TfrmUpgradeSoft&>(form);
      held = !page_->btnUpgrade->Enabled() && !page_->Timer1->Enabled();
      kind = seen->FKind;
      ip = seen->FIP;
      port = seen->FPort;
      user = seen->FUser;
      password = seen->FPassword;
      return mrCancel;
    });
    page_->btnUpgrade->Click();
    EXPECT_EQ(dialogs.modal_forms.size(), 2u);
    EXPECT_EQ(preset_user, "rediz");
    EXPECT_EQ(preset_password, c.password_preset);
    EXPECT_TRUE(held);
    EXPECT_EQ(kind, c.kind);
    EXPECT_EQ(ip, "10.0.0.9");
    // The upgrade goes to the camera's HTTP port, 81 from Camera(), with the login trimmed.
    EXPECT_EQ(port, 81);
    EXPECT_EQ(user, "admin");
    EXPECT_EQ(password, "secret");
    // Cancelled: everything back, the row kept.
    EXPECT_TRUE(page_->btnUpgrade->Enabled());
    EXPECT_TRUE(page_->Timer1->Enabled());
    EXPECT_EQ(page_->Devices().Count(), 1);
    page_.reset();
  }
}

// How an upgrade ends: a cancelled login opens nothing, OK removes the row and searches anew,
// an error is restored from and reaches the error display.
TEST_F(AdvMain, UpgradeOutcomes) {
  MakePage();
  const TDevInfo camera = Camera(9, "00:1A:2B:3C:4D:09", "10.0.0.9");
  ListAndSelect(camera);
  {
    SCOPED_TRACE("login cancelled");
    ScriptedDialogs dialogs;
    dialogs.AnswerModal([](TForm&) { return mrCancel; });
    // Cancelling the login ends the upgrade with false before any upgrade dialog opens: one modal
    // only.
    EXPECT_FALSE(page_->UpgradeDevice(9));
    EXPECT_EQ(dialogs.modal_forms.size(), 1u);
  }
  {
    SCOPED_TRACE("the dialog raises");
    ScriptedDialogs dialogs;
    dialogs.AnswerModal([](TForm&) { return mrOk; });
    // The upgrade dialog throws instead of returning a result.
    dialogs.AnswerModal([](TForm&) -> int { throw std::runtime_error("socket gone"); });
    // Clicked through the Qt button, so the exception travels the path of a real click to the
    // error display.
    static_cast<QPushButton*>(page_->btnUpgrade->Widget())->click();  // as the user clicks
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].text, "socket gone");
    EXPECT_EQ(dialogs.messages[0].Icon(), platform::ui::MB_ICONERROR);
    // Even after the exception, the button is enabled again and the row stays.
    EXPECT_TRUE(page_->btnUpgrade->Enabled());
    EXPECT_EQ(page_->Devices().Count(), 1);
  }
  {
    SCOPED_TRACE("upgraded");
    ScriptedDialogs dialogs;
    dialogs.AnswerModal([](TForm&) { return mrOk; });
    dialogs.AnswerModal([](TForm&) { return mrOk; });
    peers_.ClearReceived();
    // Both dialogs end with OK. The row is removed, and Find searches again, which the DH peer
    // sees.
    page_->btnUpgrade->Click();
    EXPECT_EQ(page_->Devices().FindItemByMac(camera.Mac), -1);
    EXPECT_TRUE(WaitForPrefix(peers_.dh, "DH"));  // Find searched again
  }
}

// The upgrade end to end: a CTP camera of the simulator is found, takes a package through the
// upgrade dialog, leaves the list and is found again by the search that follows.
TEST_F(AdvMain, UpgradeOfASimulatedCtpCameraEndToEnd) {
  // Three simulated cameras on free ports and without media; the third speaks CTP.
  camera_sim::SimOptions options = camera_sim::FreePortsNoMedia(3);  // the third speaks CTP/1.0
  camera_sim::CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  // The page reaches CTP cameras on port 7999, which is redirected to the simulator.
  platform::net::MapPort(7999, sim.CtpPort());
  // The simulator clock drives the upgrade dialog's timing.
  camera_sim::SimClock clock(&sim);
  platform::os::TestTempDir dir;
  const std::string package = dir.Join("fw.pk2");
  // A package with one file and one command that names it.
  std::ofstream(package, std::ios::binary)
      << fakes::Pk2Builder().File("app.bin", "new firmware").Command("flash app.bin").Build();

  MakePage();
  // The CTP camera's row, or -1; rows move as replies arrive, so the row is looked up each time.
  const auto ctp_row = [&] {
    for (int i = 0; i < page_->Devices().Count(); ++i) {
      if (page_->Devices().Item(i).Kind == DevKind::kCtp) return i;
    }
    return -1;
  };
  // The search is asynchronous, so Qt events are pumped until the CTP camera is listed.
  page_->btnFindClick();
  ASSERT_TRUE(PumpQtUntil([&] { return ctp_row() >= 0; }));
  page_->Devices().Select(ctp_row());
  ASSERT_TRUE(page_->btnUpgrade->Visible());

  ScriptedDialogs dialogs;
  const camera_sim::SimCamera camera = sim.Cameras()[2];
  dialogs.AnswerModal([&](TForm& form) {
    auto& login = dynamic_cast<TfrmAuthInput&>(form);
    // The simulated camera's own login.
    login.edUser->SetText(camera.user);
    login.edPwd->SetText(camera.password);
    return mrOk;
  });
  dialogs.AnswerModal([&](TForm& form) {
    auto& upgrade = dynamic_cast<TfrmUpgradeSoft&>(form);
    // The dialog runs on the simulator clock with the package path, and its start button is
    // pressed from inside.
    upgrade.Clock = &clock;
    upgrade.Edit1->SetText(package);
    upgrade.BitBtn2->Click();
    return upgrade.ModalResult();
  });
  page_->btnUpgrade->Click();
  ASSERT_EQ(dialogs.messages.size(), 1u);
  EXPECT_EQ(dialogs.messages[0].text, "Upgrade success!");
  const camera_sim::CtpCameraState state = sim.CtpState(2);
  // The camera now holds exactly one file, with the package's content.
  ASSERT_EQ(state.files.size(), 1u);
  EXPECT_EQ(state.files[0].second, "new firmware");
  // The row went and Find runs: the camera answers again.
  EXPECT_EQ(ctp_row(), -1);
  // The search after the upgrade lists the camera again.
  EXPECT_TRUE(PumpQtUntil([&] { return ctp_row() >= 0; }));
  sim.Stop();
}

// Ctrl+Alt+Shift+D, typed anywhere on the page, asks a listed IMAGIA camera to answer again.
TEST_F(AdvMain, HiddenKeyQueriesAnImagiaCameraByMac) {
  struct Case {
    const char* what;
    int kind;
    const char* mac;
    Qt::KeyboardModifiers modifiers;
    Qt::Key key;
    bool sent;
  };
  // All three modifiers. Each case leaves out one condition: kind 1, the D key, all modifiers, a
  // MAC the query can carry.
  const Qt::KeyboardModifiers all = Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier;
  const Case cases[] = {
      {"IMAGIA camera", 1, "00A1B2C3D4E5F", all, Qt::Key_D, true},
      {"a kind-9 camera: nothing", 9, "00:1A:2B:3C:4D:09", all, Qt::Key_D, false},
      {"Alt missing", 1, "00A1B2C3D4E5F", Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_D,
       false},
      {"another key", 1, "00A1B2C3D4E5F", all, Qt::Key_E, false},
      {"a MAC the query cannot carry: not sent, row kept", 1, "00A1,B2", all, Qt::Key_D, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakePage();
    ListAndSelect(Camera(c.kind, c.mac, "10.0.0.21"));
    std::string typed;
    // Records the key the name field receives, so the test can show the shortcut never swallows
    // it.
    page_->edName->OnKeyDown = [&](int& key) { typed += static_cast<char>(key); };
    peers_.ClearReceived();
    QKeyEvent down(QEvent::KeyPress, c.key, c.modifiers);
    QApplication::sendEvent(page_->edName->Widget(), &down);
    QKeyEvent up(QEvent::KeyRelease, c.key, c.modifiers);
    QApplication::sendEvent(page_->edName->Widget(), &up);
    // Exactly one key reached the field, in every case.
    EXPECT_EQ(typed.size(), 1u);  // the key goes on to the field
    if (c.sent) {
      // The query begins with the fixed head and the row's MAC; the row goes, as Find then runs.
      EXPECT_TRUE(WaitForPrefix(peers_.moi, std::string("IMAGIAQUERY,3,") + c.mac));
      EXPECT_EQ(page_->Devices().FindItemByMac(c.mac), -1);
    } else {
      EXPECT_EQ(page_->Devices().Count(), 1);
      // None of the peers received anything at all, not even a search.
      EXPECT_EQ(peers_.TotalReceived(), 0u);
    }
    page_.reset();
  }
}

}  // namespace
