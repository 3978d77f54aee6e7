// Tests of the page base and page switching: the factory, the step graph walked through real
// pages in a real content panel, the footer toggles and the exit label.
#include "wizard/shell/page_base.h"

#include <gtest/gtest.h>

#include <memory>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "foundation/str_res_test_fixture.h"
#include "platform/ui/controls.h"

namespace {

// A page that follows the step graph, as the easy pages do, and keeps one edit of user input.
class StepPage : public TfrmPageBase {
 public:
  // One class stands in for every known class; the base gets no session, and the fixture's
  // factories ignore theirs.
  StepPage(TComponent* owner, std::string class_name)
      : TfrmPageBase(owner), class_name_(std::move(class_name)) {
    // Without the leading T the name matches the language file's "Form_" sections, so the
    // ApplyLanguage below can replace this page's caption.
    SetName(class_name_.substr(1));  // "TfrmEsy_Line" -> "frmEsy_Line"
    SetCaption("Caption of " + class_name_);
    edit = Create<TEdit>(this);
    edit->SetParent(this);
    // For TfrmEsy_DevList this loads "Step 3: Select Camera" over the caption set above; the other
    // classes have no section and keep "Caption of ...".
    StrRes::ApplyLanguage(this);
  }
  bool Back() override {
    // Follows the step graph through the free ShowPage, which reaches the fixture's host as the
    // newest one; an empty target leaves the page shown.
    const std::string target = BackTarget(class_name_);
    if (!target.empty()) ShowPage(target);
    return true;
  }
  bool Next() override {
    const std::string target = NextTarget(class_name_);
    if (!target.empty()) ShowPage(target);
    return true;
  }
  bool MayClose() override { return may_close; }

  TEdit* edit;
  // Lets a test make the exit label's question fail.
  bool may_close = true;

 private:
  std::string class_name_;
};

class PageSwitching : public LanguageFolder {
 protected:
  void SetUp() override {
    LanguageFolder::SetUp();
    // IDS_WZ and IDS_AM feed the mode label, lblAdv.Caption is what re-applying the main window's
    // texts restores, and the last section retitles the DevList page.
    WriteLanguage("en",
                  "[StrRes]\r\nIDS_WZ=Wizard Mode\r\nIDS_AM=Advance Mode\r\n"
                  "[Form_frmMain]\r\nlblAdv.Caption=Advance\r\n"
                  "[Form_frmEsy_DevList]\r\nCaption=Step 3: Select Camera\r\n");
    StrRes::SetLanguage("en");
    for (const std::string& name : KnownPageClasses()) {
      // name is captured by value, so each factory still makes a page of its own class after the
      // loop has ended.
      RegisterPageClass(name, [name](TComponent* owner, TCameraSession*) {
        return Create<StepPage>(owner, name);
      });
    }
    main_ = std::make_unique<TForm>(nullptr);
    main_->SetName("frmMain");
    main_->SetBounds(0, 0, 652, 493);
    content_ = Create<TPanel>(main_.get());
    content_->SetParent(main_.get());
    content_->SetBounds(0, 60, 652, 380);
    title_ = Create<TLabel>(main_.get());
    title_->SetParent(main_.get());
    adv_ = Create<TLabel>(main_.get());
    // Name and caption match the Form_frmMain entry, and Tag 1 is the state lblAdvClick reads as
    // "show the advanced page".
    adv_->SetName("lblAdv");
    adv_->SetParent(main_.get());
    adv_->SetCaption("Advance");
    adv_->SetTag(1);
    host_ = std::make_unique<PageHost>(main_.get(), content_, title_);
  }
  void TearDown() override {
    // The host goes before the main window it points into; registrations are cleared because
    // Factories() is process-wide and would carry over into the next test.
    host_.reset();
    main_.reset();
    ClearPageClassesForTesting();
    LanguageFolder::TearDown();
  }

  StepPage* Visible() { return dynamic_cast<StepPage*>(host_->GetVisiblePage()); }
  int VisibleCount() {
    int n = 0;
    for (int i = 0; i < content_->ControlCount(); ++i) n += content_->Controls(i)->Visible();
    return n;
  }

  std::unique_ptr<TForm> main_;
  TPanel* content_;
  TLabel* title_;
  TLabel* adv_;
  std::unique_ptr<PageHost> host_;
};

TEST_F(PageSwitching, ShowsOnePageCaseInsensitiveAndReusesIt) {
  // Three spellings of one class all reach the same slot.
  StepPage* line = dynamic_cast<StepPage*>(host_->ShowPage("tfrmesy_line"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(host_->Page("TfrmEsy_Line"), line);
  EXPECT_EQ(Visible(), line);
  EXPECT_EQ(line->Parent(), content_);
  EXPECT_EQ(line->Owner(), main_.get());
  EXPECT_EQ(line->Width(), content_->ClientWidth());
  EXPECT_EQ(line->Height(), content_->ClientHeight());
  EXPECT_EQ(title_->Caption(), "Caption of TfrmEsy_Line");
  // This text surviving another page being shown proves the page was hidden and reused, not made
  // again.
  line->edit->SetText("typed by the user");

  host_->ShowPage("TfrmSel_Mode");
  EXPECT_FALSE(line->Visible());
  EXPECT_EQ(host_->ShowPage("TFRMESY_LINE"), line);
  EXPECT_EQ(line->edit->Text(), "typed by the user");
  EXPECT_EQ(VisibleCount(), 1);
}

TEST_F(PageSwitching, ShowingTheVisiblePageKeepsItAndRefreshesTheTitle) {
  TfrmPageBase* mode = host_->ShowPage("TfrmSel_Mode");
  mode->SetCaption("Renamed");
  // previous equals page here, so nothing is hidden, yet the title is read again.
  EXPECT_EQ(host_->ShowPage("TfrmSel_Mode"), mode);
  EXPECT_TRUE(mode->Visible());
  EXPECT_EQ(title_->Caption(), "Renamed");
}

TEST_F(PageSwitching, TitleComesFromThePagesLanguageText) {
  host_->ShowPage("TfrmEsy_DevList");
  EXPECT_EQ(title_->Caption(), "Step 3: Select Camera");
}

TEST_F(PageSwitching, RefusesNamesItDoesNotKnow) {
  TfrmPageBase* mode = host_->ShowPage("TfrmSel_Mode");
  // "TfrmInstActiveX" has a step row but is not a known class; "TfrmSel_Mode2" already fails on
  // length in SameText.
  for (const char* name : {"", "TfrmInstActiveX", "TfrmNoSuchPage", "TfrmSel_Mode2"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(host_->ShowPage(name), nullptr);
    EXPECT_EQ(host_->GetVisiblePage(), mode);
  }
  EXPECT_FALSE(host_->SetPage("TfrmInstActiveX", mode));
  EXPECT_FALSE(
      RegisterPageClass("TfrmInstActiveX", [](TComponent*, TCameraSession*) { return nullptr; }));

  // A known class whose page library did not register refuses as well.
  ClearPageClassesForTesting();
  // TfrmEsy_SetIP was never made, so its empty factory slot refuses it; TfrmSel_Mode stays shown
  // because its page already sits in pages_.
  EXPECT_EQ(host_->ShowPage("TfrmEsy_SetIP"), nullptr);
  EXPECT_EQ(host_->GetVisiblePage(), mode);
}

TEST_F(PageSwitching, PageMadeElsewhereIsFoundMade) {
  auto* link = Create<StepPage>(main_.get(), "TfrmLinkSource");
  // Hidden first so that the Visible check below depends on ShowPage showing it.
  link->Hide();
  ASSERT_TRUE(host_->SetPage("TfrmLinkSource", link));
  EXPECT_EQ(host_->ShowPage("TfrmLinkSource"), link);
  EXPECT_TRUE(link->Visible());
}

// Next from step 1 to step 8 and on to step 3 again, then Back all the way to the welcome page:
// after every step exactly the expected page is shown and titled.
TEST_F(PageSwitching, StepGraphWalk) {
  host_->ShowPage("TfrmLinkSource");
  const char* forward[] = {"TfrmEsy_Line",      "TfrmEsy_DevList", "TfrmEsy_SetIP",
                           "TfrmEsy_SetWIFI",   "TfrmEsy_ChkDDNS", "TfrmEsy_PortForward",
                           "TfrmEsy_SelAccess", "TfrmEsy_DevList"};
  // Eight Next calls: TfrmEsy_SelAccess leads back to TfrmEsy_DevList, so the last expected page
  // repeats the second.
  for (const char* expected : forward) {
    SCOPED_TRACE(expected);
    ASSERT_NE(Visible(), nullptr);
    EXPECT_TRUE(Visible()->Next());
    EXPECT_EQ(Visible(), host_->Page(expected));
    EXPECT_EQ(VisibleCount(), 1);
  }
  // From TfrmEsy_DevList each Back follows the back column until the welcome page, whose row is
  // empty.
  const char* backward[] = {"TfrmEsy_Line", "TfrmLinkSource", "TfrmSel_Mode"};
  for (const char* expected : backward) {
    SCOPED_TRACE(expected);
    EXPECT_TRUE(Visible()->Back());
    EXPECT_EQ(Visible(), host_->Page(expected));
    EXPECT_EQ(title_->Caption(), "Caption of " + std::string(expected));
  }
  // The welcome page has the base versions: nothing moves.
  EXPECT_TRUE(Visible()->Back());
  EXPECT_EQ(Visible(), host_->Page("TfrmSel_Mode"));
  // These classes have rows but are not on the walk; an unknown class yields "".
  EXPECT_EQ(BackTarget("TfrmAdv_Main"), "TfrmSel_Mode");
  EXPECT_EQ(NextTarget("TfrmAdv_Main"), "");
  EXPECT_EQ(NextTarget("TfrmInstActiveX"), "TfrmLinkSource");
  EXPECT_EQ(NextTarget("TfrmUnknown"), "");
}

TEST_F(PageSwitching, AdvanceLabelToggles) {
  host_->ShowPage("TfrmEsy_DevList");
  host_->lblAdvClick(adv_);
  EXPECT_EQ(host_->GetVisiblePage(), host_->Page("TfrmAdv_Main"));
  EXPECT_EQ(adv_->Caption(), "Wizard Mode");
  EXPECT_EQ(adv_->Tag(), 2);
  host_->lblAdvClick(adv_);
  EXPECT_EQ(host_->GetVisiblePage(), host_->Page("TfrmSel_Mode"));
  EXPECT_EQ(adv_->Caption(), "Advance Mode");
  EXPECT_EQ(adv_->Tag(), 1);
}

// Showing a step page re-applies the main window's texts, which resets the footer label; the
// two mode pages leave it as the toggle set it.
TEST_F(PageSwitching, StepPagesReapplyTheMainWindowsTexts) {
  host_->lblAdvClick(adv_);
  ASSERT_EQ(adv_->Caption(), "Wizard Mode");
  host_->ShowPage("TfrmSel_Mode");
  EXPECT_EQ(adv_->Caption(), "Wizard Mode");
  // The step page re-applies Form_frmMain, which puts lblAdv.Caption back to "Advance".
  host_->ShowPage("TfrmEsy_Line");
  EXPECT_EQ(adv_->Caption(), "Advance");
}

TEST_F(PageSwitching, ExitClosesTheMainWindowFromAnyPage) {
  for (const char* page : {"TfrmSel_Mode", "TfrmEsy_SetWIFI"}) {
    SCOPED_TRACE(page);
    // Shown again each round because the previous round's close hid it.
    main_->Show();
    // Showing TfrmAdv_Main first makes it the first page placed in the panel, and so the one
    // lblCloseClick asks.
    host_->ShowPage("TfrmAdv_Main");
    host_->ShowPage(page);
    host_->lblCloseClick();
    EXPECT_FALSE(main_->Visible());
  }
}

TEST_F(PageSwitching, ExitAsksTheFirstPagePlaced) {
  main_->Show();
  auto* adv = dynamic_cast<StepPage*>(host_->ShowPage("TfrmAdv_Main"));
  host_->ShowPage("TfrmEsy_Line");
  // The asked page is hidden at this point, so the question follows placement order, not
  // visibility.
  adv->may_close = false;
  host_->lblCloseClick();
  EXPECT_TRUE(main_->Visible());
  adv->may_close = true;
  host_->lblCloseClick();
  EXPECT_FALSE(main_->Visible());
}

TEST(PageBase, BaseOperationsAllowEverything) {
  TfrmPageBase page(nullptr);
  EXPECT_EQ(page.Caption(), "frmPageBase");
  EXPECT_TRUE(page.Back());
  EXPECT_TRUE(page.Next());
  EXPECT_TRUE(page.MayClose());
  // No PageHost exists outside the fixture, so the free ShowPage finds an empty host list.
  EXPECT_EQ(ShowPage("TfrmSel_Mode"), nullptr);  // no main window yet
}

}  // namespace
