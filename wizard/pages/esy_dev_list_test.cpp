// Tests of step 3, the camera choice: the mirror of the advanced page's list (which kinds,
// captions never renumbered, cells rewritten in place, the selection rules), a row whose
// record now belongs to another camera, Next's shared state, Refresh, and the help board.
#include "wizard/pages/esy_dev_list.h"

#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <utility>
#include <vector>

#include "foundation/str_res.h"
#include "platform/ui/dialog_service.h"
#include "testing/qt_input.h"
#include "wizard/camera/dh_protocol.h"
#include "wizard/pages/easy_test_util.h"
#include "wizard/pages/q_info.h"

namespace {

using easytest::Camera;
using platform::ui::ScriptedDialogs;

class DevList : public easytest::EasyPages {
 protected:
  // The advanced page, step 3 shown, and a plain page standing in for step 4.
  TfrmEsy_DevList& ShowStep3() {
    MakeHost();
    RegisterEsyDevListPage();
    RegisterStubPage("TfrmEsy_SetIP", "stubSetIP");
    page_ = dynamic_cast<TfrmEsy_DevList*>(host_->ShowPage("TfrmEsy_DevList"));
    page_->Timer1->SetEnabled(false);  // the test runs the passes
    return *page_;
  }
  DeviceList& List() { return adv_->Devices(); }
  std::vector<std::string> Macs() const {
    std::vector<std::string> out;
    for (int i = 0; i < page_->ListView1->ItemCount(); ++i) {
      out.push_back(page_->ListView1->Items(i)->SubItem(4));
    }
    return out;
  }
  std::vector<std::string> Captions() const {
    std::vector<std::string> out;
    for (int i = 0; i < page_->ListView1->ItemCount(); ++i) {
      out.push_back(page_->ListView1->Items(i)->Caption());
    }
    return out;
  }

  TfrmEsy_DevList* page_ = nullptr;
};

// Which kinds are mirrored, and what an empty mirror shows.
TEST_F(DevList, MirrorsOnlyTheKindsTheEasyModeSetsUp) {
  struct Case {
    const char* what;
    std::vector<int> kinds;  // camera i has MAC ...:0i and IP 192.168.0.(20 + i)
    std::vector<std::string> mirrored;
  };
  const Case cases[] = {
      {"kinds 0, 1, 4 only", {0, 1, 4}, {}},
      {"every kind", {0, 1, 2, 3, 4, 5, 8, 9},
       {"00:00:00:00:00:02", "00:00:00:00:00:03", "00:00:00:00:00:05", "00:00:00:00:00:06",
        "00:00:00:00:00:07"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShowStep3();
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      adv_->Passes().AddOrUpdateDevice(Camera(c.kinds[i], "00:00:00:00:00:0" + std::to_string(i),
                                              "192.168.0." + std::to_string(20 + i)));
    }
    page_->Timer1Timer(true);
    EXPECT_EQ(Macs(), c.mirrored);
    const bool empty = c.mirrored.empty();
    EXPECT_EQ(page_->plInfo->Visible(), empty);
    EXPECT_EQ(page_->Image1->Visible(), empty);
    EXPECT_EQ(page_->Label2->Visible(), empty);
    if (!empty) {
      const TListItem* row = page_->ListView1->Items(0);
      EXPECT_EQ(row->SubItem(0), "id02");
      EXPECT_EQ(row->SubItem(1), KindToSeries(2));
      EXPECT_EQ(row->SubItem(2), "192.168.0.22");
      EXPECT_EQ(row->SubItem(3), "80");
    }
    // With nothing to choose, Next stores nothing and the page stays.
    if (empty) {
      EXPECT_TRUE(page_->Next());
      EXPECT_EQ(Shown(), page_);
      EXPECT_TRUE(Global::SelectedMac.empty());
    }
    TearDown();
    SetUp();
  }
}

// The "no camera" sign is one framed panel around its text and its picture: every edge of the
// frame is drawn, darker than the panel's inside, whatever lies behind it.
TEST_F(DevList, NoCameraSignIsOneFramedPanel) {
  ShowStep3();
  page_->Timer1Timer(true);
  ASSERT_TRUE(page_->plInfo->Showing());
  EXPECT_EQ(page_->Image1->Parent(), page_->plInfo);
  const QImage sign = page_->plInfo->Widget()->grab().toImage();
  const int w = sign.width(), h = sign.height();
  const int inside = qGray(sign.pixel(w / 2, 3));
  const struct {
    const char* edge;
    int x, y;
  } edges[] = {
      {"top", w / 2, 0}, {"bottom", w / 2, h - 1}, {"left", 0, h / 2}, {"right", w - 1, h / 2}};
  for (const auto& e : edges) {
    EXPECT_LT(qGray(sign.pixel(e.x, e.y)), inside - 60) << e.edge;
  }
}

// Captions are never renumbered; a camera that leaves takes its row (and the selection) in
// one pass; a changed camera keeps its row and only its changed cells.
TEST_F(DevList, PassesKeepCaptionsRowsAndTheUsersSelection) {
  ShowStep3();
  const TDevInfo a = Camera(9, "00:00:00:00:00:0A", "192.168.0.21");
  const TDevInfo b = Camera(9, "00:00:00:00:00:0B", "192.168.0.22");
  const TDevInfo c = Camera(9, "00:00:00:00:00:0C", "192.168.0.23");
  for (const TDevInfo& d : {a, b, c}) adv_->Passes().AddOrUpdateDevice(d);

  // The pass of showing selects the first row of a filled list.
  page_->FormShow();
  page_->Timer1->SetEnabled(false);
  ASSERT_EQ(Captions(), (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(page_->ListView1->ItemIndex(), 0);

  // The user's choice survives later passes.
  page_->ListView1->SetItemIndex(2);
  page_->Timer1Timer(true);
  EXPECT_EQ(page_->ListView1->ItemIndex(), 2);

  // Rows 1 and 2 go; the third keeps "3"; a new camera's row is numbered by the row count.
  List().DeleteItem(List().FindItemByMac(a.Mac));
  List().DeleteItem(List().FindItemByMac(b.Mac));
  page_->Timer1Timer(true);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"3"}));
  EXPECT_EQ(page_->ListView1->ItemIndex(), 0);
  adv_->Passes().AddOrUpdateDevice(Camera(2, "00:00:00:00:00:0D", "192.168.0.24"));
  page_->Timer1Timer(true);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"3", "2"}));

  // A new address: the same row object, its IP cell rewritten.
  const TListItem* row = page_->ListView1->Items(0);
  TDevInfo moved = c;
  moved.IP = "192.168.0.99";
  moved.HttpPort = 8080;
  adv_->Passes().AddOrUpdateDevice(moved);
  page_->Timer1Timer(true);
  ASSERT_EQ(page_->ListView1->Items(0), row);
  EXPECT_EQ(row->SubItem(2), "192.168.0.99");
  EXPECT_EQ(row->SubItem(3), "8080");

  // The selected camera leaves: no row is selected afterwards, and a timer pass over a
  // filled list selects none.
  List().DeleteItem(List().FindItemByMac(c.Mac));
  page_->Timer1Timer(true);
  EXPECT_EQ(Captions(), (std::vector<std::string>{"2"}));
  EXPECT_EQ(page_->ListView1->ItemIndex(), -1);
}

// The camera of a selected row leaves and another one arrives, whose record the allocator
// will usually place where the first one's was: Next does not set up the newcomer, and the
// next pass drops the row.
TEST_F(DevList, ARowOfACameraThatLeftIsNotUsed) {
  ShowStep3();
  adv_->Passes().AddOrUpdateDevice(Camera(9, "00:00:00:00:00:0A", "192.168.0.21"));
  page_->FormShow();
  page_->Timer1->SetEnabled(false);
  ASSERT_EQ(page_->ListView1->ItemCount(), 1);
  ASSERT_EQ(page_->ListView1->ItemIndex(), 0);
  List().DeleteItem(0);
  adv_->Passes().AddOrUpdateDevice(Camera(9, "00:00:00:00:00:0E", "192.168.0.21"));

  EXPECT_TRUE(page_->Next());
  EXPECT_EQ(Shown(), page_);
  EXPECT_TRUE(Global::SelectedMac.empty());

  page_->Timer1Timer(true);
  EXPECT_EQ(Macs(), (std::vector<std::string>{"00:00:00:00:00:0E"}));
  EXPECT_EQ(Captions(), (std::vector<std::string>{"1"}));
}

// Next stores the chosen camera: the factory login of the advanced page's setting (its
// password for kind 5 only), the row's position as CameraNo, the "DH" driver's camera.
TEST_F(DevList, NextStoresTheChosenCamera) {
  struct Case {
    int kind;
    int row;
    const char* password;
  };
  const Case cases[] = {{5, 2, "factorypw"}, {9, 1, ""}, {2, 0, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    settings_.default_user = "factory";
    settings_.default_password = "factorypw";
    ShowStep3();
    for (int i = 0; i < 3; ++i) {
      TDevInfo d = Camera(i == c.row ? c.kind : 2, "00:00:00:00:00:0" + std::to_string(i),
                          "192.168.0." + std::to_string(30 + i));
      adv_->Passes().AddOrUpdateDevice(d);
    }
    page_->Timer1Timer(false);
    page_->ListView1->SetItemIndex(c.row);
    Global::Authenticated = true;
    page_->Next();
    EXPECT_EQ(Shown()->Name(), "stubSetIP");
    EXPECT_EQ(Global::SelectedMac, "00:00:00:00:00:0" + std::to_string(c.row));
    EXPECT_EQ(Global::SelectedIp, "192.168.0." + std::to_string(30 + c.row));
    EXPECT_EQ(Global::CamUser, "factory");
    EXPECT_EQ(Global::CamPassword, c.password);
    EXPECT_EQ(Global::CameraNo, c.row + 1);
    EXPECT_FALSE(Global::Authenticated);
    if (c.kind == 9) {
      ASSERT_TRUE(tarn_->GetDevice().has_value());
      EXPECT_EQ(tarn_->GetDevice()->Mac, Global::SelectedMac);
    }
    TearDown();
    settings_ = TCameraSessionSettings();
    SetUp();
  }
}

// Refresh empties the list and searches again; hiding the page disables it.
TEST_F(DevList, RefreshEmptiesAndSearches) {
  ShowStep3();
  adv_->Passes().AddOrUpdateDevice(Camera(9, "00:00:00:00:00:0A", "192.168.0.21"));
  page_->Timer1Timer(false);
  ASSERT_EQ(page_->ListView1->ItemCount(), 1);
  EXPECT_TRUE(page_->btnRefresh->Enabled());
  peers_.ClearReceived();
  page_->btnRefresh->Click();
  EXPECT_EQ(page_->ListView1->ItemCount(), 0);
  EXPECT_EQ(adv_->Devices().Count(), 0);  // Find starts from an empty list
  EXPECT_TRUE(peers_.dh.WaitForCount(1, 5000));
  host_->ShowPage("TfrmEsy_SetIP");
  EXPECT_FALSE(page_->btnRefresh->Enabled());
}

// Refresh also reads the PC's adapters again: a PC connected since the start is seen, and the
// advanced page lists it.
TEST_F(DevList, RefreshReadsTheAdaptersAgain) {
  pc_ip.clear();
  ShowStep3();
  EXPECT_EQ(adv_->cmbCards->Items().Count(), 0);
  EXPECT_FALSE(adv_->Session()->AdapterHasAddress());
  UseLoopbackPc();
  page_->btnRefresh->Click();
  EXPECT_EQ(adv_->Session()->AdapterIP(), "127.0.0.1");
  ASSERT_EQ(adv_->cmbCards->Items().Count(), 1);
  EXPECT_EQ(adv_->cmbCards->ItemIndex(), 0);
  EXPECT_EQ(adv_->edCurIP->Text(), "127.0.0.1");
}

// The help link shows the board with its text; the board's button takes its caption from the
// language file, and without one there its own, in code page 936.
TEST_F(DevList, HelpLinkShowsTheBoard) {
  ShowStep3();
  const std::pair<const char*, std::string> languages[] = {{"en", "Got it"},
                                                           {"cn", kQInfoCloseCaption}};
  for (const auto& [language, caption] : languages) {
    SCOPED_TRACE(language);
    StrRes::SetLanguage(language);
    ScriptedDialogs dialogs;
    std::string shown;
    std::string button;
    dialogs.AnswerModal([&](TForm& form) {
      auto& board = dynamic_cast<TFrmQInfo&>(form);
      shown = board.Label1->Caption();
      button = board.BitBtn1->Caption();
      return mrOk;
    });
    ASSERT_TRUE(page_->Label2->IsLink());  // reached by Tab, opened by Return
    testutil::SendKey(page_->Label2->Widget(), Qt::Key_Return);
    ASSERT_EQ(dialogs.modal_forms, (std::vector<std::string>{"FrmQInfo"}));
    if (std::string(language) == "en") {
      EXPECT_EQ(shown.substr(0, 64),
                "If the camera does not appear in the list above, please check:\r\n");
    }
    EXPECT_EQ(button, caption);
  }
  StrRes::SetLanguage("en");
}

}  // namespace
