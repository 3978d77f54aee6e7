/*
 * Shows the cameras the session has found and lets the user edit and send one camera's network
 * settings. BuildControls lays out every control and wires its events, then FormCreate fills the
 * mode list and the adapter list and subscribes to the session's device list. The list's events
 * keep ListView matched to the list row by row and refresh the detail fields for the selected
 * camera. Edits enable Apply unless ShowDeviceDetails is filling the fields (FFilling), and
 * syncing_view_ stops selection changes made by the page itself from being sent back to the list.
 * Apply copies the selected record, reads the fields into the copy, asks for a login where the
 * camera's kind needs one, sends the settings through the session's passes, then deletes the row
 * and searches again.
 */
#include "wizard/pages/adv_main.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/os/ascii.h"
#include "platform/os/shell.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/text.h"
#include "wizard/camera/tarn_series.h"
#include "wizard/pages/auth_input.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/global.h"

namespace {

// The address modes of the mode list, as each entry carries them.
constexpr int kModePppoe = 0;
// FormCreate loops from kModePppoe to kModeStatic and uses each value as an index into its text
// table, so these three must stay 0, 1 and 2 in that order.
constexpr int kModeDhcp = 1;
constexpr int kModeStatic = 2;

// The DNS servers every apply writes, whatever the camera had.
constexpr const char* kApplyDns1 = "8.8.8.8";
constexpr const char* kApplyDns2 = "208.67.222.222";

// The mode an entry of a mode list carries, or -1.
int EntryMode(const TComboBox* combo, int index) {
  // An index out of range, including the -1 of a list with nothing chosen, gives -1, and so does
  // an entry that carries no data.
  if (index < 0 || index >= combo->Items().Count()) return -1;
  const int* mode = combo->Items().Data<int>(index);
  return mode ? *mode : -1;
}

// Searches by the mode stored in each entry rather than by position, because entries get deleted
// per camera kind; returns the first match, or -1 when the mode was removed (PPPoE for a kDh
// camera, for example).
int IndexOfMode(const TComboBox* combo, int mode) {
  for (int i = 0; i < combo->Items().Count(); ++i) {
    if (EntryMode(combo, i) == mode) return i;
  }
  return -1;
}

}  // namespace

// BuildControls must run before FormCreate, which fills controls that BuildControls creates and
// subscribes handlers that use them.
TfrmAdv_Main::TfrmAdv_Main(TComponent* AOwner, TCameraSession* session, TAdvMainSettings settings)
    : TfrmPageBase(AOwner, session), settings_(std::move(settings)) {
  SetName("frmAdv_Main");
  SetCaption("Advance Mode");
  BuildControls();
  FormCreate();
}

// Shares FormClose with OnClose; the closed_ flag means only the first of the two calls stops the
// timer.
TfrmAdv_Main::~TfrmAdv_Main() {
  FormClose();
  // The list's subscriptions end with the page (its members); the session outlives it.
}

void TfrmAdv_Main::BuildControls() {
  SetBounds(0, 0, 652, 395);

  TeGroupBox1 = CreateControl<TTeGroupBox>(this, this, "TeGroupBox1", 8, 2, 636, 72);
  TeGroupBox1->SetCaption("Current Computer information");
  lblCard = CreateControl<TTeLabel>(this, TeGroupBox1, "lblCard", 10, 22, 85, 16);
  lblCard->SetCaption("Network Card:");
  cmbCards = CreateControl<TTeComboBox>(this, TeGroupBox1, "cmbCards", 104, 18, 516, 22);
  cmbCards->SetStyle(csDropDownList);
  lblCurIP = CreateControl<TTeLabel>(this, TeGroupBox1, "lblCurIP", 10, 48, 70, 16);
  lblCurIP->SetCaption("IP Address:");
  edCurIP = CreateControl<TEdit>(this, TeGroupBox1, "edCurIP", 82, 44, 106, 21);
  lblCurSubmask = CreateControl<TTeLabel>(this, TeGroupBox1, "lblCurSubmask", 196, 48, 76, 16);
  lblCurSubmask->SetCaption("Sub Mask:");
  edCurSubmask = CreateControl<TEdit>(this, TeGroupBox1, "edCurSubmask", 278, 44, 106, 21);
  lblCurGate = CreateControl<TTeLabel>(this, TeGroupBox1, "lblCurGate", 400, 48, 60, 16);
  lblCurGate->SetCaption("Gateway:");
  edCurGate = CreateControl<TEdit>(this, TeGroupBox1, "edCurGate", 462, 44, 110, 21);
  // These show the session's chosen adapter, and only cmbCardsChange writes to them.
  for (TEdit* edit : {edCurIP, edCurSubmask, edCurGate}) SetReadOnlyLook(edit, true);

  TeGroupBox2 = CreateControl<TTeGroupBox>(this, this, "TeGroupBox2", 8, 78, 262, 312);
  TeGroupBox2->SetCaption("Cameras list");
  ListView = CreateControl<TTeListView>(this, TeGroupBox2, "ListView", 8, 20, 246, 226);
  ListView->AddColumn("Series", 40);
  ListView->AddColumn("Name", 90);
  ListView->AddColumn("IP Address", 105);
  // Drawn over the list; UpdateDeviceCount shows it only while the list has no rows.
  plInfo = CreateControl<TTePanel>(this, TeGroupBox2, "plInfo", 10, 110, 242, 40);
  plInfo->SetCaption("There is no camera found in the LAN.");
  lblDevNum = CreateControl<TTeLabel>(this, TeGroupBox2, "lblDevNum", 8, 252, 200, 16);
  btnFind = CreateControl<TTeButton>(this, TeGroupBox2, "btnFind", 8, 276, 80, 26);
  btnFind->SetCaption("&Find");
  spbExport = CreateControl<TTeSpeedButton>(this, TeGroupBox2, "spbExport", 96, 276, 80, 26);
  spbExport->SetCaption("&Export");
  spbExport->SetEnabled(false);

  TeGroupBox3 = CreateControl<TTeGroupBox>(this, this, "TeGroupBox3", 276, 78, 368, 312);
  TeGroupBox3->SetCaption("Camera Information");
  PageControl = CreateControl<TTePageControl>(this, TeGroupBox3, "PageControl", 8, 18, 352, 250);
  tabBase = CreateControl<TTeTabSheet>(this, PageControl, "tabBase", 0, 0, 344, 222);
  tabBase->SetCaption("General");
  tabOther = CreateControl<TTeTabSheet>(this, PageControl, "tabOther", 0, 0, 344, 222);
  tabOther->SetCaption("Other");

  Label1 = CreateControl<TTeLabel>(this, tabBase, "Label1", 8, 10, 88, 16);
  Label1->SetCaption("Name:");
  edName = CreateControl<TEdit>(this, tabBase, "edName", 104, 6, 228, 21);
  edName->SetMaxLength(15);
  Label3 = CreateControl<TTeLabel>(this, tabBase, "Label3", 8, 34, 88, 16);
  Label3->SetCaption("HTTP Port:");
  edPort = CreateControl<TSpinEdit>(this, tabBase, "edPort", 104, 30, 76, 21);
  lblDataPort = CreateControl<TTeLabel>(this, tabBase, "lblDataPort", 188, 34, 66, 16);
  lblDataPort->SetCaption("Data Port:");
  edDataPort = CreateControl<TSpinEdit>(this, tabBase, "edDataPort", 256, 30, 76, 21);
  // Five digits, as the fields always allowed; what is no port is refused on Apply.
  for (TSpinEdit* spin : {edPort, edDataPort}) {
    spin->SetMinValue(0);
    spin->SetMaxValue(99999);
  }
  Label4 = CreateControl<TTeLabel>(this, tabBase, "Label4", 8, 58, 88, 16);
  Label4->SetCaption("Network:");
  cmbIPAss = CreateControl<TTeComboBox>(this, tabBase, "cmbIPAss", 104, 54, 228, 22);
  cmbIPAss->SetStyle(csDropDownList);
  // A hidden master copy of the three modes; ShowDeviceDetails copies it into cmbIPAss each time,
  // so the modes removed for one camera kind come back for the next camera.
  cmbIPAssBak = CreateControl<TTeComboBox>(this, tabBase, "cmbIPAssBak", 104, 54, 228, 22);
  cmbIPAssBak->SetStyle(csDropDownList);
  cmbIPAssBak->Hide();
  lblIP = CreateControl<TTeLabel>(this, tabBase, "lblIP", 8, 82, 88, 16);
  lblIP->SetCaption("IP Address :");
  edIP = CreateControl<TIPEdit>(this, tabBase, "edIP", 104, 78, 140, 21);
  lblSubmask = CreateControl<TTeLabel>(this, tabBase, "lblSubmask", 8, 106, 88, 16);
  lblSubmask->SetCaption("Sub Mask:");
  edSubMask = CreateControl<TIPEdit>(this, tabBase, "edSubMask", 104, 102, 140, 21);
  lblGateway = CreateControl<TTeLabel>(this, tabBase, "lblGateway", 8, 130, 88, 16);
  lblGateway->SetCaption("Gateway:");
  edGateway = CreateControl<TIPEdit>(this, tabBase, "edGateway", 104, 126, 140, 21);
  // The two addresses take the whole width of the fields, so a DDNS address reads whole; the
  // outer address's buttons sit under it.
  Label5 = CreateControl<TTeLabel>(this, tabBase, "Label5", 8, 154, 88, 16);
  Label5->SetCaption("Inner URL:");
  edUrl = CreateControl<TEdit>(this, tabBase, "edUrl", 104, 150, 166, 21);
  spbOpen = CreateControl<TTeSpeedButton>(this, tabBase, "spbOpen", 274, 149, 60, 23);
  spbOpen->SetCaption("Open");
  spbOpen->SetCursor(TCursor::crHandPoint);
  Label6 = CreateControl<TTeLabel>(this, tabBase, "Label6", 8, 178, 88, 16);
  Label6->SetCaption("Outer URL:");
  edOuterUrl = CreateControl<TEdit>(this, tabBase, "edOuterUrl", 104, 174, 230, 21);
  spbCheckOuterUrl =
      CreateControl<TTeSpeedButton>(this, tabBase, "spbCheckOuterUrl", 210, 198, 60, 23);
  spbCheckOuterUrl->SetCaption("Check");
  spbOpenOuterUrl =
      CreateControl<TTeSpeedButton>(this, tabBase, "spbOpenOuterUrl", 274, 198, 60, 23);
  spbOpenOuterUrl->SetCaption("Open");
  spbOpenOuterUrl->SetCursor(TCursor::crHandPoint);

  lblPreMac = CreateControl<TTeLabel>(this, tabOther, "lblPreMac", 8, 12, 100, 16);
  lblPreMac->SetCaption("MAC Value:");
  lblMac = CreateControl<TEdit>(this, tabOther, "lblMac", 110, 8, 222, 21);
  Label2 = CreateControl<TTeLabel>(this, tabOther, "Label2", 8, 38, 100, 16);
  Label2->SetCaption("DDNS Password:");
  edDDnsPwd = CreateControl<TEdit>(this, tabOther, "edDDnsPwd", 110, 34, 222, 21);
  Label11 = CreateControl<TTeLabel>(this, tabOther, "Label11", 8, 64, 100, 16);
  Label11->SetCaption("Version:");
  edVersion = CreateControl<TEdit>(this, tabOther, "edVersion", 110, 60, 222, 21);
  for (TEdit* edit : {edUrl, edOuterUrl, lblMac, edDDnsPwd, edVersion}) {
    SetReadOnlyLook(edit, true);
  }
  btnUpgrade = CreateControl<TTeButton>(this, tabOther, "btnUpgrade", 110, 96, 140, 26);
  btnUpgrade->SetCaption("Upgrade Fireware");

  btnFill = CreateControl<TTeButton>(this, TeGroupBox3, "btnFill", 8, 276, 110, 26);
  btnFill->SetCaption("One &Key Set");
  BtnPortMap = CreateControl<TTeButton>(this, TeGroupBox3, "BtnPortMap", 124, 276, 120, 26);
  BtnPortMap->SetCaption("&Set port mapping");
  btnApply = CreateControl<TTeButton>(this, TeGroupBox3, "btnApply", 250, 276, 110, 26);
  btnApply->SetCaption("&Apply");
  // Stays disabled until an edit reports a change while FFilling is false.
  btnApply->SetEnabled(false);
  // Return in the camera's details applies them (while Apply is enabled); the addresses open,
  // and the boxes that only show a value press nothing.
  TeGroupBox3->SetReturnPresses(btnApply);
  edUrl->SetReturnPresses(spbOpen);
  edOuterUrl->SetReturnPresses(spbOpenOuterUrl);
  for (TEdit* edit : {lblMac, edDDnsPwd, edVersion}) edit->SetReturnPresses(nullptr);

  SaveDialog1 = Create<TSaveDialog>(this);
  SaveDialog1->SetName("SaveDialog1");
  SaveDialog1->DefaultExt = "*.txt";
  SaveDialog1->Filter = "*.txt|*.txt";

  Timer1 = Create<TTimer>(this);
  Timer1->SetName("Timer1");
  // Fires once a second when enabled; its Tag counts the ticks that Timer1Timer passes on.
  Timer1->SetInterval(1000);
  Timer1->SetEnabled(false);

  // Handlers.
  btnFind->OnClick = [this] { btnFindClick(); };
  btnApply->OnClick = [this] { btnApplyClick(); };
  btnFill->OnClick = [this] { btnFillClick(); };
  spbOpen->OnClick = [this] { spbOpenClick(); };
  spbOpenOuterUrl->OnClick = [this] { spbOpenOuterUrlClick(); };
  spbCheckOuterUrl->OnClick = [this] { spbCheckOuterUrlClick(); };
  spbExport->OnClick = [this] { btnExportClick(); };
  BtnPortMap->OnClick = [this] { BtnPortMapClick(); };
  btnUpgrade->OnClick = [this] { btnUpgradeClick(); };
  OnShortCut = [this](int key, TShiftState shift, bool& handled) {
    FormShortCut(key, shift, handled);
  };
  ListView->OnDblClick = [this] { ListViewDblClick(); };
  ListView->OnSelectItem = [this](TListItem* item, bool selected) {
    // Ignores selections the page makes itself while mirroring the list (syncing_view_), so the
    // list's own change is not sent back to it as a new Select.
    if (syncing_view_ || !item || !selected) return;
    Session()->Devices().Select(item->Index());
  };
  ListView->OnColumnClick = [this](int column) {
    Session()->Devices().ListViewColumnClick(column);
  };
  cmbCards->OnChange = [this] { cmbCardsChange(); };
  edCurIP->OnChange = [this] { edCurIPChange(); };
  cmbIPAss->OnChange = [this] { cmbIPAssChange(); };
  // Every detail edit goes to edPortChange, which only enables Apply.
  for (TIPEdit* edit : {edIP, edSubMask, edGateway}) edit->OnChange = [this] { edPortChange(); };
  for (TSpinEdit* spin : {edPort, edDataPort}) spin->OnChange = [this] { edPortChange(); };
  // A new name alone is a change worth applying too.
  edName->OnChange = [this] { edPortChange(); };
  // Key presses in the spin fields also enable Apply, before the field has reported a new value.
  edPort->OnKeyDown = [this](int&) { edPortChange(); };
  edDataPort->OnKeyDown = [this](int&) { edPortChange(); };
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  OnClose = [this] { FormClose(); };
}

void TfrmAdv_Main::FormCreate() {
  static const char* const kModeTexts[] = {"ADSL Virtual Dial(PPPoE)", "Dynamic IP Address(DHCP)",
                                           "Static IP Address"};
  for (int mode = kModePppoe; mode <= kModeStatic; ++mode) {
    // The mode value is stored as the entry's data and read back by EntryMode, so deleting or
    // translating entries does not change what an entry means.
    cmbIPAssBak->Items().AddObject(kModeTexts[mode], mode);
  }
  StrRes::ApplyLanguage(this);

  // The adapters the session read when the main window started it, and later reads.
  FillCards();
  // Kept in a member so the subscription ends with the page; each new adapter read refills the
  // list.
  adapters_subscription_ = Session()->OnAdaptersChanged.Add([this] { FillCards(); });
  ApplyPanelCaption(this, plInfo);

  ConnectList();
  // The first tick passes 0 to the passes.
  Timer1->SetTag(0);

  ShowDeviceDetails();
  UpdateDeviceCount();
  if (settings_.start_timer) Timer1->SetEnabled(true);
}

void TfrmAdv_Main::ConnectList() {
  DeviceList& list = Session()->Devices();
  // The view follows the list row by row, so a refresh costs the view only the row it changed.
  list_subscriptions_.push_back(list.OnRowInserted.Add([this](int index) {
    // Inserting a row can change the view's selection; the guard keeps OnSelectItem from selecting
    // in the list again.
    syncing_view_ = true;
    FillRow(ListView->InsertItem(index), index);
    syncing_view_ = false;
  }));
  list_subscriptions_.push_back(list.OnRowDeleted.Add([this](int index) {
    syncing_view_ = true;
    ListView->DeleteItem(index);
    syncing_view_ = false;
  }));
  list_subscriptions_.push_back(
      list.OnRowMoved.Add([this](int from, int to) { ListView->MoveItem(from, to); }));
  list_subscriptions_.push_back(list.OnSorted.Add([this] { SyncListView(); }));
  list_subscriptions_.push_back(list.OnCountChanged.Add([this](int) {
    // A full resync runs only when the per-row events have left the view at a different count than
    // the list; otherwise only the count label and the info panel are refreshed.
    if (ListView->ItemCount() != Session()->Devices().Count()) SyncListView();
    UpdateDeviceCount();
  }));
  list_subscriptions_.push_back(list.OnRowTextsChanged.Add([this](int index) {
    FillRow(ListView->Items(index), index);
    // Only the shown camera's own change refreshes the fields; a refresh of another row must
    // not throw away what the user is typing.
    const DeviceList& rows = Session()->Devices();
    // Compares addresses: the refreshed row must be the very record that is selected, not just one
    // with the same values.
    if (index >= 0 && &rows.Item(index) == rows.SelectedRecord()) ShowDeviceDetails();
  }));
  list_subscriptions_.push_back(list.OnDdnsRefreshed.Add([this](const TDevInfo& stored) {
    // A refresh of another camera, or one without both a DDNS server and an ID, leaves the shown
    // outer address as it is.
    if (&stored != Session()->Devices().SelectedRecord()) return;
    if (stored.DdnsServer.empty() || stored.DdnsId.empty()) return;
    RefreshOuterUrl(stored);
  }));
  list_subscriptions_.push_back(list.OnSelectionChanged.Add([this](int index) {
    syncing_view_ = true;
    // Selects the row under the guard so OnSelectItem does not pass it back, then fills the
    // details by direct call.
    ListView->SetItemIndex(index);
    syncing_view_ = false;
    ListViewSelectItem();
  }));
}

void TfrmAdv_Main::FillRow(TListItem* item, int index) {
  // A null item, such as one the view does not have, is skipped.
  if (item == nullptr) return;
  const DeviceList& list = Session()->Devices();
  // A cell is rewritten only when its text changed.
  item->SetCaption(list.Caption(index));
  for (int sub = 0; sub < 3; ++sub) item->SetSubItem(sub, list.SubItem(index, sub));
}

void TfrmAdv_Main::SyncListView() {
  const DeviceList& list = Session()->Devices();
  syncing_view_ = true;
  // An empty list clears the view in one call; otherwise extra rows are removed from the end,
  // missing ones are added, and every row is refilled.
  if (list.Count() == 0) ListView->ClearItems();  // Find and closing empty a long list at once
  while (ListView->ItemCount() > list.Count()) ListView->DeleteItem(ListView->ItemCount() - 1);
  while (ListView->ItemCount() < list.Count()) ListView->AddItem();
  for (int i = 0; i < list.Count(); ++i) FillRow(ListView->Items(i), i);
  // A Selected() of -1 leaves no row selected.
  ListView->SetItemIndex(list.Selected());
  syncing_view_ = false;
}

// Always returns to the mode selection page and reports the back step as handled.
bool TfrmAdv_Main::Back() {
  ShowPage("TfrmSel_Mode");
  return true;
}

void TfrmAdv_Main::btnFindClick() {
  // The busy cursor lasts for the length of the search call.
  platform::ui::BusyCursor busy;
  Session()->Passes().btnFindClick();
}

void TfrmAdv_Main::Timer1Timer() {
  // Passes the tick count and then raises it, so the passes see 0, 1, 2 on successive seconds.
  Session()->Passes().Timer1Timer(Timer1->Tag());
  Timer1->SetTag(Timer1->Tag() + 1);
}

void TfrmAdv_Main::UpdateDeviceCount() {
  const int count = Session()->Devices().Count();
  // A localized prefix with an English fallback: three cameras read "Count:3".
  std::string text = StrRes::GetString("IDS_DEVCOUNT");
  if (text.empty()) text = "Count:";
  text += std::to_string(count);
  // The caption is set only when its text differs.
  if (lblDevNum->Caption() != text) lblDevNum->SetCaption(text);
  plInfo->SetVisible(count == 0);
  // Export needs at least one row and a visible page; FormHide turns it off.
  spbExport->SetEnabled(count > 0 && Visible());
}

TDevInfo* TfrmAdv_Main::SelectedDevice() {
  const int index = Session()->Devices().Selected();
  // Returns a pointer to the session's record for the selected row, or nullptr when no row is
  // selected.
  return index < 0 ? nullptr : &Session()->Devices().Item(index);
}

void TfrmAdv_Main::ListViewSelectItem() { ShowDeviceDetails(); }

// Recursive: enables or disables every descendant of control, but not control itself.
void TfrmAdv_Main::SetTreeEnabled(TControl* control, bool enabled) {
  for (int i = 0; i < control->ControlCount(); ++i) {
    TControl* child = control->Controls(i);
    child->SetEnabled(enabled);
    SetTreeEnabled(child, enabled);
  }
}

void TfrmAdv_Main::SetReadOnlyLook(TEdit* edit, bool read_only) {
  edit->SetReadOnly(read_only);
  edit->SetColor(read_only ? clBtnFace : clWindow);
}

// The outer address is built only when both DDNS fields are set; otherwise it is emptied, and its
// label and both buttons are disabled along with it.
void TfrmAdv_Main::RefreshOuterUrl(const TDevInfo& device) {
  std::string outer;
  if (!device.DdnsServer.empty() && !device.DdnsId.empty()) {
    outer = Global::DetailOuterUrl(device, settings_.maker_ddns_domain);
  }
  edOuterUrl->SetText(outer);
  const bool has_outer = !outer.empty();
  spbOpenOuterUrl->SetEnabled(has_outer);
  Label6->SetEnabled(has_outer);
  spbCheckOuterUrl->SetEnabled(has_outer);
}

// FFilling is true while the fields are set, so their change handlers do not enable Apply; both
// exits reset it, and Apply always starts disabled for the camera shown.
void TfrmAdv_Main::ShowDeviceDetails() {
  FFilling = true;
  const TDevInfo* selected = SelectedDevice();
  SetTreeEnabled(tabBase, selected != nullptr);
  SetTreeEnabled(tabOther, selected != nullptr);
  // Fill needs a selected camera and a known IP for this computer.
  btnFill->SetEnabled(selected != nullptr && !edCurIP->Text().empty());
  btnApply->SetEnabled(false);
  SetReadOnlyLook(edName, false);

  if (selected == nullptr) {
    for (TEdit* edit : {edName, edUrl, edOuterUrl, lblMac, edDDnsPwd, edVersion}) {
      edit->SetText("");
    }
    for (TIPEdit* edit : {edIP, edSubMask, edGateway}) edit->SetIPString("0.0.0.0");
    FFilling = false;
    return;
  }

  const TDevInfo device = *selected;  // the row may change while the fields fill
  const int kind = device.Kind;
  // Restores all three modes from the hidden copy before the per-kind removals.
  cmbIPAss->Items().Assign(cmbIPAssBak->Items());
  if (kind == DevKind::kDh) {
    const int pppoe = IndexOfMode(cmbIPAss, kModePppoe);
    if (pppoe >= 0) cmbIPAss->Items().Delete(pppoe);
    // The series driver's CGI calls (login check, upgrade) act on the camera shown here.
    if (Session()->Tarn()) Session()->Tarn()->SetDevice(device);
  }
  SetReadOnlyLook(edName, kind == 2 || kind == 3 || kind == 6);
  btnUpgrade->SetVisible(kind == 2 || kind == 5 || kind == 8 || kind == 9);
  btnUpgrade->SetTag(kind);
  edName->SetText(device.DevName);
  edPort->SetValue(device.HttpPort);
  edDataPort->SetValue(device.DataPort);

  // When the camera's mode has been removed from the list, no entry is chosen, and ReadDetailEdits
  // refuses to apply until the user picks one.
  cmbIPAss->SetItemIndex(IndexOfMode(cmbIPAss, device.IPMode));
  // Called directly so the visibility and enabling of the IP fields follow the camera's mode;
  // FFilling keeps this call from enabling Apply.
  cmbIPAssChange();
  edIP->SetIPString(device.IP);
  edSubMask->SetIPString(device.NetMask);
  edGateway->SetIPString(device.Gateway);

  std::string mac = device.Mac;
  // Each blank in the stored MAC is shown as '0', so " A:1B" reads "0A:1B".
  std::replace(mac.begin(), mac.end(), ' ', '0');
  lblMac->SetText(mac);
  Label2->SetVisible(kind != DevKind::kMoi);
  edDDnsPwd->SetVisible(kind != DevKind::kMoi);
  edDDnsPwd->SetText(device.DdnsPwd);
  edVersion->SetText(device.Version);
  edUrl->SetText(Global::LanUrl(device));
  RefreshOuterUrl(device);

  lblDataPort->SetVisible(kind == DevKind::kLibrary);
  edDataPort->SetVisible(kind == DevKind::kLibrary);
  cmbIPAss->SetVisible(kind != DevKind::kMoi);
  Label4->SetVisible(kind != DevKind::kMoi);

  // Removes PPPoE but keeps the chosen mode by its value: a camera on DHCP stays on DHCP at its
  // new index, while a camera on PPPoE is left with no choice.
  if (kind == 3 || kind == 6 || kind == 8) {
    const int chosen = EntryMode(cmbIPAss, cmbIPAss->ItemIndex());
    const int pppoe = IndexOfMode(cmbIPAss, kModePppoe);
    if (pppoe >= 0) cmbIPAss->Items().Delete(pppoe);
    cmbIPAss->SetItemIndex(chosen == kModePppoe ? -1 : IndexOfMode(cmbIPAss, chosen));
  }
  FFilling = false;
}

// DHCP and static show the address fields and PPPoE hides them; only static lets the user edit
// them. An empty choice changes nothing.
void TfrmAdv_Main::cmbIPAssChange() {
  const int mode = EntryMode(cmbIPAss, cmbIPAss->ItemIndex());
  if (mode < 0) return;
  const bool shown = mode == kModeDhcp || mode == kModeStatic;
  for (TControl* control : std::initializer_list<TControl*>{lblIP, edIP, lblSubmask, edSubMask,
                                                            lblGateway, edGateway}) {
    control->SetVisible(shown);
  }
  for (TIPEdit* edit : {edIP, edSubMask, edGateway}) edit->SetEnabled(mode == kModeStatic);
  // A change the user makes enables Apply; a change made while filling does not.
  if (!FFilling) btnApply->SetEnabled(true);
}

void TfrmAdv_Main::edPortChange() {
  if (!FFilling) btnApply->SetEnabled(true);
}

// Passes -1 for an index outside the entries, then copies the adapter's address, mask and gateway
// into the read-only fields and updates the Fill button.
void TfrmAdv_Main::cmbCardsChange() {
  const int index = cmbCards->ItemIndex();
  // The entries are the session's adapters in order.
  Session()->ChooseAdapter(index >= 0 && index < cmbCards->Items().Count() ? index : -1);
  edCurIP->SetText(Session()->AdapterIP());
  edCurSubmask->SetText(Session()->AdapterMask());
  edCurGate->SetText(Session()->AdapterGateway());
  edCurIPChange();
}

void TfrmAdv_Main::edCurIPChange() { btnFill->SetEnabled(!edCurIP->Text().empty()); }

// Uses the localized text, or the English text when there is none; after the message box closes,
// focus goes to the field at fault, if one is given.
void TfrmAdv_Main::Warn(const std::string& text_id, const std::string& english, TControl* focus) {
  std::string text = StrRes::GetString(text_id);
  if (text.empty()) text = english;
  std::string caption = StrRes::GetString("IDS_WARNING");
  if (caption.empty()) caption = "Warning";
  platform::ui::MessageBox(text, caption, platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
  if (focus) focus->SetFocus();
}

// Checks every field first and writes R only when all checks pass, so a refused read leaves the
// record unchanged.
bool TfrmAdv_Main::ReadDetailEdits(TDevInfo& R) {
  // Blank text is checked before the value, so an empty field gets its own message and not the
  // range message.
  if (platform::os::TrimBlanks(edPort->Text()).empty()) {
    Warn("IDS_INPUTPORT", "Please input HTTP port.", edPort);
    return false;
  }
  // A number that is no port would be cut to 16 bits on the wire and land elsewhere.
  const auto is_port = [](int value) { return value >= 1 && value <= 65535; };
  if (!is_port(edPort->Value())) {
    Warn("IDS_PORTRANGE", "Please input a port number from 1 to 65535.", edPort);
    return false;
  }
  // The data port is checked only while its field is shown, which happens only for kLibrary
  // cameras.
  if (edDataPort->Visible() && !is_port(edDataPort->Value())) {
    Warn("IDS_PORTRANGE", "Please input a port number from 1 to 65535.", edDataPort);
    return false;
  }
  const int mode = EntryMode(cmbIPAss, cmbIPAss->ItemIndex());
  if (mode < 0) {
    Warn("IDS_SELECTNETWORK", "Please choose the network type.", cmbIPAss);
    return false;
  }
  R.DevName = std::string(platform::os::TrimBlanks(edName->Text()));
  R.HttpPort = static_cast<uint16_t>(edPort->Value());
  // Clamped because the hidden field can hold up to 99999: 99999 is written as 65535.
  R.DataPort = static_cast<uint16_t>(std::clamp(edDataPort->Value(), 0, 65535));
  R.IPMode = static_cast<uint8_t>(mode);
  R.IP = edIP->IPString();
  R.NetMask = edSubMask->IPString();
  R.Gateway = edGateway->IPString();
  // Each apply marks the DNS servers as given and writes the two fixed servers.
  R.DnsGiven = 1;
  R.Dns1 = kApplyDns1;
  R.Dns2 = kApplyDns2;
  return true;
}

// Only a kCtp camera sets the dialog's kind. Cancel returns false and leaves user and password
// untouched; OK returns both with blanks trimmed.
bool TfrmAdv_Main::AskLogin(int kind, const std::string& password_preset, std::string& user,
                            std::string& password) {
  auto dialog = std::make_unique<TfrmAuthInput>(this);
  if (kind == DevKind::kCtp) dialog->SetKind(kind);
  dialog->edUser->SetText(Session()->DefaultUser());
  dialog->edPwd->SetText(password_preset);
  if (dialog->ShowModal() != mrOk) return false;
  user = std::string(platform::os::TrimBlanks(dialog->edUser->Text()));
  password = std::string(platform::os::TrimBlanks(dialog->edPwd->Text()));
  return true;
}

void TfrmAdv_Main::btnApplyClick() {
  const TDevInfo* selected = SelectedDevice();
  if (selected == nullptr) return;
  // The number shown, not the field's last reported value: Apply by its shortcut key leaves
  // the field being typed in without notice, and the address sent is the one shown.
  const int host = static_cast<int>(edIP->IP() & 0xFF);
  if (host < 1 || host > 254) return;
  // Copied, so the values sent and the MAC used afterwards do not depend on the list row while
  // dialogs are open.
  const TDevInfo current = *selected;
  TDevInfo changed = current;
  if (!ReadDetailEdits(changed)) return;

  using Route = SearchPasses::ApplyRoute;
  std::string user;
  std::string password;
  bool ok = false;
  // kSq610 and kUisp send without a login; kImagia sends only for SubType 2, after a login; kMoi
  // and kDh ask for a login; kLibrary, kCtp and kBin also store the login in the record; any other
  // kind sends nothing.
  switch (changed.Kind) {
    case DevKind::kSq610:
    case DevKind::kUisp:
      ok = Session()->Passes().SendSettings(Route::kApplyButton, current, changed, "", "");
      break;
    case DevKind::kImagia:
      if (current.SubType == 2 && AskLogin(changed.Kind, "", user, password)) {
        ok =
            Session()->Passes().SendSettings(Route::kApplyButton, current, changed, user, password);
      }
      break;
    case DevKind::kMoi:
    case DevKind::kDh:
      if (AskLogin(changed.Kind, "", user, password)) {
        ok =
            Session()->Passes().SendSettings(Route::kApplyButton, current, changed, user, password);
      }
      break;
    case DevKind::kLibrary:
    case DevKind::kCtp:
    case DevKind::kBin: {
      // kBin starts with an empty password, the other two kinds with the session's default.
      const std::string preset = changed.Kind == DevKind::kBin ? "" : Session()->DefaultPassword();
      if (AskLogin(changed.Kind, preset, user, password)) {
        changed.User = user;
        changed.Password = password;
        std::optional<platform::ui::BusyCursor> busy;
        // Every kind but kLibrary shows the busy cursor until the block ends.
        if (changed.Kind != DevKind::kLibrary) busy.emplace();
        ok =
            Session()->Passes().SendSettings(Route::kApplyButton, current, changed, user, password);
      }
      break;
    }
    default:
      break;
  }
  // The 10 ms pause runs whether or not anything was sent.
  std::this_thread::sleep_for(std::chrono::milliseconds(10));
  if (!ok) return;
  // The camera comes back with its new values when it answers the next search.
  RemoveAndFind(current.Mac);
}

// Finds the row by MAC because rows may have moved during the apply; when no row matches, it only
// searches.
void TfrmAdv_Main::RemoveAndFind(const std::string& mac) {
  const int row = Session()->Devices().FindItemByMac(mac);
  if (row >= 0) Session()->Devices().DeleteItem(row);
  btnFindClick();
}

void TfrmAdv_Main::btnFillClick() {
  // Fill works only while the static mode is chosen; any other choice gets an information message.
  if (EntryMode(cmbIPAss, cmbIPAss->ItemIndex()) != kModeStatic) {
    std::string text = StrRes::GetString("IDS_NOFIXIP");
    if (text.empty()) {
      text = "The current network is not \"Fixed IP\", can not use automatic setup function";
    }
    std::string caption = StrRes::GetString("IDS_INFORMATION");
    if (caption.empty()) caption = "Information";
    platform::ui::MessageBox(text, caption, platform::ui::MB_OK | platform::ui::MB_ICONWARNING);
    return;
  }
  std::string question = StrRes::GetString("IDS_AUTOCONFIGIPCAM");
  if (question.empty()) {
    question = "Sure to configurate the camera according to current computer configuration?";
  }
  std::string caption = StrRes::GetString("IDS_CONFIRM");
  if (caption.empty()) caption = "Confirmation";
  if (platform::ui::MessageBox(question, caption,
                               platform::ui::MB_YESNO | platform::ui::MB_ICONQUESTION) !=
      platform::ui::IDYES) {
    return;
  }
  // Keeps field 3 of the camera's address and takes the other fields from this computer's address.
  const uint8_t host = edIP->Field3();
  edIP->SetIPString(edCurIP->Text());
  edIP->SetField3(host);
  // Ports follow the camera number: CameraNo 2 gives HTTP port 83 and data port 556.
  edPort->SetValue(81 + Global::CameraNo);
  edDataPort->SetValue(554 + Global::CameraNo);
  edSubMask->SetIPString(edCurSubmask->Text());
  edGateway->SetIPString(edCurGate->Text());
  // Applies exactly as the button would, with its address check, field checks and login.
  btnApplyClick();
}

void TfrmAdv_Main::spbOpenClick() { OpenCameraUrl(edUrl->Text()); }

void TfrmAdv_Main::spbOpenOuterUrlClick() { OpenCameraUrl(edOuterUrl->Text()); }

// Refills the details from the selected row, so the address opened is that row's, not one left
// over from earlier.
void TfrmAdv_Main::ListViewDblClick() {
  ShowDeviceDetails();
  spbOpenClick();
}

void TfrmAdv_Main::FillCards() {
  // The entries carry the session's records, which a new read replaces: all of them go.
  cmbCards->Items().Clear();
  for (const auto& card : Session()->Adapters()) {
    // Each entry stores a pointer to the session's adapter record; descriptions are cut to 256
    // characters.
    cmbCards->Items().AddObject(card->Description.substr(0, 256), card.get());
  }
  const int chosen = Session()->ChosenAdapter();
  // A chosen index beyond the entries, or -1, leaves nothing selected.
  cmbCards->SetItemIndex(chosen < cmbCards->Items().Count() ? chosen : -1);
  ShowWhyNoCards();
  // Passes the choice to the session and refreshes the fields for this computer and the Fill
  // button.
  cmbCardsChange();
}

void TfrmAdv_Main::ShowWhyNoCards() {
  // The hint explains an empty adapter list; it is cleared once adapters exist.
  cmbCards->SetTextHint(Session()->Adapters().empty()
                            ? LangText("IDS_NOIPV4CARD",
                                       "No network adapter with an IPv4 address: connect this PC "
                                       "to the network.")
                            : "");
}

void TfrmAdv_Main::FormShow() {
  // In the language chosen since.
  ShowWhyNoCards();
  ApplyPanelCaption(this, plInfo);
  ShowDeviceDetails();
  // Each showing starts search round 0.
  Session()->Passes().SearchRound(0, false);
  // Picks the first adapter when there are adapters but none is chosen.
  if (cmbCards->ItemIndex() < 0 && cmbCards->Items().Count() > 0) cmbCards->SetItemIndex(0);
  spbExport->SetEnabled(Session()->Devices().Count() > 0 && Visible());
  // Hiding the page disables the tool; nothing else would bring it back.
  BtnPortMap->SetEnabled(true);
  PageControl->SetActivePage(tabBase);
}

// Disables the tools while the page is hidden; FormShow re-enables Export and the port mapping,
// and a new fill of the details re-enables Fill.
void TfrmAdv_Main::FormHide() {
  spbExport->SetEnabled(false);
  btnFill->SetEnabled(false);
  BtnPortMap->SetEnabled(false);
}

// Runs once, whether reached through OnClose or the destructor.
void TfrmAdv_Main::FormClose() {
  if (closed_) return;
  closed_ = true;
  // The session is the main window's to close.
  Timer1->SetEnabled(false);
}

// Registers the page under its class name, the name that FindPage and ShowPage use.
void RegisterAdvMainPage() { RegisterPageClass<TfrmAdv_Main>("TfrmAdv_Main"); }

// Returns nullptr when no page has that name or the page found is of another class.
TfrmAdv_Main* AdvMainPage() { return dynamic_cast<TfrmAdv_Main*>(FindPage("TfrmAdv_Main")); }
