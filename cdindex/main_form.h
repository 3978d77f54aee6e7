// main_form.h
//
// TfrmMain, the one window of the CD menu. It shows the CD's entries as a tree (from the data
// folder's index.vdt, captions in the current language from Files.vdt), the selected entry's
// description, a button that runs or opens the entry's file, a choice of the CD's languages and
// a header with a title and the distributor's logo. The chosen language is kept in Maltessa.ini
// in the user's private temporary folder, and comes back at the next start.
//
// Folders: AppDir is the program's folder; the data folder is the folder beside the program
// named like it (without extension), found without regard to case ("Maltessa/" beside
// "maltessa"). Its files, and the entries' files below AppDir, are found the same way, with "\"
// or "/" between names. An entry's file outside AppDir (an absolute path or "..") names nothing.
//
// Life: made once at start (the constructor lays the window out and runs FormCreate); closing
// it ends the program. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/os/ini_file.h"
#include "platform/ui/controls.h"
#include "platform/ui/lists.h"

namespace Main {
// The program's folder with a trailing "/"; set by FormCreate, emptied when the program ends.
extern std::string AppDir;
}  // namespace Main

class TfrmMain : public TForm {
 public:
  explicit TfrmMain(TComponent* AOwner);
  ~TfrmMain() override;

  // The data folder with a trailing "/" (also the language folder).
  const std::string& DataDir() const { return data_dir_; }
  // The parameter text of the selected entry.
  const std::string& RunParams() const { return FRunParams; }

  // ---- event handlers ----
  void FormCreate();
  void cmbLanChange();
  void TreeView1Change();
  void btnRunClick();
  void Image1Click();

  // ---- controls ----
  TPanel* Panel2;
  TLabel* lblTitle;
  TImage* Image1;
  TTeTreeView* TreeView1;
  TPanel* Panel1;
  TLabel* lblDesc;
  TMemo* Memo1;
  TTeButton* btnRun;
  TLabel* lblPath;
  TEdit* edFile;
  TComboBox* cmbLan;

 private:
  // "cn" for the OEM code page 936, "b5" for 950, "en" for any other.
  static std::string DefaultLanguageFromCodePage();
  void LoadEntryTree();
  void UpdateRunCaption();
  // The parameter text for an entry's parameter value: AppDir followed by the value, or the
  // path found on the CD when the value names a file or folder there.
  static std::string EntryParams(const std::string& params);
  // Runs a native program with the parameter text as its one argument; hands a document to the
  // desktop's program for its type, with the parameter text after it. Nothing is reported.
  void RunEntryFile(const std::string& File, const std::string& Params);
  // The settings file Maltessa.ini, or null when there is no private temporary folder.
  static std::unique_ptr<platform::os::IniFile> OpenSettingsIni();

  // A file of the data folder, found without regard to case; empty when it is not there.
  std::string DataFile(const std::string& name) const;
  void SetApplicationTitle();
  // Widens the language list to the left so that its longest name reads whole.
  void FitLanguageList();

  std::string data_dir_;
  std::string FRunParams;
};

// Splits a command line into a program and its arguments: blanks separate, double quotes group
// (and are dropped); no other character is special.
std::vector<std::string> SplitCommandLine(const std::string& line);
