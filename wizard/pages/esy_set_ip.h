// esy_set_ip.h
//
// TfrmEsy_SetIP, step 4 of the easy mode. Each time it is shown it gives the chosen camera an
// address that fits the PC's network: it keeps a usable one or derives a new one from the PC's
// subnet and the camera's MAC, moves factory ports, sets the PC's gateway and two public DNS
// servers, writes it all with the Apply of the camera session the page was made with, waits for
// the camera to come back at its new address in the session's list, checks that its web server
// answers and shows its LAN URL. Next confirms the camera's login and leads to the WiFi step.
//
// Runs: every showing starts a run. The waits run on the main thread (sleeping on the page's
// clock in 100 ms steps and handling pending messages between them), so a user can go back to
// step 3 and choose again while one waits; the newer run supersedes the older, which then ends
// without a word. A run left by Back goes on and reports on the hidden page, but only sends
// the page back while it is shown. Closing the page (program end) ends a wait at once.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/clock.h"
#include "platform/ui/controls.h"
#include "platform/ui/main_thread.h"
#include "wizard/camera/dev_info.h"
#include "wizard/pages/easy_common.h"
#include "wizard/shell/page_base.h"

class TCheckDevThread;

// What the step does with a camera.
struct TEasyIpPlan {
  enum Action {
    kKeep,   // nothing to write: check access at once
    kWrite,  // write New
    kError,  // the PC has no usable address or the camera's is not dotted: write nothing
  };
  Action action = kError;
  TDevInfo New;
};

// The settings the step gives `Camera` in the PC's network (`PcIp`, `Gateway`). `ClockMs`
// (0..999) stands in for a MAC without a usable pair; `Avoid` lists addresses other devices
// hold. A derived host number that would be 0, 255, the PC's, the gateway's or an avoided
// one moves on to the next free number of 1..254.
TEasyIpPlan PlanNewSettings(const TDevInfo& Camera, const std::string& PcIp,
                            const std::string& Gateway, int ClockMs,
                            const std::vector<std::string>& Avoid);
// The number taken from the MAC text: the last hex pair that is not "00", stepping three
// characters at a time from the end; -1 when there is none.
int MacSeed(const std::string& Mac);
// True when both are dotted IPv4 addresses whose first three octets match.
bool SameSubnet24(const std::string& A, const std::string& B);
// The first three octets of `PcIp` and `CameraOctet + R` (mod 255 above 255) as the fourth.
std::string MakeSubnetIp(const std::string& PcIp, int CameraOctet, int R);

class TfrmEsy_SetIP : public TEasyStep {
 public:
  TfrmEsy_SetIP(TComponent* AOwner, TCameraSession* session);
  ~TfrmEsy_SetIP() override;

  // Refused without a current camera or when its login is not confirmed; else Authenticated
  // and the WiFi step.
  bool Next() override;

  void FormShow();
  void FormHide();
  void Timer2Timer();
  void StartSetIP();
  void OneKeySetIP(const TDevInfo& Camera);
  void WaitForCamera(const TDevInfo& Camera, const TDevInfo& New);
  // Not Ok: back to step 3, then a box with IDS_CONFIGUR_ERROR and `Reason` (what failed,
  // when known), so the user can read why.
  void StartAccessCheck(const TDevInfo& Device, bool Ok, const std::string& Reason = {});
  void AccessCheckDone(TCheckDevThread& Thread);
  // Confirms the current camera's login: silently when the known one works, else through the
  // login dialog. False when cancelled.
  bool AskCredentials();
  void spbOpenLanUrlClick();

  // The clock the waits sleep on (tests bring a fake one); it must outlive the page.
  void SetClock(platform::os::Clock& clock) { clock_ = &clock; }
  // The number of the newest run (tests).
  int Run() const { return run_; }

  TTeLabel* lblChecking;
  TImage* Image1;
  TTeLabel* lblOK;
  TTeLabel* Label10;
  TEdit* edLanUrl;
  TTeSpeedButton* spbOpenLanUrl;
  TImage* imgArrow;
  TTeLabel* lblDevAuthInfo;
  TEdit* edIP;
  TEdit* edPort;
  TEdit* edSubMask;
  TEdit* edRtspPort;
  TEdit* edGateway;
  TTimer* Timer2;
  TStepButtons Buttons;

 private:
  // Whether run `run` may go on: it is the newest and the page is not closing.
  bool Current(int run) const;
  // Back, only while the page is shown.
  void BackIfShown();
  std::string OwnNote() const;
  // Sleeps one step of a wait and handles pending messages.
  void WaitStep(int ms);

  platform::os::Clock* clock_;
  int run_ = 0;
  bool closing_ = false;
  platform::ui::QtMainThreadHook main_thread_;  // outlives the checks
  std::vector<std::unique_ptr<TCheckDevThread>> checks_;
};

void RegisterEsySetIpPage();
