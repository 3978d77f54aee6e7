/*
 * Builds the welcome page's controls in code, wires their handlers, then loads its language texts,
 * its language list and the advanced-mode option. The language combo gets one entry per file in
 * the main window's LanguageFiles, in that order, so a selected index maps back to a file.
 * Choosing an entry switches StrRes's language, has the main window refresh its texts, refills the
 * list and writes the code to option.ini. Both start buttons show step 1 through the free
 * ShowPage. Option writes go through WriteOption, which reports an EIniFileException in a message
 * box and carries on.
 */
#include "wizard/shell/sel_mode.h"

#include "foundation/forms/lang_apply.h"
#include "foundation/option_file.h"
#include "foundation/str_res.h"
#include "platform/ui/dialog_service.h"
#include "wizard/pictures/pictures.h"
#include "wizard/shell/main_form.h"

namespace {

// An option file write that fails is told to the user; the page goes on.
template <class Write>
void WriteOption(Write write) {
  // Opens a fresh TOptionFile for each write; only EIniFileException is caught, so any other
  // exception from write reaches the caller.
  try {
    TOptionFile ini("option.ini");
    write(ini);
  } catch (const EIniFileException& e) {
    platform::ui::MessageBox(e.what(), StrRes::GetString("IDS_ERROR"),
                             platform::ui::MB_OK | platform::ui::MB_ICONERROR);
  }
}

}  // namespace

TfrmSel_Mode::TfrmSel_Mode(TComponent* AOwner)
    : TfrmPageBase(AOwner), main_(dynamic_cast<TfrmMain*>(AOwner)) {
  SetName("frmSel_Mode");
  SetCaption("Welcome to the IP camera setup wizard");
  SetBounds(0, 0, 652, 395);
  Label5 = CreateControl<TLabel>(this, this, "Label5", 32, 24, 400, 36);
  Label5->SetCaption("Welcome");
  Label5->Font().SetSize(20);
  Label5->Font().SetBold(true);
  Label5->Font().SetColor(0x00FF0000);
  TeLabel2 = CreateControl<TTeLabel>(this, this, "TeLabel2", 32, 76, 588, 48);
  TeLabel2->SetWordWrap(true);
  TeLabel2->SetCaption(
      "The use of IP camera setup wizard, click one step operation, you will complete the IP "
      "camera installation and basic parameters.");
  Label3 = CreateControl<TTeLabel>(this, this, "Label3", 32, 132, 588, 48);
  Label3->SetWordWrap(true);
  Label3->SetCaption(
      "Note: Please make sure the IP camera and the PC running this software are in the same "
      "local network(LAN).");
  lblLan = CreateControl<TTeLabel>(this, this, "lblLan", 32, 204, 110, 20);
  lblLan->SetCaption("Language:");
  cmbLan = CreateControl<TTeComboBox>(this, this, "cmbLan", 148, 200, 200, 24);
  cmbLan->SetStyle(csDropDownList);
  cmbLan->OnChange = [this] { cmbLanChange(); };
  Image1 = CreateControl<TImage>(this, this, "Image1", 420, 190, 200, 120);
  Pictures::Load(Image1, "welcome");
  btnEasy = CreateControl<TTeButton>(this, this, "btnEasy", 232, 320, 120, 32);
  btnEasy->SetCaption("&Start");
  btnEasy->OnClick = [this] { btnEasyClick(); };
  btnEasy->SetDefault(true);
  SetActiveControl(btnEasy);
  TeButton1 = CreateControl<TTeButton>(this, this, "TeButton1", 356, 320, 36, 32);
  TeButton1->SetCaption(" >>");
  TeButton1->OnClick = [this] { btnEasyClick(); };
  chkAdvMode = CreateControl<TTeCheckBox>(this, this, "chkAdvMode", 32, 360, 20, 20);
  chkAdvMode->Hide();
  chkAdvMode->OnClick = [this] { chkAdvModeClick(); };
  Label4 = CreateControl<TTeLabel>(this, this, "Label4", 52, 362, 300, 16);
  Label4->Hide();
  Label4->OnClick = [this] { Label4Click(); };
  // Called last because it reads cmbLan and chkAdvMode, which must exist by then.
  FormCreate();
}

void TfrmSel_Mode::FormCreate() {
  StrRes::ApplyLanguage(this);
  FillLanguageCombo();
  // Setting the box runs its click handler, which stores the value back.
  chkAdvMode->SetChecked(TOptionFile("option.ini").ReadBool("DevFind", "advmode", false));
}

std::string TfrmSel_Mode::LanguageCode(const std::string& path) {
  // Example: "dir/app.len" gives the name "app.len", the extension "len" and the code "en"; a name
  // without a dot gives "". Only '/' separates folders.
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const auto dot = name.find_last_of('.');
  if (dot == std::string::npos) return "";
  std::string ext = name.substr(dot + 1);
  if (!ext.empty() && (ext[0] == 'l' || ext[0] == 'L')) ext.erase(0, 1);
  return ext;
}

void TfrmSel_Mode::FillLanguageCombo() {
  cmbLan->Items().Clear();
  int selected = -1;
  if (main_) {
    for (const std::string& file : main_->LanguageFiles) {
      const std::string code = LanguageCode(file);
      std::string name;
      // An entry is added even when no name is found, with empty text, so item positions keep
      // matching LanguageFiles.
      if (StrRes::LangIni)
        StrRes::ReadIniText(*StrRes::LangIni, "Global", "Name_" + code, name, "");
      const int index = cmbLan->Items().Add(name);
      // If several files share the current code, the last one is selected; if none does, -1 leaves
      // nothing selected.
      if (code == StrRes::CurLang) selected = index;
    }
  }
  cmbLan->SetItemIndex(selected);
}

void TfrmSel_Mode::cmbLanChange() {
  const int index = cmbLan->ItemIndex();
  // The bounds check rejects -1 (no selection). The list is refilled after the refresh so that the
  // names read in the new language.
  if (main_ && index >= 0 && index < static_cast<int>(main_->LanguageFiles.size())) {
    StrRes::SetLanguage(LanguageCode(main_->LanguageFiles[index]));
    main_->RefreshLanguage();
    FillLanguageCombo();
  }
  // Runs even when nothing was switched, and then stores the unchanged language.
  WriteOption([](TOptionFile& ini) { ini.WriteString("Global", "lan", StrRes::CurLang); });
}

void TfrmSel_Mode::btnEasyClick() { ShowPage("TfrmLinkSource"); }

void TfrmSel_Mode::chkAdvModeClick() {
  const bool checked = chkAdvMode->Checked();
  WriteOption([checked](TOptionFile& ini) { ini.WriteBool("DevFind", "advmode", checked); });
}

// SetChecked runs chkAdvModeClick, so clicking the label also stores the option.
void TfrmSel_Mode::Label4Click() { chkAdvMode->SetChecked(!chkAdvMode->Checked()); }

void RegisterSelModePage() { RegisterPageClass<TfrmSel_Mode>("TfrmSel_Mode"); }
