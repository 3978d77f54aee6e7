// lang_store.h
//
// The language store: the wizard's four language files carried inside the program, and the
// hidden form that writes them out at start-up into a private folder, which becomes the folder
// the language files are read from (StrRes::LangDir), and removes that folder at the end.
//
// Each running copy writes into a folder of its own (the program's file name with a unique
// ending, in the private temporary folder): the wizard reads its texts from the files for as
// long as it runs, so another copy starting, or ending, or a copy of another build, must not
// remove or replace them. Where the temporary folder is one its owner made read-only, the
// folder is a fresh one in $TMPDIR instead.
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

  // Makes this copy's language folder, sets StrRes::LangDir to it (with a trailing "/") and
  // writes each item as <program>.l<item>. With no private temporary folder nothing is written
  // and LangDir is left as it was.
  void FormCreate();
  // Deletes the language folder with everything in it, unless FormCreate wrote nothing.
  // Failures are ignored.
  void FormDestroy();

  // The folder FormCreate wrote into, with a trailing "/"; empty when none.
  const std::string& LanguageFolder() const { return folder_; }

 private:
  std::string folder_;
};
