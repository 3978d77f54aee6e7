#include "platform/ui/dialog_service.h"

#include <QApplication>
#include <QDateTime>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTreeView>
#include <QWidget>

#include "platform/os/thread_check.h"
#include "platform/ui/component.h"
#include "platform/ui/qt_translations.h"
#include "platform/ui/stop_request.h"
#include "platform/ui/text.h"

namespace platform::ui {
namespace {

// What a file dialog lists, written in the programs' language. Qt's file model writes sizes and
// dates in the process's own locale (the C locale here) and a folder's type in English; the
// types of files it takes from their descriptions in the default locale's language.
class LocalizedFileModel : public QIdentityProxyModel {
 public:
  explicit LocalizedFileModel(QObject* parent)
      : QIdentityProxyModel(parent), locale_(ProgramLocale()), folder_(FolderTypeText()) {}

  QVariant data(const QModelIndex& index, int role) const override {
    auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
    if (role != Qt::DisplayRole || !files || index.column() < 1 || index.column() > 3) {
      return QIdentityProxyModel::data(index, role);
    }
    const QFileInfo info = files->fileInfo(mapToSource(index));
    switch (index.column()) {
      case 1:
        return info.isDir() ? QString() : FileSizeText(info.size());
      case 2:
        return info.isDir() ? folder_ : QIdentityProxyModel::data(index, role);
      default:
        return DateText(info.lastModified());
    }
  }

 private:
  QString DateText(const QDateTime& when) const {
    if (!when.isValid()) return QString();
    // Some locales' short times use a day period Qt cannot write ("B"); a 24-hour clock then.
    QString time = locale_.timeFormat(QLocale::ShortFormat);
    if (time.contains(QLatin1Char('B'))) time = QStringLiteral("HH:mm");
    return locale_.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
           locale_.toString(when.time(), time);
  }

  QLocale locale_;
  QString folder_;
};

// The default locale set to the programs' locale while a dialog runs: the descriptions of file
// types follow it.
class ProgramLocaleScope {
 public:
  ProgramLocaleScope() { QLocale::setDefault(ProgramLocale()); }
  ~ProgramLocaleScope() { QLocale::setDefault(before_); }
  ProgramLocaleScope(const ProgramLocaleScope&) = delete;
  ProgramLocaleScope& operator=(const ProgramLocaleScope&) = delete;

 private:
  QLocale before_;
};

// The width at which a window manager's title bar shows `title` whole: the title in the bold of
// `font` (title bars write bold) and room for the frame's buttons on both sides, as a bar may
// centre its title over its whole width with the buttons on one side (openbox does).
int TitleBarWidth(const QString& title, const QFont& font) {
  constexpr int kButtonsRoom = 120;
  QFont bold = font;
  bold.setBold(true);
  return QFontMetrics(bold).horizontalAdvance(title) + kButtonsRoom;
}

class QtDialogs : public DialogService {
 public:
  int MessageBox(const std::string& text, const std::string& caption, int flags) override {
    // The program is ending: the box answers as if cancelled, unseen.
    if (StopRequested()) return DefaultAnswer(flags);
    // A box belongs to the dialog running, else to the main form, and is centred on it.
    QWidget* parent = QApplication::activeModalWidget();
    if (!parent && MainForm() && MainForm()->Widget() && MainForm()->Widget()->isVisible()) {
      parent = MainForm()->Widget()->window();
    }
    QMessageBox box(parent);
    box.setWindowTitle(ToQt(caption));
    box.setText(ToQt(text));
    switch (flags & 0xF0) {
      case MB_ICONERROR:
        box.setIcon(QMessageBox::Critical);
        break;
      case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
      case MB_ICONWARNING:
        box.setIcon(QMessageBox::Warning);
        break;
      case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
      default:
        break;
    }
    struct B {
      QMessageBox::StandardButton qt;
      int id;
    };
    std::vector<B> buttons;
    switch (flags & 0x0F) {
      case MB_OKCANCEL:
        buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNOCANCEL:
        buttons = {
            {QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      case MB_YESNO:
        buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
        break;
      case MB_RETRYCANCEL:
        buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
        break;
      default:
        buttons = {{QMessageBox::Ok, IDOK}};
        break;
    }
    for (const B& b : buttons) box.addButton(b.qt);
    size_t def = (flags & MB_DEFBUTTON2) && buttons.size() > 1 ? 1 : 0;
    box.setDefaultButton(buttons[def].qt);
    // No narrower than its title needs: a spacer as wide across the box's first row, which the
    // box's own sizing keeps as its least width.
    if (auto* grid = qobject_cast<QGridLayout*>(box.layout())) {
      const QMargins margins = grid->contentsMargins();
      const int width =
          TitleBarWidth(box.windowTitle(), box.font()) - margins.left() - margins.right();
      grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Fixed, QSizePolicy::Fixed), 0, 0, 1,
                    grid->columnCount());
    }
    int pressed = box.exec();
    if (StopRequested()) return DefaultAnswer(flags);
    for (const B& b : buttons) {
      if (b.qt == pressed) return b.id;
    }
    return DefaultAnswer(flags);
  }

  int ShowModal(TForm& form) override {
    QWidget* w = form.Widget();
    if (!w || StopRequested()) return mrCancel;
    QEventLoop loop;
    const ModalLoopScope scope([&loop] { loop.quit(); });
    form.BeginModal();
    form.OnModalResult = [&loop] { loop.quit(); };
    // For the run the dialog belongs to its owner's window: the window manager keeps it above
    // that window and does not list it on its own.
    const Qt::WindowFlags flags = w->windowFlags();
    QWidget* owner = form.Parent() ? nullptr : form.OwnerWindow();
    if (owner) w->setParent(owner, (flags & ~Qt::WindowType_Mask) | Qt::Dialog);
    w->setWindowModality(Qt::ApplicationModal);
    form.Show();
    if (form.ModalResult() == mrNone) loop.exec();
    int result = form.ModalResult();
    if (StopRequested() && result == mrNone) result = mrCancel;
    form.EndModal();
    form.Hide();
    w = form.Widget();  // gone if Qt freed the owner's window meanwhile
    if (w) {
      w->setWindowModality(Qt::NonModal);
      if (owner) w->setParent(nullptr, flags);
    }
    return result;
  }

  std::optional<std::string> FileDialog(const FileDialogRequest& r) override {
    return RunQtFileDialog(r);
  }
};

QtDialogs g_qt_dialogs;
DialogService* g_current = nullptr;

}  // namespace

DialogService& Dialogs() { return g_current ? *g_current : g_qt_dialogs; }

int MessageBox(const std::string& text, const std::string& caption, int flags) {
  CHECK_ON_MAIN_THREAD();
  return Dialogs().MessageBox(text, caption, flags);
}

int DefaultAnswer(int flags) {
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
    case MB_RETRYCANCEL:
      return IDCANCEL;
    case MB_YESNO:
      return IDNO;
    default:
      return IDOK;
  }
}

ScriptedDialogs::ScriptedDialogs() : previous_(g_current) { g_current = this; }
ScriptedDialogs::~ScriptedDialogs() { g_current = previous_; }

int ScriptedDialogs::MessageBox(const std::string& text, const std::string& caption, int flags) {
  int answer;
  if (message_answers_.empty()) {
    ++unscripted;
    answer = DefaultAnswer(flags);
  } else {
    answer = message_answers_.front();
    message_answers_.pop_front();
  }
  messages.push_back({text, caption, flags, answer});
  return answer;
}

int ScriptedDialogs::ShowModal(TForm& form) {
  modal_forms.push_back(form.Name());
  form.BeginModal();
  form.Show();  // runs OnShow as a real modal run would
  if (modal_answers_.empty()) {
    ++unscripted;
    form.SetModalResult(mrCancel);
  } else {
    auto fill = std::move(modal_answers_.front());
    modal_answers_.pop_front();
    int result = fill(form);
    if (form.ModalResult() == mrNone) form.SetModalResult(result);
  }
  int result = form.ModalResult();
  form.EndModal();
  form.Hide();
  return result;
}

std::optional<std::string> ScriptedDialogs::FileDialog(const FileDialogRequest& request) {
  file_dialogs.push_back(request);
  if (file_answers_.empty()) {
    ++unscripted;
    return std::nullopt;
  }
  auto answer = file_answers_.front();
  file_answers_.pop_front();
  return answer;
}

std::optional<std::string> RunQtFileDialog(const FileDialogRequest& r) {
  if (StopRequested()) return std::nullopt;
  QWidget* parent = QApplication::activeModalWidget();
  if (!parent && MainForm() && MainForm()->Widget() && MainForm()->Widget()->isVisible()) {
    parent = MainForm()->Widget()->window();
  }
  const ProgramLocaleScope locale;
  QFileDialog dialog(parent);
  PrepareFileDialog(dialog, r);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  const QString chosen = dialog.selectedFiles().first();
  if (chosen.isEmpty() || StopRequested()) return std::nullopt;
  return FromQt(chosen);
}

void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& r) {
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::HideNameFilterDetails);
  // Without a title of the form's, Qt's own says what the dialog does ("Open", "Save As").
  if (!r.title.empty()) dialog.setWindowTitle(ToQt(r.title));
  dialog.setAcceptMode(r.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(r.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  dialog.setLocale(ProgramLocale());
  dialog.setProxyModel(new LocalizedFileModel(&dialog));  // the dialog keeps it
  // The size, type and date columns as wide as what they show, the names in the rest.
  if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = view->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column <= 3; ++column) {
      header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    }
  }
  dialog.resize(dialog.size().expandedTo(QSize(720, 440)));
  if (!r.initial_dir.empty()) dialog.setDirectory(ToQt(r.initial_dir));
  if (!r.file_name.empty()) dialog.selectFile(ToQt(r.file_name));
  const QStringList filters =
      ToQt(QtFilter(r.filter)).split(QStringLiteral(";;"), Qt::SkipEmptyParts);
  if (filters.isEmpty()) return;
  dialog.setNameFilters(filters);
  const int index = r.filter_index - 1;
  dialog.selectNameFilter(filters[index >= 0 && index < filters.size() ? index : 0]);
}

std::string QtFilter(const std::string& filter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t bar = filter.find('|', start);
    parts.push_back(filter.substr(start, bar == std::string::npos ? bar : bar - start));
    if (bar == std::string::npos) break;
    start = bar + 1;
  }
  std::string out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    std::string patterns = parts[i + 1];
    for (char& c : patterns) {
      if (c == ';') c = ' ';
    }
    if (patterns == "*.*") patterns = "*";
    if (!out.empty()) out += ";;";
    out += parts[i] + " (" + patterns + ")";
  }
  return out;
}

}  // namespace platform::ui
