// main_form.h
//
// TfrmMain, the wizard's one window: a header with the shown page's caption and the logo, the
// content panel every page is shown in (through its PageHost), and a footer with the links
// "Online CD", "Advance", "About..." and "Exit" over a line of distributor text.
//
// Making it does the whole start-up (FormCreate): the distributor's values, the language store,
// the language, the single-instance check, the skin, the offered languages, the camera session's
// start and the first pages. A copy that finds another one running stops there: ShowMainForm is
// then false, the application has been asked to end, the language folder is left to the running
// copy and the session never starts.
//
// It owns the camera session's whole life: made before the pages and handed to each when it is
// made, started before the first page, closed when the window closes (before the pages close)
// and when it goes (before the pages go), freed after them.
//
// The page classes must be registered (RegisterPageClass) before it is made; the welcome page
// registers itself. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/ui/component.h"
#include "platform/ui/controls.h"
#include "wizard/shell/camera_session.h"
#include "wizard/shell/lang_store.h"
#include "wizard/shell/page_base.h"

class TfrmMain : public TForm {
 public:
  // Builds the window over a camera session made from `session` and runs FormCreate.
  explicit TfrmMain(TComponent* AOwner,
                    TCameraSessionSettings session = CameraSessionSettingsFromOptions());
  ~TfrmMain() override;

  // The start-up steps, in order. See the file comment.
  void FormCreate();
  // Closes the advanced page first (its timer stops), then the camera session (discovery stops,
  // then the list empties), then every other page (ending their waits), and asks the
  // application to end.
  void FormClose();
  // Frees the language form (which removes the language folder) and the language list.
  void FormDestroy();

  // Re-applies every text after a language change: the window (and the application's title),
  // the pages in the content panel in its order, and step 1 wherever it is; the title label
  // takes the shown page's caption.
  void RefreshLanguage();

  // "Online CD": opens OemOnlineCD, its "_cn." turned into "_<language>." for any language but
  // "cn". Nothing when OemOnlineCD is empty.
  void lblInsInfoClick();
  // "About...": opens OemAbout unchanged when it is not empty.
  void lblAboutClick();
  void lblAdvClick();
  void lblCloseClick();
  void lblInsInfoMouseEnter(TControl* label);
  void lblInsInfoMouseLeave(TControl* label);

  // One GET of `URL` without redirects or cookies: true exactly when the answer's status is
  // 200. The body is never read; waits are UrlConnectTimeoutMs to connect and
  // UrlHeaderTimeoutMs more for the header block.
  bool UrlAnswers200(const std::string& URL) const;
  int UrlConnectTimeoutMs = 20000;
  int UrlHeaderTimeoutMs = 20000;

  PageHost& Host() { return *host_; }
  // The wizard's camera session, made before the pages and handed to each; it is closed before
  // they go and freed after them.
  TCameraSession& Session() { return *session_; }
  // False when start-up found another copy running: the window must not be shown.
  bool ShowMainForm() const { return show_main_form_; }
  // The language form made by FormCreate (nullptr after FormDestroy).
  TfrmStrRes* StrResForm() const { return str_res_.get(); }

  // The language files offered on the welcome page, full paths.
  std::vector<std::string> LanguageFiles;
  // Fills LanguageFiles from the language folder: the files with a display name for the
  // current language.
  void FillLanguageFiles();
  // The distributor's values, read once at start-up.
  std::string OemOnlineCD;  // option "OnlineCD"
  std::string OemAbout;     // option "guanyu"
  int OemVideoId = 0;       // option "MVideoId"

  TPanel* Panel2;  // header
  TTeLabel* lblCaption;
  TImage* Image1;
  TPanel* Bevel2;
  TPanel* plContent;
  TPanel* Panel4;  // footer links
  TTeLabel* lblInsInfo;
  TTeLabel* lblAdv;
  TTeLabel* lblAbout;
  TTeLabel* lblClose;
  TPanel* Panel3;  // distributor text
  TLabel* Label1;
  TTimer* Timer1;

 private:
  void ApplyMainTexts();
  // Places the footer's links at their designed places, each moved right as far as it needs to
  // keep clear of the one before it, and the row moved left when it would run out of the
  // footer. Runs whenever a link's text changes its size.
  void LayOutFooterLinks();

  std::unique_ptr<TCameraSession> session_;
  std::unique_ptr<PageHost> host_;
  std::unique_ptr<TfrmStrRes> str_res_;
  bool show_main_form_ = true;
};
