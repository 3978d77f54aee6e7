/*
 * A modal countdown shown while a camera restarts. Timer1 ticks once a second and closes the
 * window with result 2 at zero. Timer2 polls the session's device list every 100 ms and ends the
 * modal run with result 0 once the camera appears. RunCountdown sets total and remaining to the
 * same value before showing, so the elapsed time is their difference. Cancel and the close box go
 * through FormCloseQuery, which asks the user unless the run already ended with OK or timed out.
 */
#include "wizard/pages/countdown.h"

#include <memory>

#include "foundation/forms/lang_apply.h"
#include "platform/ui/dialog_service.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/camera_session.h"

namespace {
constexpr TColor kRed = 0x000000FF;
// The camera is looked for only after it had this long to restart.
constexpr int32_t kSettleSeconds = 30;
}  // namespace

TfrmCountdown::TfrmCountdown(TComponent* AOwner, const TCameraSession* session)
    : TForm(AOwner), session_(session) {
  SetName("frmCountdown");
  SetCaption("Countdown of restarting");
  SetBounds(0, 0, 400, 170);
  SetBorderStyle(bsDialog);
  SetPosition(poMainFormCenter);
  SetPosition(poMainFormCenter);
  lblTime = CreateControl<TTeLabel>(this, this, "lblTime", 20, 16, 360, 40);
  lblTime->Font().SetBold(true);
  lblTime->Font().SetSize(20);
  lblTime->SetAlignment(taCenter);
  lblHint = CreateControl<TTeLabel>(this, this, "lblHint", 20, 64, 360, 50);
  lblHint->SetWordWrap(true);
  lblHint->SetCaption("The camera is restarting...");
  btnCancel = CreateControl<TTeButton>(this, this, "btnCancel", 158, 126, 84, 26);
  btnCancel->SetCaption("&Cancel");
  btnCancel->SetCancel(true);
  btnCancel->OnClick = [this] { btnCancelClick(); };
  Timer1 = Create<TTimer>(this);
  Timer1->SetName("Timer1");
  Timer1->SetInterval(1000);
  Timer1->OnTimer = [this] { Timer1Timer(); };
  Timer2 = Create<TTimer>(this);
  Timer2->SetName("Timer2");
  Timer2->SetInterval(100);
  Timer2->OnTimer = [this] { Timer2Timer(); };
  OnCloseQuery = [this](bool& CanClose) { FormCloseQuery(CanClose); };
  FormCreate();
}

// The form starts as cancelled (result 1), so closing through the question leaves 1 unless a timer
// changes it.
void TfrmCountdown::FormCreate() {
  StrRes::ApplyLanguage(this);
  SetRemaining(60);
  blink_ = 0;
  total_ = 60;
  result_ = 1;
}

void TfrmCountdown::SetRemaining(int32_t Seconds) {
  remaining_ = Seconds;
  lblTime->SetCaption(std::to_string(remaining_));
}

void TfrmCountdown::Timer1Timer() {
  if (remaining_ > 0) --remaining_;
  lblTime->SetCaption(std::to_string(remaining_));
  // With blink on, odd remaining values use the window-text colour and even ones use red. Counting
  // from 60, the first tick shows 59 in window text and the next shows 58 in red.
  if (blink_ != 0) lblHint->Font().SetColor(remaining_ % 2 != 0 ? clWindowText : kRed);
  if (remaining_ < 1) {
    result_ = 2;
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
    Close();
  }
}

void TfrmCountdown::Timer2Timer() {
  // With a total of 60, the first look happens when remaining is 29, 31 seconds in. A 30-second
  // countdown never looks, since elapsed time tops out at 30.
  if (total_ - remaining_ <= kSettleSeconds) return;
  if (session_ == nullptr) return;
  const DeviceList& list = session_->Devices();
  if (list.FindItemByMac(mac_) >= 0 || list.FindItemByIp(ip_) >= 0) {
    result_ = 0;
    SetModalResult(mrOk);
    Timer1->SetEnabled(false);
    Timer2->SetEnabled(false);
  }
}

void TfrmCountdown::btnCancelClick() {
  result_ = 1;
  Close();
}

void TfrmCountdown::FormCloseQuery(bool& CanClose) {
  // OK from Timer2 and a timed-out run both close without the question.
  if (ModalResult() == mrOk || result_ == 2) return;
  using namespace platform::ui;
  const int answer = MessageBox(
      LangText("IDS_CANCELWAIT",
               "make sure you want to cancel the wait? if you cancel the wait, it will return "
               "to the \"Select Camera\" interface."),
      LangText("IDS_CONFIRM", "Confirmation"), MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
  CanClose = answer == IDYES;
}

int32_t RunCountdown(const TCameraSession* session, int32_t Seconds, const std::string& Mac,
                     const std::string& Ip, const std::string& Hint) {
  auto form = std::make_unique<TfrmCountdown>(nullptr, session);
  form->SetTotal(Seconds);
  form->SetRemaining(Seconds);
  form->SetMac(Mac);
  form->SetIp(Ip);
  if (!Hint.empty()) {
    form->lblHint->SetCaption(Hint);
    form->SetBlink(1);
  }
  form->ShowModal();
  return form->Result();
}
