#include "wizard/pages/esy_dev_list.h"

#include <any>
#include <string>
#include <unordered_map>

#include "foundation/forms/lang_apply.h"
#include "platform/ui/focus_order.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/pages/q_info.h"
#include "wizard/pictures/pictures.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/global.h"

namespace {

// What a row of the easy list carries.
struct EasyRow {
  const TDevInfo* record = nullptr;
  std::string mac;
};

bool Mirrored(int32_t kind) {
  return kind == DevKind::kMoi || kind == DevKind::kUisp || kind == DevKind::kCtp ||
         kind == DevKind::kBin || kind == DevKind::kDh;
}

}  // namespace

TfrmEsy_DevList::TfrmEsy_DevList(TComponent* AOwner, TCameraSession* session)
    : TEasyStep(AOwner, "TfrmEsy_DevList", session) {
  SetName("frmEsy_DevList");
  SetCaption("Step 3: Select Camera");
  SetBounds(0, 0, 652, 395);
  ListView1 = CreateControl<TTeListView>(this, this, "ListView1", 16, 12, 620, 280);
  ListView1->AddColumn("#", 30);
  ListView1->AddColumn("SN", 130);
  ListView1->AddColumn("Series", 60);
  ListView1->AddColumn("IP Address", 120);
  ListView1->AddColumn("Port", 60);
  ListView1->AddColumn("MAC", 150);
  // The sign and its picture in one frame.
  plInfo = CreateControl<TTePanel>(this, this, "plInfo", 110, 106, 390, 48);
  plInfo->SetSingleBorder();
  plInfo->SetCaptionIndent(48);
  plInfo->SetCaption("There is no camera found in the LAN.");
  Image1 = CreateControl<TImage>(this, plInfo, "Image1", 8, 8, 32, 32);
  Pictures::Load(Image1, "not_found");
  Label2 = CreateControl<TTeLabel>(this, this, "Label2", 16, 300, 500, 18);
  Label2->SetCaption("If my IP camera is not shown in the above list, how to do?");
  Label2->MakeLink();
  Label2->OnClick = [this] { Label2Click(); };
  btnRefresh = CreateControl<TTeButton>(this, this, "btnRefresh", 16, 360, 90, 26);
  btnRefresh->SetCaption("&Refresh");
  btnRefresh->SetEnabled(false);
  btnRefresh->OnClick = [this] { btnRefreshClick(); };
  Buttons = MakeStepButtons(this);
  SetActiveControl(ListView1);
  Timer1 = Create<TTimer>(this);
  Timer1->SetName("Timer1");
  Timer1->SetEnabled(false);
  Timer1->SetInterval(500);
  Timer1->OnTimer = [this] { Timer1Timer(true); };
  ListView1->OnDblClick = [this] { Next(); };
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  StrRes::ApplyLanguage(this);
  ApplyPanelCaption(this, plInfo);
}

DeviceList* TfrmEsy_DevList::Source() const {
  TCameraSession* session = Session();
  return session ? &session->Devices() : nullptr;
}

const TDevInfo* TfrmEsy_DevList::HeldRecord(const TListItem& item) const {
  const auto* row = std::any_cast<EasyRow>(&item.Data);
  DeviceList* list = Source();
  if (row == nullptr || list == nullptr) return nullptr;
  const int index = list->FindItemByData(row->record);
  if (index < 0 || list->Item(index).Mac != row->mac) return nullptr;
  return row->record;
}

int TfrmEsy_DevList::FindRowByMac(const std::string& mac) const {
  for (int i = 0; i < ListView1->ItemCount(); ++i) {
    const auto* row = std::any_cast<EasyRow>(&ListView1->Items(i)->Data);
    if (row != nullptr && row->mac == mac) return i;
  }
  return -1;
}

void TfrmEsy_DevList::Timer1Timer(bool by_timer) {
  if (!Visible()) return;
  TListItem* remembered = ListView1->Selected();
  const int count_before = ListView1->ItemCount();
  // A control the user moved to keeps the focus through the pass. Asked only while the list is
  // empty: only the first camera can move the focus on a timer's pass.
  const TControl* user_focus = nullptr;
  if (count_before == 0) {
    TControl* window = this;
    while (window->Parent()) window = window->Parent();
    user_focus = platform::ui::FocusedControl(window);
  }

  // The list's records by address and the rows by MAC, taken once a pass: a site with
  // thousands of cameras must not cost a search of both lists for every row twice a second.
  DeviceList* list = Source();
  std::unordered_map<const TDevInfo*, const std::string*> live;
  if (list) {
    live.reserve(static_cast<size_t>(list->Count()));
    for (int i = 0; i < list->Count(); ++i) live.emplace(&list->Item(i), &list->Item(i).Mac);
  }
  for (int i = ListView1->ItemCount() - 1; i >= 0; --i) {
    TListItem* item = ListView1->Items(i);
    // Held while the list still has that very record with the row's MAC (see HeldRecord).
    const auto* row = std::any_cast<EasyRow>(&item->Data);
    const auto it = row ? live.find(row->record) : live.end();
    if (it != live.end() && *it->second == row->mac) continue;
    if (item == remembered) remembered = nullptr;
    ListView1->DeleteItem(i);
  }
  std::unordered_map<std::string, int> row_of_mac;
  for (int i = ListView1->ItemCount() - 1; i >= 0; --i) {  // the first row wins, as FindRowByMac
    if (const auto* row = std::any_cast<EasyRow>(&ListView1->Items(i)->Data))
      row_of_mac[row->mac] = i;
  }

  if (list) {
    for (int i = 0; i < list->Count(); ++i) {
      const TDevInfo& record = list->Item(i);
      if (!Mirrored(record.Kind)) continue;
      const std::string texts[5] = {record.DdnsId, KindToSeries(record.Kind), record.IP,
                                    std::to_string(record.HttpPort), record.Mac};
      const auto known = row_of_mac.find(record.Mac);
      const int found = known == row_of_mac.end() ? -1 : known->second;
      TListItem* item;
      if (found >= 0) {
        item = ListView1->Items(found);
        for (int sub = 0; sub < 5; ++sub) {
          if (item->SubItemCount() <= sub || item->SubItem(sub) != texts[sub]) {
            item->SetSubItem(sub, texts[sub]);
          }
        }
      } else {
        item = ListView1->AddItem();
        row_of_mac.emplace(record.Mac, item->Index());
        item->SetCaption(std::to_string(ListView1->ItemCount()));
        for (const std::string& text : texts) item->AddSubItem(text);
      }
      item->Data = EasyRow{&record, record.Mac};
    }
  }

  if (remembered != nullptr) {
    ListView1->SetItemIndex(remembered->Index());
  } else if (ListView1->ItemCount() > 0 && (!by_timer || count_before == 0)) {
    ListView1->SetItemIndex(0);
  }
  const bool empty = ListView1->ItemCount() == 0;
  plInfo->SetVisible(empty);
  Image1->SetVisible(empty);
  Label2->SetVisible(empty);
  // The list takes the focus when the page is shown and when its first camera arrives, but
  // never from another control the user moved to (the help link goes with the empty list, and
  // with it the focus it had).
  const bool first_camera = count_before == 0 && !empty;
  if (!by_timer || (first_camera &&
                    (user_focus == nullptr || user_focus == Label2 || user_focus == ListView1))) {
    ListView1->SetFocus();
  }
}

void TfrmEsy_DevList::FormShow() {
  ApplyPanelCaption(this, plInfo);  // in the language chosen since
  Timer1->SetEnabled(true);
  Timer1Timer(false);
  btnRefresh->SetEnabled(true);
}

void TfrmEsy_DevList::FormHide() { btnRefresh->SetEnabled(false); }

void TfrmEsy_DevList::btnRefreshClick() {
  ListView1->ClearItems();
  if (TCameraSession* session = Session()) {
    platform::ui::BusyCursor busy;
    // The PC may have been connected since: its adapters are read again with the search.
    session->ReadAdapters();
    session->Find();
  }
}

void TfrmEsy_DevList::Label2Click() {
  ShowInfoBoard("IDS_FOUNDIPCAM",
                "If the camera does not appear in the list above, please check:\r\n1. Is in "
                "accordance with the first step correctly connected IP camera;\r\n2.Does the IP "
                "address of the IP camera conflict and other computer or device in the "
                "network;\r\n3. Is there a firewall in current computer to prevent the program "
                "searches for IP camera;");
}

bool TfrmEsy_DevList::Next() {
  TListItem* item = ListView1->Selected();
  if (item == nullptr) return true;
  const auto* row = std::any_cast<EasyRow>(&item->Data);
  DeviceList* list = Source();
  // The camera is looked up again: the row may outlive its record by up to one pass.
  const TDevInfo* record = row && list ? list->FindDeviceByMac(row->mac) : nullptr;
  if (record == nullptr) return true;
  const TCameraSession* session = Session();
  Global::SelectedMac = record->Mac;
  Global::SelectedIp = record->IP;
  Global::CamUser = session->DefaultUser();
  Global::CamPassword = record->Kind == DevKind::kCtp ? session->DefaultPassword() : "";
  if (record->Kind == DevKind::kDh && TarnDevice) TarnDevice->SetDevice(*record);
  Global::Authenticated = false;
  Global::CameraNo = item->Index() + 1;
  ShowPage(NextTarget(ClassName()));
  return true;
}

void RegisterEsyDevListPage() { RegisterPageClass<TfrmEsy_DevList>("TfrmEsy_DevList"); }
