// lang_apply_fuzz.cpp
//
// Language files applied to a form that holds one control of every kind the applying reads.
// The first byte picks the language (and so the code page the file is read in); the rest is
// the file. Applying the same file a second time must change nothing.
#include <QApplication>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/ui/controls.h"
#include "platform/ui/lists.h"

namespace {

template <class T>
T* Make(TForm& form, const char* name) {
  T* c = Create<T>(&form);
  c->SetName(name);
  if constexpr (std::is_base_of_v<TControl, T>) {
    c->SetParent(&form);
    c->SetCaption(name);
  }
  return c;
}

// Every text the applying may change, in a fixed order.
std::vector<std::string> Texts(TForm& form) {
  std::vector<std::string> out{form.Caption()};
  for (int i = 0; i < form.ComponentCount(); ++i) {
    TComponent* c = form.Components(i);
    if (auto* control = dynamic_cast<TControl*>(c)) {
      out.push_back(control->Caption());
      out.push_back(control->Hint());
    }
    if (auto* item = dynamic_cast<TTeItem*>(c)) out.push_back(item->Caption() + item->Hint());
    if (auto* menu = dynamic_cast<TMenuItem*>(c)) out.push_back(menu->Caption());
    if (auto* group = dynamic_cast<TRadioGroup*>(c)) {
      for (int k = 0; k < group->Items().Count(); ++k) out.push_back(group->Items().Strings(k));
    }
    if (auto* list = dynamic_cast<TListBox*>(c)) {
      for (int k = 0; k < list->Items().Count(); ++k) out.push_back(list->Items().Strings(k));
    }
    if (auto* view = dynamic_cast<TListView*>(c)) {
      for (int k = 0; k < view->ColumnCount(); ++k) out.push_back(view->ColumnCaption(k));
    }
    if (auto* grid = dynamic_cast<TDBGrid*>(c)) {
      for (int k = 0; k < grid->ColumnCount(); ++k) out.push_back(grid->ColumnTitle(k));
    }
    if (auto* tree = dynamic_cast<TTreeView*>(c)) {
      for (int k = 0; k < tree->NodeCount(); ++k) out.push_back(tree->Nodes(k)->Text());
    }
    if (auto* dialog = dynamic_cast<TOpenDialog*>(c)) out.push_back(dialog->Filter);
  }
  return out;
}

}  // namespace

// The font library keeps its caches, and the application object lives to the end of the run:
// what they hold at exit is not a leak of the applying.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "lang_apply_fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
  if (size < 1) return 0;
  static const char* const kLanguages[] = {"en", "cn", "b5", "jp"};
  StrRes::SetCurLangForTesting(kLanguages[data[0] % 4]);
  StrRes::LangIni = std::make_unique<platform::os::IniFile>();
  StrRes::LangIni->SetText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  TForm form(nullptr);
  form.SetName("frmFuzz");
  form.SetCaption("form");
  Make<TLabel>(form, "lbl");
  Make<TButton>(form, "btn");
  Make<TTeButton>(form, "tbtn");
  Make<TCheckBox>(form, "chk");
  Make<TTeGroupBox>(form, "tgb");
  Make<TPanel>(form, "pnl");
  Make<TTePanel>(form, "tpnl");
  auto* group = Make<TRadioGroup>(form, "grp");
  group->Items().Add("one");
  group->Items().Add("two");
  auto* te_group = Make<TTeRadioGroup>(form, "tgrp");
  te_group->Items().Add("one");
  auto* combo = Make<TTeSComboBox>(form, "cmb");
  combo->Items().Add("open");
  combo->Items().Add("shared");
  auto* list = Make<TCheckListBox>(form, "lst");
  list->Items().Add("x");
  auto* view = Make<TTeListView>(form, "lv");
  view->AddColumn("c0");
  view->AddColumn("c1");
  auto* grid = Make<TDBGrid>(form, "grid");
  grid->AddColumn("t0");
  auto* tree = Make<TTreeView>(form, "tree");
  TTreeNode* root = tree->AddChild(nullptr, "r");
  tree->AddChild(root, "a");
  Make<TImage>(form, "img");
  Make<TMenuItem>(form, "mnu")->SetCaption("menu");
  Make<TTeItem>(form, "item");
  Make<TSaveDialog>(form, "dlg")->Filter = "*.txt|*.txt";

  StrRes::ApplyLanguage(&form, "");
  const std::vector<std::string> once = Texts(form);
  StrRes::ApplyLanguage(&form, "");
  if (Texts(form) != once) std::abort();
  return 0;
}
