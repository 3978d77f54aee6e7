/*
 * Applies the current language file to a form and its components, and builds language-aware
 * message boxes and fonts. ApplyLanguage holds FormLock, opens LangIni on first use and sets the
 * form's caption and font. It then looks up each component's row in kClassTable through RowOf, and
 * Apply runs that row's action letters. Every text read passes the current text as its default, so
 * a key missing from the file leaves that text unchanged. RowOf's cache of rows per dynamic type
 * is shared by all calls and relies on FormLock.
 */
#include "foundation/forms/lang_apply.h"

#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>

#include "foundation/str_res.h"
#include "platform/ui/controls.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/lists.h"

namespace StrRes {
namespace {

template <class T>
bool Is(TComponent* c) {
  // A dynamic_cast test, so a derived class matches its base's row.
  return dynamic_cast<T*>(c) != nullptr;
}

// F font, C caption, H hint, I list lines, L column titles, T tree nodes, D dialog filter.
struct ClassRow {
  // Tests whether a component is of this row's kind.
  bool (*is)(TComponent*);
  // The action letters, run in order by Apply.
  const char* actions;
};

// Order matters: the first kind a component is decides.
const ClassRow kClassTable[] = {
    {Is<TStatusBar>, "F"},     {Is<TTeFileListBox>, "F"},   {Is<TTeStatusBar>, "F"},
    {Is<TTePanel>, "H"},       {Is<TTeLabel>, "FC"},        {Is<TTeCheckBox>, "FCH"},
    {Is<TTeButton>, "FCH"},    {Is<TTeSpeedButton>, "FCH"}, {Is<TTeRadioButton>, "FCH"},
    {Is<TTeTabSheet>, "FC"},   {Is<TTeRadioGroup>, "FCI"},  {Is<TTeGroupBox>, "FC"},
    {Is<TTeListView>, "FL"},   {Is<TTeDBGrid>, "FL"},       {Is<TTeTreeView>, "FT"},
    {Is<TTeComboBox>, "FI"},   {Is<TTeItem>, "CH"},         {Is<TPanel>, "FC"},
    {Is<TLabel>, "FC"},        {Is<TCheckBox>, "FC"},       {Is<TButton>, "FCH"},
    {Is<TToolBar>, "F"},       {Is<TToolButton>, "CH"},     {Is<TImage>, "H"},
    {Is<TSpeedButton>, "FCH"}, {Is<TRadioButton>, "FCH"},   {Is<TMenuItem>, "C"},
    {Is<TTabSheet>, "FC"},     {Is<TGroupBox>, "FC"},       {Is<TRadioGroup>, "FCI"},
    {Is<TCheckListBox>, "FI"}, {Is<TListBox>, "FI"},        {Is<TListView>, "FL"},
    {Is<TDBGrid>, "FL"},       {Is<TTreeView>, "FT"},       {Is<TComboBox>, "FI"},
    {Is<TJetButton>, "FCH"},   {Is<TJetCheckbox>, "FCH"},   {Is<TSaveDialog>, "D"},
    {Is<TOpenDialog>, "D"},
};
// Guards the count of kinds that the comment on RowOf gives.
static_assert(std::size(kClassTable) == 40);

// The row of `c`'s kind, or null. A kind's row is looked for once and kept: the search tries up
// to 40 kinds in turn. Under FormLock.
const ClassRow* RowOf(TComponent* c) {
  static std::unordered_map<std::type_index, const ClassRow*> rows;
  // A kind that matches no row is stored as null too, so it is not searched again.
  auto [it, added] = rows.try_emplace(typeid(*c), nullptr);
  if (added) {
    for (const ClassRow& row : kClassTable) {
      if (row.is(c)) {
        it->second = &row;
        break;
      }
    }
  }
  return it->second;
}

// Finds the string list behind the 'I' action for the radio-group, combo-box and list-box kinds,
// and null for any other.
TStrings* ItemsOf(TComponent* c) {
  if (auto* x = dynamic_cast<TTeRadioGroup*>(c)) return &x->Items();
  if (auto* x = dynamic_cast<TRadioGroup*>(c)) return &x->Items();
  if (auto* x = dynamic_cast<TComboBox*>(c)) return &x->Items();
  if (auto* x = dynamic_cast<TListBox*>(c)) return &x->Items();
  return nullptr;
}

void Apply(TComponent* c, const char* actions, const std::string& section) {
  const platform::os::IniFile& ini = *LangIni;
  const std::string& n = c->Name();
  auto* control = dynamic_cast<TControl*>(c);
  // The text of `key` in the section, `current` when the file has none.
  auto text = [&](const std::string& key, const std::string& current) {
    std::string value;
    // Keys are the component name plus a suffix, e.g. "btnOk.Caption" in the form's section.
    ReadIniText(ini, section, n + key, value, current);
    return value;
  };
  for (const char* a = actions; *a; ++a) {
    switch (*a) {
      case 'F':
        if (control) SetLanguageFont(CurLang, control->Font());
        break;
      case 'C':
        // Controls are tried first, then the items and menu entries that are not controls.
        if (control) {
          control->SetCaption(text(".Caption", control->Caption()));
        } else if (auto* item = dynamic_cast<TTeItem*>(c)) {
          item->SetCaption(text(".Caption", item->Caption()));
        } else if (auto* menu = dynamic_cast<TMenuItem*>(c)) {
          menu->SetCaption(text(".Caption", menu->Caption()));
        }
        break;
      case 'H':
        if (control) {
          control->SetHint(text(".Hint", control->Hint()));
        } else if (auto* item = dynamic_cast<TTeItem*>(c)) {
          item->SetHint(text(".Hint", item->Hint()));
        }
        break;
      case 'I':
        if (TStrings* items = ItemsOf(c)) {
          for (int i = 0; i < items->Count(); ++i) {
            // Line i is read from key "<name>.Items<i>.Caption", for example "grp.Items1.Caption"
            // for the second line.
            items->SetStrings(i,
                              text(".Items" + std::to_string(i) + ".Caption", items->Strings(i)));
          }
        }
        break;
      case 'L':
        if (auto* lv = dynamic_cast<TListView*>(c)) {
          for (int i = 0; i < lv->ColumnCount(); ++i) {
            lv->SetColumnCaption(
                i, text(".Columns" + std::to_string(i) + ".Caption", lv->ColumnCaption(i)));
          }
        } else if (auto* grid = dynamic_cast<TDBGrid*>(c)) {
          for (int i = 0; i < grid->ColumnCount(); ++i) {
            grid->SetColumnTitle(
                i, text(".Columns" + std::to_string(i) + ".Caption", grid->ColumnTitle(i)));
          }
        }
        break;
      case 'T':
        if (auto* tv = dynamic_cast<TTreeView*>(c)) {
          // The node count is taken once, before any text is changed.
          const int count = tv->NodeCount();
          for (int i = 0; i < count; ++i) {
            TTreeNode* node = tv->Nodes(i);
            node->SetText(text(".Items" + std::to_string(i) + ".Text", node->Text()));
          }
        }
        break;
      case 'D':
        // Only the 'D' kinds get this action, and they are handled through the TOpenDialog cast.
        if (auto* dlg = dynamic_cast<TOpenDialog*>(c)) dlg->Filter = text(".Filter", dlg->Filter);
        break;
      default:
        break;
    }
  }
}

}  // namespace

void ApplyLanguage(TForm* Form, const std::string& Section) {
  if (!Form) return;
  // The lock is recursive, so a thread that already holds FormLock can still call this.
  std::lock_guard<std::recursive_mutex> lock(FormLock);
  SyncTextCodePage();
  try {
    // The language file is opened on the first call and kept afterwards.
    if (!LangIni) LangIni = std::make_unique<platform::os::IniFile>(LanguageFileName());
    // With no section given, a form named "frmMain" reads section "Form_frmMain".
    const std::string section = "Form_" + (Section.empty() ? Form->Name() : Section);
    std::string value;
    ReadIniText(*LangIni, section, "Caption", value, Form->Caption());
    Form->SetCaption(value);
    SetLanguageFont(CurLang, Form->Font());
    for (int i = 0; i < Form->ComponentCount(); ++i) {
      TComponent* c = Form->Components(i);
      // Components of a kind that is not in the table are skipped.
      if (const ClassRow* row = RowOf(c)) Apply(c, row->actions, section);
    }
  } catch (...) {
    // An error ends the pass for the rest of the form; the caller is not told.
  }
}

int MsgBox(const std::string& TextId, const std::string& CaptionId, int Flags) {
  // Both texts are looked up before the code page is synced.
  std::string caption = GetString(CaptionId);
  std::string text = GetString(TextId);
  SyncTextCodePage();
  return platform::ui::MessageBox(text, caption, Flags);
}

void SetLanguageFont(const std::string& Code, TFont& Font) {
  struct Row {
    const char* code;
    const char* face;
    int charset;
  };
  static const Row kRows[] = {
      {"cn", "\xCB\xCE\xCC\xE5", 134},  // SimSun, written in code page 936
      {"b5", "PMingLiU", 136},
      {"jp", "MS Mincho", 128},
  };
  // Worked out on a copy and handed over at once: the control takes its new font once, not
  // after each property.
  TFont font;
  font.Assign(Font);
  // Tahoma with charset 1 is the fallback; a matching row overwrites both.
  font.SetCharset(1);
  font.SetName("Tahoma");
  for (const Row& r : kRows) {
    if (Code == r.code) {
      font.SetName(r.face);
      font.SetCharset(r.charset);
      // For example, "jp" at 8 points becomes MS Mincho, charset 128, 9 points; 10 points would
      // stay 10.
      if (font.Size() == 8) font.SetSize(9);
      Font.Assign(font);
      return;
    }
  }
  // For any other code the change runs the other way: 9 points becomes 8.
  if (font.Size() == 9) font.SetSize(8);
  Font.Assign(font);
}

}  // namespace StrRes
