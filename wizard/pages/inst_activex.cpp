/*
 * Builds the control-install wizard page and runs its two checks. The first asks whether the
 * control file named in Config.ini is in the system folder, and starts the named installer from
 * the program folder's ActiveX directory when it is not. The second asks whether any adapter
 * reports an address. FormShow and Redetect enable Timer1, whose single tick disables it, runs
 * CheckActiveX and, only if that passes, CheckInternet, reveals the Next buttons, and then either
 * moves on or shows Redetect. Both checks report through SetStatus into Label1, so the last
 * message written is the one left on screen.
 */
#include "wizard/pages/inst_activex.h"

#include <QCoreApplication>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "foundation/forms/lang_apply.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"
#include "platform/os/shell.h"
#include "wizard/pictures/pictures.h"

// Delegates with empty settings, so the system folder comes from the platform and the adapters
// from GetAdapters.
TfrmInstActiveX::TfrmInstActiveX(TComponent* AOwner)
    : TfrmInstActiveX(AOwner, TInstActiveXSettings{}) {}

TfrmInstActiveX::TfrmInstActiveX(TComponent* AOwner, TInstActiveXSettings settings)
    : TfrmPageBase(AOwner), settings_(std::move(settings)) {
  // Resolved once here, so every later CheckActiveX call joins the control name onto the same
  // folder.
  if (settings_.system_folder.empty()) {
    settings_.system_folder = platform::os::GetSpecialFolder(platform::os::SpecialFolder::kSystem);
  }
  SetName("frmInstActiveX");
  SetCaption("Install ActiveX");
  SetBounds(0, 0, 652, 395);
  Panel1 = CreateControl<TTePanel>(this, this, "Panel1", 0, 0, 652, 350);
  Panel1->SetBevelOuter(bvNone);
  Panel1->SetColor(0x00FFFFFF);
  Image1 = CreateControl<TImage>(this, Panel1, "Image1", 226, 40, 200, 150);
  Pictures::Load(Image1, "installer");
  Label1 = CreateControl<TTeLabel>(this, Panel1, "Label1", 40, 210, 572, 80);
  Label1->SetAlignment(taCenter);
  Label1->SetWordWrap(true);
  Label1->Font().SetColor(0x000000FF);
  Label1->Font().SetSize(12);  // 16 pixels at 96 dots per inch
  Label1->SetCaption("Checking ActiveX...");
  Buttons = MakeStepButtons(this);
  // The Next buttons stay hidden until Timer1Timer has produced a first result.
  Buttons.btnNext->Hide();
  Buttons.btnJNext->Hide();
  btnRepair = CreateControl<TTeButton>(this, this, "btnRepair", 246, 360, 130, 26);
  btnRepair->SetCaption("&Redetect");
  btnRepair->Hide();
  btnRepair->OnClick = [this] { btnRepairClick(); };
  Timer1 = Create<TTimer>(this);
  Timer1->SetName("Timer1");
  // Each enable gives one check two seconds later, because Timer1Timer switches the timer off
  // again.
  Timer1->SetInterval(2000);
  Timer1->SetEnabled(false);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  OnShow = [this] { FormShow(); };
  OnHide = [this] { FormHide(); };
  FormCreate();
}

void TfrmInstActiveX::FormCreate() { StrRes::ApplyLanguage(this); }

void TfrmInstActiveX::FormShow() { Timer1->SetEnabled(true); }

void TfrmInstActiveX::FormHide() { Timer1->SetEnabled(false); }

bool TfrmInstActiveX::Back() {
  ShowPage(BackTarget("TfrmInstActiveX"));
  return true;
}

bool TfrmInstActiveX::Next() {
  ShowPage(NextTarget("TfrmInstActiveX"));
  return true;
}

void TfrmInstActiveX::btnRepairClick() {
  btnRepair->Hide();
  Timer1->SetEnabled(true);
}

void TfrmInstActiveX::Timer1Timer() {
  // Disabled before the checks run: CheckInternet pumps events, and a timer still enabled could
  // fire again and re-enter this method.
  Timer1->SetEnabled(false);
  // The && short-circuits. When the control check fails, the network check is skipped and the
  // control message stays on the label, so a CD error remains visible.
  const bool ready = CheckActiveX() && CheckInternet();
  Buttons.btnNext->Show();
  Buttons.btnJNext->Show();
  if (ready) {
    Next();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } else {
    btnRepair->Show();
  }
}

void TfrmInstActiveX::SetStatus(const std::string& id, const char* english) {
  Label1->SetCaption(LangText(id, english));
}

bool TfrmInstActiveX::CheckActiveX() {
  using platform::os::FindCaseInsensitive;
  const std::string folder = platform::os::ProgramFolder();
  std::string install;
  std::string ocx_file;
  if (const auto config =
          FindCaseInsensitive(folder, "Config.ini", platform::os::PathKind::kFile)) {
    platform::os::IniFile ini(*config);
    install = ini.ReadString("ActiveX", "Install", "");
    ocx_file = ini.ReadString("ActiveX", "OcxFile", "");
  }
  // The installer is looked up name by name, so a name holding ".." finds nothing.
  std::optional<std::string> installer;
  // Both keys must be non-empty. A missing key leaves installer unset, which reports the CD error
  // without any launch.
  if (!install.empty() && !ocx_file.empty()) {
    installer = FindCaseInsensitive(folder, "ActiveX/" + install, platform::os::PathKind::kFile);
  }
  if (!installer) {
    SetStatus("IDS_CDERROR", "CD error please contact with the businessman!");
    return false;
  }
  const std::string control = platform::os::JoinPath(settings_.system_folder, ocx_file);
  // An existing control file returns before any launch, so the installer runs only when the file
  // is absent.
  if (platform::os::FileExists(control)) {
    SetStatus("IDS_AXInstalled", "The ActiveX installed!");
    return true;
  }
  // The file is re-tested right after StartProgram returns. An installer that has not yet written
  // the file counts as failed until a later Redetect finds it.
  if (platform::os::StartProgram({*installer}) && platform::os::FileExists(control)) {
    SetStatus("IDS_AXInstall", "The ActiveX installed successfully!");
    return true;
  }
  SetStatus("IDS_AXInsErr", "ActiveX installation failed!");
  return false;
}

bool TfrmInstActiveX::CheckInternet() {
  SetStatus("IDS_Linking", "Checking the computer's network connection state...");
  // Events are pumped so the label repaints before the adapters are enumerated, and again at the
  // end so the final status is drawn.
  QCoreApplication::processEvents();
  TAdapterList adapters;
  if (settings_.get_adapters) {
    settings_.get_adapters(adapters);
  } else {
    GetAdapters(adapters);
  }
  bool connected = false;
  for (const auto& card : adapters) {
    if (!card->IPAddress.empty() && card->IPAddress != "0.0.0.0") connected = true;
  }
  // Called on both outcomes, including when the list was filled by settings_.get_adapters.
  FreeAdapters(adapters);
  if (connected) {
    SetStatus("IDS_Linked", "Network connection is regular");
  } else {
    SetStatus("IDS_LINKERR", "Network connection, check your computer's network connection state!");
  }
  QCoreApplication::processEvents();
  return connected;
}
