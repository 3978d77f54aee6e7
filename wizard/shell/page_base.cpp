// page_base.cpp
#include "wizard/shell/page_base.h"

#include <algorithm>
#include <cctype>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/ui/main_thread.h"

namespace {

// Unequal lengths fail before any character is compared; each char is cast to unsigned char
// because std::tolower accepts only unsigned char values or EOF.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Index of `name` in KnownPageClasses(), or -1.
int KnownIndex(std::string_view name) {
  // The returned position indexes both Factories() and every host's pages_, which are sized from
  // this same list; the first case-insensitive match wins.
  const auto& known = KnownPageClasses();
  for (size_t i = 0; i < known.size(); ++i) {
    if (SameText(known[i], name)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<PageFactory>& Factories() {
  // A function-local static is built on first use, with one empty slot per known class, whatever
  // order static objects are initialized in.
  static std::vector<PageFactory> factories(KnownPageClasses().size());
  return factories;
}

std::vector<PageHost*>& Hosts() {
  static std::vector<PageHost*> hosts;
  return hosts;
}

const PageStep* FindStep(std::string_view class_name) {
  // Linear search in table order. TfrmInstActiveX has a row here but is not a known class, so its
  // targets are answered while ShowPage refuses it.
  for (const PageStep& step : StepGraph()) {
    if (SameText(step.page, class_name)) return &step;
  }
  return nullptr;
}

}  // namespace

TfrmPageBase::TfrmPageBase(TComponent* AOwner, TCameraSession* session)
    : TForm(AOwner), session_(session) {
  SetCaption("frmPageBase");
}

bool TfrmPageBase::Back() { return true; }
bool TfrmPageBase::Next() { return true; }
bool TfrmPageBase::MayClose() { return true; }

const std::vector<std::string>& KnownPageClasses() {
  static const std::vector<std::string> known = {
      "TfrmSel_Mode",        "TfrmAdv_Main",    "TfrmEsy_Line",    "TfrmEsy_DevList",
      "TfrmEsy_SetIP",       "TfrmEsy_SetWIFI", "TfrmEsy_ChkDDNS", "TfrmEsy_SelAccess",
      "TfrmEsy_PortForward", "TfrmLinkSource"};
  return known;
}

bool RegisterPageClass(std::string_view class_name, PageFactory factory) {
  const int index = KnownIndex(class_name);
  // An empty std::function is refused, so ShowPage can treat any non-empty slot as callable.
  if (index < 0 || !factory) return false;
  Factories()[index] = std::move(factory);
  return true;
}

void ClearPageClassesForTesting() {
  // Slots are emptied, not removed, so the vector keeps one entry per known class and KnownIndex
  // positions stay valid.
  for (PageFactory& f : Factories()) f = nullptr;
}

const std::vector<PageStep>& StepGraph() {
  // Example: NextTarget("tfrmesy_setip") finds the TfrmEsy_SetIP row and returns
  // "TfrmEsy_SetWIFI"; TfrmEsy_SelAccess leads to TfrmEsy_DevList, so Next loops back to step 3.
  static const std::vector<PageStep> graph = {
      {"TfrmSel_Mode", "", ""},
      {"TfrmAdv_Main", "TfrmSel_Mode", ""},
      {"TfrmLinkSource", "TfrmSel_Mode", "TfrmEsy_Line"},
      {"TfrmEsy_Line", "TfrmLinkSource", "TfrmEsy_DevList"},
      {"TfrmEsy_DevList", "TfrmEsy_Line", "TfrmEsy_SetIP"},
      {"TfrmEsy_SetIP", "TfrmEsy_DevList", "TfrmEsy_SetWIFI"},
      {"TfrmEsy_SetWIFI", "TfrmEsy_SetIP", "TfrmEsy_ChkDDNS"},
      {"TfrmEsy_ChkDDNS", "TfrmEsy_SetWIFI", "TfrmEsy_PortForward"},
      {"TfrmEsy_PortForward", "TfrmEsy_ChkDDNS", "TfrmEsy_SelAccess"},
      {"TfrmEsy_SelAccess", "TfrmEsy_PortForward", "TfrmEsy_DevList"},
      {"TfrmInstActiveX", "TfrmSel_Mode", "TfrmLinkSource"},
  };
  return graph;
}

std::string BackTarget(std::string_view class_name) {
  const PageStep* step = FindStep(class_name);
  return step ? step->back : "";
}

std::string NextTarget(std::string_view class_name) {
  const PageStep* step = FindStep(class_name);
  return step ? step->next : "";
}

PageHost::PageHost(TForm* main_form, TControl* plContent, TControl* lblCaption,
                   TCameraSession* session)
    : main_form_(main_form),
      content_(plContent),
      caption_(lblCaption),
      session_(session),
      pages_(KnownPageClasses().size(), nullptr) {
  Hosts().push_back(this);
}

PageHost::~PageHost() {
  auto& hosts = Hosts();
  // Removes this host wherever it sits, so destroying hosts out of order leaves the others
  // registered and back() names the newest survivor.
  hosts.erase(std::remove(hosts.begin(), hosts.end(), this), hosts.end());
}

TfrmPageBase* PageHost::ShowPage(std::string_view Name) {
  platform::ui::BusyCursor busy;
  // Read before anything changes, so the page that was visible can be hidden after the new one is
  // shown.
  TControl* previous = GetVisiblePage();

  const int index = KnownIndex(Name);
  // Unknown names and missing factories return before any control is touched, so the current page
  // stays visible.
  if (index < 0) return nullptr;
  TfrmPageBase*& page = pages_[index];
  if (!page) {
    const PageFactory& factory = Factories()[index];
    if (!factory) return nullptr;
    page = factory(main_form_, session_);
    // A null result leaves the slot empty, so the next call tries the factory again.
    if (!page) return nullptr;
  }

  // Re-parents only when needed; the size is set on every call, so the page fills the panel's
  // current client area.
  if (page->Parent() != content_) page->SetParent(content_);
  page->SetBounds(0, 0, content_->ClientWidth(), content_->ClientHeight());
  // The caption is read on every call, so a page whose caption changed since it was last shown
  // retitles the window.
  caption_->SetCaption(page->Caption());
  page->Show();

  // Asking for the page already shown leaves it shown.
  if (previous && previous != page) previous->Hide();

  // The two mode pages are skipped so that re-applying the main window's texts does not overwrite
  // the footer caption lblAdvClick writes after showing them.
  if (!SameText(Name, "TfrmAdv_Main") && !SameText(Name, "TfrmSel_Mode")) {
    StrRes::ApplyLanguage(main_form_);
  }
  return page;
}

TControl* PageHost::GetVisiblePage() const {
  for (int i = 0; i < content_->ControlCount(); ++i) {
    TControl* c = content_->Controls(i);
    // Any visible control counts, not only pages.
    if (c->Visible()) return c;
  }
  return nullptr;
}

TfrmPageBase* PageHost::Page(std::string_view class_name) const {
  const int index = KnownIndex(class_name);
  return index < 0 ? nullptr : pages_[index];
}

bool PageHost::SetPage(std::string_view class_name, TfrmPageBase* page) {
  const int index = KnownIndex(class_name);
  if (index < 0) return false;
  pages_[index] = page;
  return true;
}

void PageHost::lblAdvClick(TControl* lblAdv) {
  // Any Tag other than 1 takes the else branch. The caption is written after ShowPage, so it is
  // the last write to the label.
  if (lblAdv->Tag() == 1) {
    ShowPage("TfrmAdv_Main");
    lblAdv->SetCaption(StrRes::GetString("IDS_WZ"));
    lblAdv->SetTag(2);
  } else {
    ShowPage("TfrmSel_Mode");
    lblAdv->SetCaption(StrRes::GetString("IDS_AM"));
    lblAdv->SetTag(1);
  }
}

void PageHost::lblCloseClick() {
  // The first page placed is the advanced page, which start-up places before all others.
  for (int i = 0; i < content_->ControlCount(); ++i) {
    // dynamic_cast skips panel children that are not pages; only the first page found is asked,
    // then the loop stops.
    if (auto* first = dynamic_cast<TfrmPageBase*>(content_->Controls(i))) {
      if (!first->MayClose()) return;
      break;
    }
  }
  main_form_->Close();
}

void PageHost::AttachFooterCursor(TControl* label) {
  label->OnMouseEnter = [label] { label->SetCursor(TCursor::crHandPoint); };
  label->OnMouseLeave = [label] { label->SetCursor(TCursor::crDefault); };
}

TfrmPageBase* ShowPage(std::string_view Name) {
  auto& hosts = Hosts();
  return hosts.empty() ? nullptr : hosts.back()->ShowPage(Name);
}

TfrmPageBase* FindPage(std::string_view class_name) {
  auto& hosts = Hosts();
  return hosts.empty() ? nullptr : hosts.back()->Page(class_name);
}
