// page_base.h
//
// The wizard's pages and how the main window switches between them. Every page is a form
// derived from TfrmPageBase, embedded in the main window's content panel; one is visible at a
// time. PageHost does the main window's part: it creates a page on first use by its class name
// (through a factory each page class registers), keeps it until the main window goes, shows it,
// hides the one shown before and puts the page's caption into the title label. It also runs the
// footer's mode toggle and its exit label.
//
// Page classes register their factory explicitly (RegisterPageClass) from code the program
// calls: a registration object alone in a page's file would be dropped from a static library.
//
// Main thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/ui/component.h"

class TCameraSession;

// A page of the wizard: a form without controls of its own, with three operations its Back and
// Next buttons and the exit label ask. The base versions all return true.
class TfrmPageBase : public TForm {
 public:
  // `session` is the wizard's camera session (the main window's), which must outlive the page;
  // null for a page that works without cameras.
  explicit TfrmPageBase(TComponent* AOwner, TCameraSession* session = nullptr);

  // Leave the page backwards (usually ShowPage of the previous step).
  virtual bool Back();
  // Leave the page forwards; false keeps the page shown.
  virtual bool Next();
  // May the program be closed now.
  virtual bool MayClose();

  // The camera session the page was made with; nullptr when it was made without one.
  TCameraSession* Session() const { return session_; }

 private:
  TCameraSession* const session_;
};

// The class names ShowPage knows, in the order it compares them.
const std::vector<std::string>& KnownPageClasses();

// Makes a page owned by `owner` (the main window), which frees it, over the main window's camera
// session `session`.
using PageFactory = std::function<TfrmPageBase*(TComponent* owner, TCameraSession* session)>;
// Registers the factory of a page class for every PageHost. False (and nothing registered) for a
// name ShowPage does not know or an empty factory. A later registration replaces an earlier one.
bool RegisterPageClass(std::string_view class_name, PageFactory factory);
// A page class whose constructor takes the session gets it; one that works without cameras is
// made with its owner alone.
template <class T>
bool RegisterPageClass(std::string_view class_name) {
  return RegisterPageClass(class_name, [](TComponent* owner, TCameraSession* session) {
    if constexpr (std::is_constructible_v<T, TComponent*, TCameraSession*>) {
      return Create<T>(owner, session);
    } else {
      (void)session;
      return Create<T>(owner);
    }
  });
}
// Forgets every registration (tests).
void ClearPageClassesForTesting();

// The step graph of the easy mode: where each page's Back and Next lead when they leave it.
// An empty target means the base version (stay; nothing shown). Pages whose Next has conditions
// (the IP step, the port-forwarding and completion steps) apply them before following it.
struct PageStep {
  const char* page;
  const char* back;
  const char* next;
};
const std::vector<PageStep>& StepGraph();
// The Back (resp. Next) target of a page class (any case); empty when the base version applies
// or the class has no row.
std::string BackTarget(std::string_view class_name);
std::string NextTarget(std::string_view class_name);

class PageHost {
 public:
  // `main_form` owns the pages and is closed by the exit label; pages are shown in `plContent`;
  // `lblCaption` shows the shown page's caption; `session` is handed to every page the host
  // makes. All four must outlive the host. The newest host is the one the free ShowPage below
  // uses.
  PageHost(TForm* main_form, TControl* plContent, TControl* lblCaption,
           TCameraSession* session = nullptr);
  ~PageHost();
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Shows the page of class `Name` (compared without regard to case), creating it on first use.
  // Returns the page, or nullptr (nothing changes) for a name it does not know or a class with
  // no factory registered. Every name but "TfrmAdv_Main" and "TfrmSel_Mode" also re-applies the
  // main window's language texts.
  TfrmPageBase* ShowPage(std::string_view Name);
  // The first control in the content panel, in the panel's order, that is visible, or nullptr.
  TControl* GetVisiblePage() const;

  // The page of a known class once it exists (the main window's global reference), else nullptr.
  TfrmPageBase* Page(std::string_view class_name) const;
  // Stores a page made elsewhere (the program body makes step 1, which needs no cameras, itself)
  // as the reference of its class, so ShowPage finds it made. False for an unknown name.
  bool SetPage(std::string_view class_name, TfrmPageBase* page);

  // The footer's mode label: with Tag 1 shows the advanced page and reads IDS_WZ, Tag 2; else
  // shows the welcome page and reads IDS_AM, Tag 1.
  void lblAdvClick(TControl* lblAdv);
  // The footer's exit label: closes the main window when the first page placed in the content
  // panel allows it (or when there is none).
  void lblCloseClick();
  // The hand cursor while the mouse is over a footer label.
  static void AttachFooterCursor(TControl* label);

 private:
  TForm* main_form_;
  TControl* content_;
  TControl* caption_;
  TCameraSession* session_;
  std::vector<TfrmPageBase*> pages_;  // by index into KnownPageClasses(); owned by main_form_
};

// ShowPage of the newest living PageHost (the main window's); nullptr when there is none.
TfrmPageBase* ShowPage(std::string_view Name);
// The page of a known class once the newest living PageHost made it; nullptr otherwise. Pages
// share the wizard's model through the camera session (Session()), not through each other.
TfrmPageBase* FindPage(std::string_view class_name);
