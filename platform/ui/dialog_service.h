// dialog_service.h
//
// Every message box, modal form and file dialog of the desktop programs goes through one
// service, so that tests can answer them: the test queues the button, the file name or a
// function that fills a modal form and returns its result, and reads back the text, caption
// and icon that were shown. Without a scripted service the real one shows Qt dialogs.
//
// Message-box flags and results use the numbers the programs were written with (MB_..., ID...).
//
// Main thread only.
#pragma once

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFileDialog;
class TForm;

namespace platform::ui {

// Buttons, icons and default button of a message box; combine with |.
constexpr int MB_OK = 0;
constexpr int MB_OKCANCEL = 1;
constexpr int MB_YESNOCANCEL = 3;
constexpr int MB_YESNO = 4;
constexpr int MB_RETRYCANCEL = 5;
constexpr int MB_ICONERROR = 16;
constexpr int MB_ICONQUESTION = 32;
constexpr int MB_ICONWARNING = 48;
constexpr int MB_ICONINFORMATION = 64;
constexpr int MB_DEFBUTTON2 = 256;
// The button pressed.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDRETRY = 4;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct FileDialogRequest {
  bool save = false;
  std::string title;
  std::string filter;  // "Text files|*.txt|All|*.*"
  int filter_index = 1;
  std::string default_ext;
  std::string initial_dir;
  std::string file_name;
};

class DialogService {
 public:
  virtual ~DialogService() = default;
  // Shows a modal message box (texts in the current code page) and returns the button ID.
  virtual int MessageBox(const std::string& text, const std::string& caption, int flags) = 0;
  // Runs `form` modally and returns its ModalResult.
  virtual int ShowModal(TForm& form) = 0;
  // The chosen file name, or nullopt when the user cancelled.
  virtual std::optional<std::string> FileDialog(const FileDialogRequest& request) = 0;
};

// The service in use: the scripted one of a test while it lives, else the Qt one.
DialogService& Dialogs();
// Shortcut for Dialogs().MessageBox.
int MessageBox(const std::string& text, const std::string& caption, int flags);

// The answer a box gets when nothing is scripted: OK for OK boxes, Cancel where there is one,
// else No.
int DefaultAnswer(int flags);

// A service for tests. It installs itself while it lives (nest at most one at a time).
class ScriptedDialogs : public DialogService {
 public:
  ScriptedDialogs();
  ~ScriptedDialogs() override;

  struct Message {
    std::string text;
    std::string caption;
    int flags = 0;
    int answer = 0;
    int Icon() const { return flags & 0xF0; }
    int Buttons() const { return flags & 0x0F; }
  };

  // Queued answers, used first in, first out.
  void AnswerMessage(int button) { message_answers_.push_back(button); }
  void AnswerModal(std::function<int(TForm&)> fill) { modal_answers_.push_back(std::move(fill)); }
  void AnswerFile(std::optional<std::string> file_name) { file_answers_.push_back(file_name); }

  std::vector<Message> messages;         // every box shown, in order
  std::vector<std::string> modal_forms;  // names of the forms run modally
  std::vector<FileDialogRequest> file_dialogs;
  int unscripted = 0;  // how many calls found no queued answer (they got DefaultAnswer/Cancel)

  int MessageBox(const std::string& text, const std::string& caption, int flags) override;
  int ShowModal(TForm& form) override;
  std::optional<std::string> FileDialog(const FileDialogRequest& request) override;

 private:
  DialogService* previous_;
  std::deque<int> message_answers_;
  std::deque<std::function<int(TForm&)>> modal_answers_;
  std::deque<std::optional<std::string>> file_answers_;
};

// Turns a filter of the form "Name|*.a;*.b|Other|*.*" into Qt's "Name (*.a *.b);;Other (*)".
std::string QtFilter(const std::string& filter);

// Runs Qt's file dialog for `request` on the dialog running, else on the main form, whatever
// service is in use: what the Qt service does for FileDialog.
std::optional<std::string> RunQtFileDialog(const FileDialogRequest& request);

// Sets up Qt's own file dialog (never the desktop's, which would not follow the programs'
// language) for `request`: title, open or save, folder and name, and the filters shown by
// their names only, as the form gives them, with the form's filter index chosen.
void PrepareFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

}  // namespace platform::ui
