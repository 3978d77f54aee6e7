// The camera login dialog: its texts, and the credential check by camera kind against real
// peers on 127.0.0.1 (a CGI camera over HTTP, a CTP camera over TCP), unshown and through a
// scripted modal run.
#include "wizard/pages/auth_input.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <memory>
#include <string>

#include "foundation/str_res_test_fixture.h"
#include "platform/ui/dialog_service.h"
#include "platform/ui/main_thread.h"
#include "testing/http_server.h"
#include "testing/tcp_script_server.h"
#include "wizard/camera/ctp_client.h"
#include "wizard/camera/tarn_series.h"

namespace {

using platform::ui::ScriptedDialogs;

// This is the language file the dialog reads. It replaces Label3's caption and supplies the kind 5
// tip and the texts of the access-error message box.
const char kLanguage[] =
    "[StrRes]\r\n"
    "IDS_ERRACCESS=The camera can not be accessed, maybe the account or password is "
    "incorrect.\r\n"
    "IDS_ERROR=Error\r\n"
    "IDS_DEFAULTACCOUNT=Default username is \"rediz\", password is \"rediz\".\r\n"
    "[Form_frmAuthInput]\r\n"
    "Label3.Caption=Type the login of the camera.\r\n";

// The message text expected whenever a check fails through OK.
const char kErrAccess[] =
    "The camera can not be accessed, maybe the account or password is incorrect.";

class AuthInputTest : public LanguageFolder {
 protected:
  void SetUp() override {
    LanguageFolder::SetUp();
    WriteLanguage("en", kLanguage);
    StrRes::SetLanguage("en");
    // A port of 0 means the HTTP peer could not start.
    ASSERT_NE(http_.Start(), 0);
    // These are bounded CTP write and reply waits for the kind 5 checks; TearDown puts the
    // defaults back.
    CtpTimeouts t;
    t.write_wait_ms = 2000;
    t.reply_wait_ms = 3000;
    SetCtpTimeouts(t);
  }
  void TearDown() override {
    // Drops the pooled CTP connections so that no test reuses another test's socket.
    CtpSockets().Clear();
    SetCtpTimeouts(CtpTimeouts{});
    http_.Stop();
    LanguageFolder::TearDown();
  }
  std::unique_ptr<TfrmAuthInput> Dialog(int kind, const std::string& url, bool check) {
    auto dialog = std::make_unique<TfrmAuthInput>(nullptr);
    dialog->SetKind(kind);
    dialog->SetUrl(url);
    dialog->SetCheck(check);
    // This is shorter than the 5000 ms default and bounds the wait in the unreachable-camera case.
    dialog->HttpTimeoutMs = 3000;
    return dialog;
  }
  std::string HttpBase() const { return "http://127.0.0.1:" + std::to_string(http_.port()); }

  fakes::HttpServer http_;
  // Answers modal runs with the scripted function and records each message box instead of showing
  // it.
  ScriptedDialogs dialogs_;
};

TEST_F(AuthInputTest, Texts) {
  auto dialog = Dialog(2, HttpBase(), false);
  EXPECT_EQ(dialog->Caption(), "Validate Authentication");
  EXPECT_EQ(dialog->Label1->Caption(), "Account:");
  EXPECT_EQ(dialog->Label2->Caption(), "Password:");
  EXPECT_EQ(dialog->Label3->Caption(), "Type the login of the camera.");  // from the file
  // The language file has no entry for the tip, so the built-in one remains for kind 2.
  EXPECT_EQ(dialog->lblTip->Caption(), "Default username is \"rediz\", password is blank.");
  EXPECT_EQ(dialog->btnOK->Caption(), "&OK");
  EXPECT_EQ(dialog->btnCancel->Caption(), "&Cancel");
  dialog->edUser->SetText("a-very-long-user-name");
  EXPECT_EQ(dialog->edUser->Text(), "a-very-long-u");  // at most 13 characters

  dialog->SetKind(5);
  // Setting kind 5 replaces the tip with IDS_DEFAULTACCOUNT from the file.
  EXPECT_EQ(dialog->lblTip->Caption(), "Default username is \"rediz\", password is \"rediz\".");
}

// Testing off: OK takes whatever was typed and nothing is sent.
TEST_F(AuthInputTest, TestingOffAcceptsAnything) {
  auto dialog = Dialog(8, HttpBase(), false);
  // With testing off, Check returns 0 at once, even for a wrong login, and never touches the HTTP
  // peer.
  EXPECT_EQ(dialog->Check("nobody", "wrong"), 0);
  dialogs_.AnswerModal([](TForm& form) {
    auto& d = static_cast<TfrmAuthInput&>(form);
    d.edUser->SetText("x");
    d.btnOK->Click();
    return d.ModalResult();
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  // The modal run is recorded under the form's name.
  EXPECT_EQ(dialogs_.modal_forms, std::vector<std::string>{"frmAuthInput"});
  EXPECT_TRUE(dialogs_.messages.empty());
  EXPECT_TRUE(http_.Requests().empty());
}

// From the keyboard: Return after the password checks the typed login and ends with OK; Escape
// ends with Cancel and sends nothing.
TEST_F(AuthInputTest, ReturnAndEscapeFromTheKeyboard) {
  http_.Handle("/get_params.cgi", fakes::Text(200, "var alias=\"cam\";\r\n"));
  // Key presses go to the password edit's widget, as typing would; Escape is expected to act as
  // Cancel and Return as the default OK button.
  const auto press = [](TControl* control, Qt::Key key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(control->Widget(), &down);
  };
  auto dialog = Dialog(8, HttpBase(), true);
  dialogs_.AnswerModal([&](TForm& form) {
    auto& d = static_cast<TfrmAuthInput&>(form);
    d.edUser->SetText("admin");
    d.edPwd->SetText("pw");
    press(d.edPwd, Qt::Key_Escape);
    return d.ModalResult();
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  // Escape ends the run before any check, so the server saw no request.
  EXPECT_TRUE(http_.Requests().empty());

  dialogs_.AnswerModal([&](TForm& form) {
    auto& d = static_cast<TfrmAuthInput&>(form);
    d.edUser->SetText("admin");
    d.edPwd->SetText("pw");
    press(d.edPwd, Qt::Key_Return);
    return d.ModalResult();
  });
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  ASSERT_EQ(http_.Requests().size(), 1u);
  // The single request carries the typed login as query fields.
  EXPECT_EQ(http_.Requests()[0].query, "user=admin&pwd=pw");
  EXPECT_EQ(dialog->edUser->Text(), "admin");
  EXPECT_TRUE(dialogs_.messages.empty());
}

// Kinds 2 and 8 ask get_params.cgi with the trimmed login.
TEST_F(AuthInputTest, CgiCameras) {
  struct Case {
    const char* what;
    int kind;
    std::string user;
    fakes::HttpReply reply;
    int8_t result;
    std::string query;
  };
  // A blank account is trimmed to empty and still sent, and "a&b" is encoded as a%26b so it stays
  // one field. The password " pw " is always sent as "pw".
  const Case cases[] = {
      {"accepted", 2, " admin ", fakes::Text(200, "var alias=\"cam\";\r\n"), 0,
       "user=admin&pwd=pw"},
      {"no var", 8, "admin", fakes::Text(200, "<html>Auth Failed</html>"), -2, "user=admin&pwd=pw"},
      {"blank user sent empty", 2, "   ", fakes::Text(200, "var a=1;"), 0, "user=&pwd=pw"},
      {"reserved characters encoded", 2, "a&b", fakes::Text(200, "var a=1;"), 0,
       "user=a%26b&pwd=pw"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    http_.Handle("/get_params.cgi", c.reply);
    // Counting from the previous total isolates this case's single request.
    const size_t before = http_.Requests().size();
    auto dialog = Dialog(c.kind, HttpBase(), true);
    EXPECT_EQ(dialog->Check(c.user, " pw "), c.result);
    const auto requests = http_.Requests();
    ASSERT_EQ(requests.size(), before + 1);
    EXPECT_EQ(requests.back().path, "/get_params.cgi");
    EXPECT_EQ(requests.back().query, c.query);
  }
}

// A refused login keeps the dialog open with the access message; Cancel then ends it.
TEST_F(AuthInputTest, RefusedLoginStaysOpen) {
  // A 200 reply without "var" is treated as a refusal.
  http_.Handle("/get_params.cgi", fakes::Text(200, "<html>Not allowed</html>"));
  auto dialog = Dialog(8, HttpBase(), true);
  dialogs_.AnswerModal([](TForm& form) {
    auto& d = static_cast<TfrmAuthInput&>(form);
    d.edUser->SetText("admin");
    d.btnOK->Click();
    // The login was refused, so OK left the modal result unset and the run continues to the Cancel
    // click.
    EXPECT_EQ(d.ModalResult(), mrNone);
    d.btnCancel->Click();
    return d.ModalResult();
  });
  EXPECT_EQ(dialog->ShowModal(), mrCancel);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, kErrAccess);
  EXPECT_EQ(dialogs_.messages[0].caption, "Error");
  EXPECT_EQ(dialogs_.messages[0].Icon(), platform::ui::MB_ICONERROR);
}

// Kinds without a check, and a camera that does not answer.
TEST_F(AuthInputTest, NotTestable) {
  // Kinds 1 and 0 have no check and are refused without a request.
  EXPECT_EQ(Dialog(1, HttpBase(), true)->Check("admin", ""), -2);
  EXPECT_EQ(Dialog(0, HttpBase(), true)->Check("admin", ""), -2);
  // Starting and then stopping a server gives a port on which nothing listens, so the HTTP get
  // fails and the result is -2.
  fakes::HttpServer gone;
  const uint16_t port = gone.Start();
  gone.Stop();
  EXPECT_EQ(Dialog(2, "http://127.0.0.1:" + std::to_string(port), true)->Check("a", "b"), -2);
  // None of these checks touched the fixture's server.
  EXPECT_TRUE(http_.Requests().empty());

  auto dialog = Dialog(1, HttpBase(), true);
  // Calling the handler outside a modal run still shows the access message and leaves the result
  // at mrNone.
  dialog->btnOKClick();
  EXPECT_EQ(dialog->ModalResult(), mrNone);
  ASSERT_EQ(dialogs_.messages.size(), 1u);
  EXPECT_EQ(dialogs_.messages[0].text, kErrAccess);
}

// Kind 5 logs in over a pooled CTP connection to the host and port of the base URL.
TEST_F(AuthInputTest, CtpCamera) {
  fakes::TcpScriptServer camera;
  // A request is complete when the header's blank line and the Content-Length body have both
  // arrived. For the login, that means 22 body bytes after the "\r\n\r\n".
  camera.SetFramer([](std::string_view b) -> size_t {
    const size_t end = b.find("\r\n\r\n");
    if (end == b.npos) return 0;
    // The first ':' in the buffer follows "Content-Length", and stoul stops at the line end after
    // the digits.
    const size_t length = std::stoul(std::string(b.substr(b.find(':') + 1)));
    return b.size() >= end + 4 + length ? end + 4 + length : 0;
  });
  // This is captured by reference, so changing it changes the next reply.
  std::string status = "200 OK";
  camera.SetResponder([&](const fakes::TcpRequest&) {
    fakes::TcpReply reply;
    reply.segments.push_back("CTP/1.0 " + status + "\r\nContent-Length:2\r\n\r\n\r\n");
    return reply;
  });
  const uint16_t port = camera.Start();
  ASSERT_NE(port, 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);

  auto dialog = Dialog(5, url, true);
  // The account is trimmed, so the login line reads "rediz:rediz".
  EXPECT_EQ(dialog->Check(" rediz ", "rediz"), 0);
  ASSERT_TRUE(camera.WaitForRequests(1));
  EXPECT_EQ(camera.Requests()[0].bytes,
            "CMD cfgusr CTP/1.0\r\nContent-Length:22\r\n\r\n-login rediz:rediz\r\n\r\n");

  status = "401 Unauthorized";
  // A 401 status refuses the login.
  EXPECT_EQ(dialog->Check("rediz", "bad"), -2);

  // Accepted inside a modal run: the dialog closes with OK.
  status = "200 OK";
  dialogs_.AnswerModal([](TForm& form) {
    auto& d = static_cast<TfrmAuthInput&>(form);
    d.edUser->SetText("rediz");
    d.btnOK->Click();
    return d.ModalResult();
  });
  // The accepted login closes the modal run with OK and shows no message.
  EXPECT_EQ(dialog->ShowModal(), mrOk);
  EXPECT_TRUE(dialogs_.messages.empty());

  const size_t requests = camera.Requests().size();
  struct Case {
    std::string url;
    int8_t result;
  };
  const Case cases[] = {
      {"http://127.0.0.1", -2},                            // no port: refused without a connection
      {"http://127.0.0.1:cam", -2},                        // port is no number
      {"http://127.0.0.1:81/", -2},                        // nor is "81/"
      {"http://127.0.0.999:" + std::to_string(port), -1},  // no connection can be made
      {"", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(Dialog(5, c.url, true)->Check("rediz", "rediz"), c.result);
  }
  // None of the bad URLs reached the camera.
  EXPECT_EQ(camera.Requests().size(), requests);
}

// Kind 9 asks the series driver, which reads get_params.cgi.
TEST_F(AuthInputTest, SeriesDriverCamera) {
  // The global driver is saved here and put back at the end, so other tests see it unchanged.
  const auto saved = TarnDevice;
  TarnDevice.reset();
  // With no driver, kind 9 is refused without sending a request.
  EXPECT_EQ(Dialog(9, HttpBase(), true)->Check("admin", ""), -2);

  TarnDevice = std::make_shared<TTarnSeries>(std::make_unique<platform::ui::QtMainThreadHook>());
  http_.Handle("/get_params.cgi", fakes::Text(200, "var alias=\"cam\";"));
  EXPECT_EQ(Dialog(9, HttpBase(), true)->Check("admin", ""), 0);
  http_.Handle("/get_params.cgi", fakes::Text(200, "Auth Failed"));
  EXPECT_EQ(Dialog(9, HttpBase(), true)->Check("admin", "x"), -2);
  // Only the two checks made with the driver reached the server.
  EXPECT_EQ(http_.Requests().size(), 2u);
  TarnDevice = saved;
}

}  // namespace
