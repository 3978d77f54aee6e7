// lang_apply_fuzz.cpp
//
// Language files applied to a form that holds one control of every kind the applying reads.
// The first byte picks the language (and so the code page the file is read in); the rest is
// the file. Applying the same file a second time must change nothing.
//
// The form is made once for the run (making and destroying its widgets cost far more than the
// applying); before each input every text it holds is put back as it was made.
#include <QApplication>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/forms/lang_apply.h"
#include "foundation/str_res.h"
#include "platform/ui/controls.h"
#include "platform/ui/lists.h"
#include "testing/mains/runtime_folder.h"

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

// Every text the applying may change, in a fixed order: how to read it and how to put it back.
struct Field {
  std::function<std::string()> get;
  std::function<void(const std::string&)> set;
};

std::vector<Field> Fields(TForm& form) {
  std::vector<Field> out;
  out.push_back(
      {[&form] { return form.Caption(); }, [&form](const std::string& t) { form.SetCaption(t); }});
  for (int i = 0; i < form.ComponentCount(); ++i) {
    TComponent* c = form.Components(i);
    // A combo box's caption is its chosen line: the choice first, so the caption can follow.
    if (auto* combo = dynamic_cast<TComboBox*>(c)) {
      out.push_back({[=] { return std::to_string(combo->ItemIndex()); },
                     [=](const std::string& t) { combo->SetItemIndex(std::stoi(t)); }});
    }
    if (auto* control = dynamic_cast<TControl*>(c)) {
      out.push_back({[=] { return control->Caption(); },
                     [=](const std::string& t) { control->SetCaption(t); }});
      out.push_back(
          {[=] { return control->Hint(); }, [=](const std::string& t) { control->SetHint(t); }});
    }
    if (auto* item = dynamic_cast<TTeItem*>(c)) {
      out.push_back(
          {[=] { return item->Caption(); }, [=](const std::string& t) { item->SetCaption(t); }});
      out.push_back(
          {[=] { return item->Hint(); }, [=](const std::string& t) { item->SetHint(t); }});
    }
    if (auto* menu = dynamic_cast<TMenuItem*>(c)) {
      out.push_back(
          {[=] { return menu->Caption(); }, [=](const std::string& t) { menu->SetCaption(t); }});
    }
    TStrings* items = nullptr;
    if (auto* group = dynamic_cast<TRadioGroup*>(c)) items = &group->Items();
    if (auto* group = dynamic_cast<TTeRadioGroup*>(c)) items = &group->Items();
    if (auto* list = dynamic_cast<TListBox*>(c)) items = &list->Items();
    if (auto* combo = dynamic_cast<TComboBox*>(c)) items = &combo->Items();
    for (int k = 0; items && k < items->Count(); ++k) {
      out.push_back({[=] { return items->Strings(k); },
                     [=](const std::string& t) { items->SetStrings(k, t); }});
    }
    if (auto* view = dynamic_cast<TListView*>(c)) {
      for (int k = 0; k < view->ColumnCount(); ++k) {
        out.push_back({[=] { return view->ColumnCaption(k); },
                       [=](const std::string& t) { view->SetColumnCaption(k, t); }});
      }
    }
    if (auto* grid = dynamic_cast<TDBGrid*>(c)) {
      for (int k = 0; k < grid->ColumnCount(); ++k) {
        out.push_back({[=] { return grid->ColumnTitle(k); },
                       [=](const std::string& t) { grid->SetColumnTitle(k, t); }});
      }
    }
    if (auto* tree = dynamic_cast<TTreeView*>(c)) {
      for (int k = 0; k < tree->NodeCount(); ++k) {
        TTreeNode* node = tree->Nodes(k);
        out.push_back(
            {[=] { return node->Text(); }, [=](const std::string& t) { node->SetText(t); }});
      }
    }
    if (auto* dialog = dynamic_cast<TOpenDialog*>(c)) {
      out.push_back(
          {[=] { return dialog->Filter; }, [=](const std::string& t) { dialog->Filter = t; }});
    }
  }
  return out;
}

std::vector<std::string> Texts(const std::vector<Field>& fields) {
  std::vector<std::string> out;
  out.reserve(fields.size());
  for (const Field& f : fields) out.push_back(f.get());
  return out;
}

// One control of every kind the applying reads.
TForm* MakeForm() {
  auto* form = new TForm(nullptr);
  form->SetName("frmFuzz");
  form->SetCaption("form");
  Make<TLabel>(*form, "lbl");
  Make<TButton>(*form, "btn");
  Make<TTeButton>(*form, "tbtn");
  Make<TCheckBox>(*form, "chk");
  Make<TTeGroupBox>(*form, "tgb");
  Make<TPanel>(*form, "pnl");
  Make<TTePanel>(*form, "tpnl");
  auto* group = Make<TRadioGroup>(*form, "grp");
  group->Items().Add("one");
  group->Items().Add("two");
  auto* te_group = Make<TTeRadioGroup>(*form, "tgrp");
  te_group->Items().Add("one");
  auto* combo = Make<TTeSComboBox>(*form, "cmb");
  combo->Items().Add("open");
  combo->Items().Add("shared");
  auto* list = Make<TCheckListBox>(*form, "lst");
  list->Items().Add("x");
  auto* view = Make<TTeListView>(*form, "lv");
  view->AddColumn("c0");
  view->AddColumn("c1");
  auto* grid = Make<TDBGrid>(*form, "grid");
  grid->AddColumn("t0");
  auto* tree = Make<TTreeView>(*form, "tree");
  TTreeNode* root = tree->AddChild(nullptr, "r");
  tree->AddChild(root, "a");
  Make<TImage>(*form, "img");
  Make<TMenuItem>(*form, "mnu")->SetCaption("menu");
  Make<TTeItem>(*form, "item");
  Make<TSaveDialog>(*form, "dlg")->Filter = "*.txt|*.txt";
  return form;
}

}  // namespace

// The font library keeps its caches, and the application object lives to the end of the run:
// what they hold at exit is not a leak of the applying.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static QApplication* app = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    testing_harness::UsePrivateRuntimeFolder();
    static int argc = 1;
    static char name[] = "lang_apply_fuzz";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  (void)app;
  static TForm* form = MakeForm();
  static const std::vector<Field> fields = Fields(*form);
  static const std::vector<std::string> made = Texts(fields);
  if (size < 1) return 0;
  static const char* const kLanguages[] = {"en", "cn", "b5", "jp"};
  StrRes::SetCurLangForTesting(kLanguages[data[0] % 4]);
  StrRes::LangIni = std::make_unique<platform::os::IniFile>();
  StrRes::LangIni->SetText(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));

  // Only what the last input changed: setting a widget's text costs as much as reading a line.
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].get() != made[i]) fields[i].set(made[i]);
  }
  const std::vector<std::string> restored = Texts(fields);
  for (size_t i = 0; i < made.size(); ++i) {
    if (restored[i] != made[i]) {
      std::fprintf(stderr, "text %zu: made \"%s\", put back as \"%s\"\n", i, made[i].c_str(),
                   restored[i].c_str());
      std::abort();
    }
  }
  StrRes::ApplyLanguage(form, "");
  const std::vector<std::string> once = Texts(fields);
  // The second pass starts from what the first left. When the first changed no text it starts
  // from the same texts, file and language as the first, so it can only do the same again: it
  // runs only when the first changed something (about two inputs in five).
  if (once != made) {
    StrRes::ApplyLanguage(form, "");
    if (Texts(fields) != once) std::abort();
  }
  // Nothing of the input outlives it.
  StrRes::LangIni.reset();
  return 0;
}
