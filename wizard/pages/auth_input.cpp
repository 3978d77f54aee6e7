/*
 * A modal login dialog for a camera. The constructor lays out the account and password edits and
 * the OK and Cancel buttons, then applies the language file over the built-in captions. SetKind,
 * SetUrl and SetCheck must be called before OK is pressed, because Check reads the stored kind,
 * base URL and testing switch. btnOKClick passes the edits' texts to Check and closes with OK only
 * when it returns 0. Any other result leaves the dialog open behind an access-error message.
 */
#include "wizard/pages/auth_input.h"

#include <string_view>

#include "foundation/convert.h"
#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "foundation/tools.h"
#include "platform/os/ascii.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/tarn_series.h"

TfrmAuthInput::TfrmAuthInput(TComponent* AOwner) : TForm(AOwner) {
  SetName("frmAuthInput");
  SetCaption("Validate Authentication");
  SetBounds(0, 0, 400, 206);
  SetBorderStyle(bsDialog);
  SetPosition(poOwnerFormCenter);

  Label3 = CreateControl<TTeLabel>(this, this, "Label3", 16, 12, 368, 16);
  Label3->SetCaption("Please input the camera's account and password.");
  Label1 = CreateControl<TTeLabel>(this, this, "Label1", 16, 44, 80, 16);
  Label1->SetCaption("Account:");
  edUser = CreateControl<TEdit>(this, this, "edUser", 120, 40, 264, 22);
  // Both edits accept at most 13 characters, and longer text set into them is cut:
  // "a-very-long-user-name" becomes "a-very-long-u".
  edUser->SetMaxLength(13);
  Label2 = CreateControl<TTeLabel>(this, this, "Label2", 16, 76, 80, 16);
  Label2->SetCaption("Password:");
  edPwd = CreateControl<TEdit>(this, this, "edPwd", 120, 72, 264, 22);
  edPwd->SetMaxLength(13);
  edPwd->SetPasswordChar('*');
  lblTip = CreateControl<TTeLabel>(this, this, "lblTip", 16, 104, 368, 32);
  lblTip->SetWordWrap(true);
  lblTip->SetCaption("Default username is \"rediz\", password is blank.");
  btnOK = CreateControl<TTeButton>(this, this, "btnOK", 210, 152, 84, 26);
  btnOK->SetCaption("&OK");
  btnOK->SetDefault(true);
  btnOK->OnClick = [this] { btnOKClick(); };
  btnCancel = CreateControl<TTeButton>(this, this, "btnCancel", 300, 152, 84, 26);
  btnCancel->SetCaption("&Cancel");
  // Escape triggers this button, and its modal result ends a modal run with Cancel before anything
  // is sent.
  btnCancel->SetModalResult(mrCancel);
  btnCancel->SetCancel(true);
  btnCancel->OnClick = [this] { btnCancelClick(); };
  TeForm1 = Create<TComponent>(this);
  TeForm1->SetName("TeForm1");

  // This runs after all captions are set, so a language file's entries replace them, as happens
  // for Label3.
  StrRes::ApplyLanguage(this);
}

void TfrmAuthInput::SetKind(int Kind) {
  kind_ = Kind;
  if (Kind == 5) lblTip->SetCaption(StrRes::GetString("IDS_DEFAULTACCOUNT"));
}

void TfrmAuthInput::SetUrl(const std::string& Url) { url_ = Url; }

void TfrmAuthInput::SetCheck(bool On) { check_ = On; }

int8_t TfrmAuthInput::Check(const std::string& User, const std::string& Password) {
  if (!check_) return 0;
  // The camera may take seconds to answer; the window cannot be used meanwhile.
  platform::ui::BusyCursor busy;
  // Blanks around both fields are dropped before sending, so " admin " goes out as "admin" and an
  // all-blank account goes out empty.
  const std::string user(platform::os::TrimBlanks(User));
  const std::string password(platform::os::TrimBlanks(Password));
  switch (kind_) {
    case 2:
    case 8: {
      // The camera's own query fields; the values are encoded so that a "&" or "#" typed in
      // a password cannot change the request.
      const std::string url = url_ + "/get_params.cgi?user=" + TTools::UrlEncode(user) +
                              "&pwd=" + TTools::UrlEncode(password);
      std::string content;
      // Any body containing "var" counts as accepted. A failed request or any other reply, such as
      // an HTML error page, is refused.
      if (TTools::HttpGet(url, content, HttpTimeoutMs, user, password) &&
          content.find("var") != std::string::npos) {
        return 0;
      }
      return -2;
    }
    case 5: {
      // "http://" + host + ":" + port; the port is what follows the first ":" after the scheme.
      constexpr size_t kScheme = 7;
      const size_t colon = url_.size() > kScheme - 1 ? url_.find(':', kScheme - 1) : url_.npos;
      if (colon == std::string::npos) return -2;
      int port = 0;
      if (!Convert::TryStrToInt(url_.substr(colon + 1), port)) return -2;
      const std::string host = colon > kScheme ? url_.substr(kScheme, colon - kScheme) : "";
      CtpSocketPtr socket = GetCtpSocket(host, port);
      // -1 is returned only when no pooled socket can be had; a refused login gives -2.
      if (!socket) return -1;
      if (!CtpLogin(socket, user, password)) return -2;
      // Inside a modal run, a successful login already ends the run with OK here.
      if (Modal()) SetModalResult(mrOk);
      return 0;
    }
    case 9:
      // Without a series driver this kind is refused.
      return TarnDevice && TarnDevice->CheckAuth(url_, user, password) ? 0 : -2;
    default:
      return -2;
  }
}

void TfrmAuthInput::btnOKClick() {
  const int8_t result = Check(edUser->Text(), edPwd->Text());
  if (result == 0) {
    SetModalResult(mrOk);
    return;
  }
  StrRes::MsgBox("IDS_ERRACCESS", "IDS_ERROR", platform::ui::MB_OK | platform::ui::MB_ICONERROR);
}

void TfrmAuthInput::btnCancelClick() { SetModalResult(mrCancel); }
