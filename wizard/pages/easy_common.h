// easy_common.h
//
// What the numbered steps of the easy mode share: their message texts with an English
// fall-back (a program run without language files still reads), the Back and Next buttons
// every step carries, and the information board behind their help links.
//
// Main thread only.
#pragma once

#include <optional>
#include <string>

#include "foundation/str_res.h"
#include "platform/ui/controls.h"
#include "wizard/camera/dev_info.h"
#include "wizard/shell/global.h"
#include "wizard/shell/page_base.h"

// The error box the steps show when a camera does not answer: IDS_CANTCONNECT, captioned
// IDS_ERROR, with the error icon.
void ShowCantConnect();

// The camera the easy mode is setting up (`session`'s chosen camera); none without one or
// without a session. A "DH" camera's record is also handed to the series driver, since the IP step
// may have moved the camera since it was chosen and the driver's calls go to the address it holds.
std::optional<TDevInfo> ChosenCamera(const TCameraSession* session);

// Gives a skinned panel of `form` the caption the language file names for it: the language code
// gives such panels only their hints, which would leave the form's own English text on a page
// of another language. Nothing changes when the language file has no text for it.
void ApplyPanelCaption(TForm* form, TControl* panel);

// A step's Back and Next buttons: the long ones and their short twins. Their clicks run the
// page's Back and Next; Next is the page's default button and takes the focus when the page is
// shown (a page with a field to fill first names that instead).
struct TStepButtons {
  TTeButton* btnPre;
  TTeButton* BtnJPre;
  TTeButton* btnNext;
  TTeButton* btnJNext;
};
TStepButtons MakeStepButtons(TfrmPageBase* page);

// A step whose Back and Next follow the step graph for its class name.
class TEasyStep : public TfrmPageBase {
 public:
  bool Back() override;
  bool Next() override;

 protected:
  // `session`: the camera session the step works on (null for steps without cameras).
  TEasyStep(TComponent* AOwner, std::string class_name, TCameraSession* session = nullptr);
  const std::string& ClassName() const { return class_name_; }

 private:
  std::string class_name_;
};

// Steps 1 and 2: what to connect, a picture, and a help link that opens the information
// board with the message text `help_id` (`help_english` without a language). The link shows
// the hand cursor over the whole page while the mouse is on it.
class TEasyConnectStep : public TEasyStep {
 protected:
  TEasyConnectStep(TComponent* AOwner, std::string class_name, const char* link_name,
                   const char* help_id, const char* help_english);
  // Runs the help link.
  void ShowHelp();
  void LinkMouseEnter();
  void LinkMouseLeave();

 public:
  TTeLabel* Label1;
  TImage* Image1;
  TStepButtons Buttons;

 protected:
  TTeLabel* link_;

 private:
  const char* help_id_;
  const char* help_english_;
};
