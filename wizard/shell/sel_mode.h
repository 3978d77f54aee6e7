// sel_mode.h
//
// TfrmSel_Mode, the welcome page: a greeting, the language choice (the languages the main
// window offers, by their names in the current language) that switches the whole program and
// is stored for the next start, and the start buttons that lead to step 1. A hidden check box
// mirrors the option that opens the program in the advanced mode.
//
// Main thread only.
#pragma once

#include <string>

#include "platform/ui/controls.h"
#include "wizard/shell/page_base.h"

class TfrmMain;

class TfrmSel_Mode : public TfrmPageBase {
 public:
  // `AOwner` is the main window whose language list the page offers (any other owner: none).
  explicit TfrmSel_Mode(TComponent* AOwner);

  // Applies the page's texts, fills the language list and sets chkAdvMode from the option file.
  void FormCreate();
  // The offered languages by name in the current language, the current one selected.
  void FillLanguageCombo();
  // Switches to the chosen language, refreshes every text and stores the language.
  void cmbLanChange();
  // Both start buttons: step 1.
  void btnEasyClick();
  // Stores the check box's state as the option "advmode".
  void chkAdvModeClick();
  void Label4Click();

  // The language code of a language file's path: its extension without ".l" ("pl" for
  // /tmp/x.ly/quorvin/quorvin.lpl).
  static std::string LanguageCode(const std::string& path);

  TLabel* Label5;
  TTeLabel* TeLabel2;
  TTeLabel* Label3;
  TTeLabel* lblLan;
  TTeComboBox* cmbLan;
  TTeButton* btnEasy;
  TTeButton* TeButton1;
  TTeCheckBox* chkAdvMode;
  TTeLabel* Label4;
  TImage* Image1;

 private:
  TfrmMain* main_;  // the owner when it is the main window
};

// Registers the page's factory with the page host ("TfrmSel_Mode").
void RegisterSelModePage();
