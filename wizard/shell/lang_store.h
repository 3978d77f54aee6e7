// lang_store.h
//
// The language store: the wizard's four language files carried inside the program, and the
// hidden form that writes them out at start-up into a private folder, which becomes the folder
// the language files are read from (StrRes::LangDir), and removes that folder at the end.
//
// Every running copy of one user shares the folder. A file is replaced by a rename, so a copy
// that reads a language file while another writes it sees either version whole. A copy that
// lost the single-instance check keeps the folder (KeepLanguageFolder), since the running copy
// still reads from it. Where the temporary folder is one its owner made read-only, each copy
// writes into a fresh folder of its own and removes it at the end.
//
// Main thread only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/component.h"

// One item of the store: a language code and its file's bytes.
struct TLangStoreItem {
  const char* Name;
  std::string_view Data;
};
// The store's items in store order: "b5", "cn", "en", "pl".
const std::vector<TLangStoreItem>& LangStoreItems();

class TfrmStrRes : public TForm {
 public:
  // Runs FormCreate.
  explicit TfrmStrRes(TComponent* AOwner);
  // Runs FormDestroy.
  ~TfrmStrRes() override;

  // Sets StrRes::LangDir to the language folder (the temporary folder + the program's file name
  // + "/", or a fresh folder when the temporary folder may not be written), makes it and writes
  // each item as <program>.l<item>. With no private temporary folder nothing is written and
  // LangDir is left as it was.
  void FormCreate();
  // Deletes the language folder with everything in it, unless FormCreate wrote nothing or
  // KeepLanguageFolder was called for the shared folder. Failures are ignored.
  void FormDestroy();

  // Leaves the folder in place when the form goes (another copy is reading it).
  void KeepLanguageFolder() { keep_ = true; }
  // The folder FormCreate wrote into, with a trailing "/"; empty when none.
  const std::string& LanguageFolder() const { return folder_; }

 private:
  std::string folder_;
  bool keep_ = false;
  bool own_folder_ = false;  // folder_ is this copy's fresh folder, not the shared one
};
