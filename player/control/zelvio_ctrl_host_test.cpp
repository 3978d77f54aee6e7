// The control as a host drives it: activated in a window, its queue drained, its events
// recorded. HOME and XDG_CONFIG_HOME are the binary's own test folder. Streams come from the media
// server on 127.0.0.1; alarm timers run on a fake clock.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/event_sink.h"
#include "platform/os/ini_file.h"
#include "platform/os/paths.h"
#include "platform/os/test_temp_dir.h"
#include "player/control/zelvio_ctrl.h"
#include "player/control/zelvio_lib.h"
#include "player/media/player_test_util.h"
#include "player/net/broadcast_searcher.h"
#include "player/net/media_packet.h"
#include "testing/media_server.h"

namespace zelvio {
namespace {

namespace fs = std::filesystem;
using platform::com::Bstr;
using platform::com::ComPtr;
using platform::media::Canvas;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kGrey = 0xACACAC;

// A control activated in a 200 × 150 window at (0, 0), with a sink that logs its events as
// "id,arg,arg,...".
class Hosted {
 public:
  explicit Hosted(RECT where = {0, 0, 200, 150}) {
    ctrl_ = ComPtr<CZelvioCtrl>::Attach(new CZelvioCtrl(clock_));
    ComPtr<IConnectionPoint> point;
    ctrl_->FindConnectionPoint(DIID__DZelvioEvents, point.out());
    sink_ = platform::com::EventSink::Create(
        DIID__DZelvioEvents, [this](DISPID id, const DISPPARAMS& p) {
          std::string line = std::to_string(id);
          for (UINT i = p.cArgs; i-- > 0;) {
            const VARIANT& v = p.rgvarg[i];
            line += v.vt == VT_BSTR ? "," + Bstr(std::u16string_view(v.u.bstrVal)).Utf8()
                                    : "," + std::to_string(v.u.lVal);
          }
          log_.push_back(line);
          if (on_event) on_event(line);
        });
    DWORD cookie = 0;
    point->Advise(sink_.get(), &cookie);
    ctrl_->Activate(0, &where);
  }

  CZelvioCtrl* operator->() { return ctrl_.get(); }
  CZelvioCtrl* get() { return ctrl_.get(); }
  platform::os::FakeClock& clock() { return clock_; }
  // The events logged since the last Take.
  std::vector<std::string> Take() {
    ctrl_->DispatchDue();
    std::vector<std::string> out;
    out.swap(log_);
    return out;
  }
  // Drains the queue until `line` has been fired; the lines fired before it stay logged.
  bool WaitFor(const std::string& line, int timeout_ms = 20000) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < end) {
      ctrl_->DispatchDue();
      for (const std::string& l : log_)
        if (l == line) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }
  void Release() { ctrl_.Reset(); }

  std::function<void(const std::string&)> on_event;

 private:
  platform::os::FakeClock clock_;
  ComPtr<platform::com::EventSink> sink_;
  std::vector<std::string> log_;
  ComPtr<CZelvioCtrl> ctrl_;
};

// The clip's packets as one write.
std::string ClipBytes(const char* name) {
  std::string bytes;
  for (const auto& p : player_test::Clip(name)) bytes.append(p.begin(), p.end());
  return bytes;
}

// Keeps pictures coming on the server's newest connection, as a live camera does.
class Feeder {
 public:
  Feeder(fakes::MediaServer& server, std::string bytes)
      : thread_([this, &server, bytes = std::move(bytes)] {
          while (!stop_) {
            server.Push(bytes);
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
          }
        }) {}
  ~Feeder() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int32_t Play(Hosted& h, uint16_t port, int32_t streamid) {
  int32_t r = -9;
  h->PlayVideo(u"admin", u"", u"127.0.0.1", port, streamid, 0, &r);
  return r;
}

platform::os::IniFile Ini() { return platform::os::IniFile(CZelvioCtrl::IniPath()); }

TEST(ZelvioHost, AFreshSettingsFileGetsOnlyTheFolderAndTheDefaults) {
  fs::remove(CZelvioCtrl::IniPath());
  Hosted h;
  EXPECT_EQ(Ini().ReadSection("PATH"), std::vector<std::string>{"SETPATH"});
  EXPECT_EQ(Ini().ReadString("PATH", "SETPATH", ""), getenv("HOME"));
  EXPECT_EQ(platform::com::Utf16ToUtf8(h->RecFilePath), getenv("HOME"));
  EXPECT_EQ(h->RecFileLen, 100);
  EXPECT_EQ(h->RecTimeLen, 5);
  EXPECT_EQ(h->ReservedSpace, 200);
  EXPECT_EQ(h->RecCover, 0);

  h->SetRecordProperty(50, 2, 100, 1);
  EXPECT_EQ(h->RecFileLen, 100);
  EXPECT_EQ(h->RecTimeLen, 5);
  EXPECT_EQ(h->ReservedSpace, 200);
  EXPECT_EQ(h->RecCover, 1);
  EXPECT_EQ(Ini().ReadSectionValues("PATH"),
            (std::vector<std::pair<std::string, std::string>>{{"SETPATH", getenv("HOME")},
                                                              {"FILELEN", "100"},
                                                              {"TIMELEN", "5"},
                                                              {"RESERVEDSPACE", "200"},
                                                              {"COVER", "1"}}));
  h->SetRecordProperty(300, 10, 500, 0);
  EXPECT_EQ(Ini().ReadInteger("PATH", "FILELEN", 0), 300);

  // A second control reads the values as found, without the minimums.
  platform::os::IniFile ini = Ini();
  ini.WriteString("PATH", "FILELEN", "7");
  ini.UpdateFile();
  Hosted second;
  EXPECT_EQ(second->RecFileLen, 7);
  EXPECT_EQ(second->RecTimeLen, 10);
  EXPECT_EQ(second->ReservedSpace, 500);
}

// A settings file the control could not read whole (here: over the reader's limit) or that is
// made read-only (mode 444, kept from whoever runs the host, root too) keeps its recording
// folder and lengths: neither the first start nor SetPath nor the record settings write over it.
TEST(ZelvioHost, ASettingsFileNotReadWholeOrReadOnlyIsNeverWrittenOver) {
  const std::string path = CZelvioCtrl::IniPath();
  const std::string settings = "[PATH]\r\nSETPATH=/srv/rec\r\nFILELEN=300\r\nTIMELEN=10\r\n";
  struct Case {
    const char* what;
    std::function<void()> make;
    bool read;  // the control takes the file's values
  };
  const Case cases[] = {
      {"larger than the reader takes",
       [&] { ASSERT_EQ(truncate(path.c_str(), (64 << 20) + 1), 0); }, false},
      {"made read-only, mode 444", [&] { ASSERT_EQ(chmod(path.c_str(), 0444), 0); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file goes with the row, however it ends: the next tests read their settings there.
    struct RemoveAtEnd {
      const std::string& path;
      ~RemoveAtEnd() {
        std::error_code ignored;
        fs::remove(path, ignored);
      }
    } remove_at_end{path};
    ASSERT_TRUE(platform::os::WriteFileAtomically(path, settings));
    c.make();
    const std::string unreadable = "unreadable";
    auto fingerprint = [&] {
      const auto bytes = platform::os::ReadFileBytes(path, 128 << 20);
      struct stat st {};
      stat(path.c_str(), &st);
      return bytes ? std::to_string(std::hash<std::string>()(*bytes)) + "/" +
                         std::to_string(st.st_mode & 0777)
                   : unreadable;
    };
    const std::string before = fingerprint();
    ASSERT_NE(before, unreadable) << "the test cannot read " << path;
    {
      Hosted h;
      EXPECT_EQ(platform::com::Utf16ToUtf8(h->RecFilePath), c.read ? "/srv/rec" : getenv("HOME"));
      EXPECT_EQ(h->RecFileLen, c.read ? 300 : 100);
      CZelvioCtrl::SetFolderChooserForTesting(
          [](const std::string&) -> std::optional<std::string> { return "/srv/other"; });
      h->SetPath();
      h->SetRecordProperty(50, 2, 100, 1);
      CZelvioCtrl::SetFolderChooserForTesting(nullptr);
    }
    EXPECT_EQ(fingerprint(), before);
  }
}

TEST(ZelvioHost, SetPathTakesTheChosenFolderAndCancelChangesNothing) {
  Hosted h;
  std::string title;
  CZelvioCtrl::SetFolderChooserForTesting([&](const std::string& t) -> std::optional<std::string> {
    title = t;
    return "/srv/录像";
  });
  h->SetPath();
  EXPECT_EQ(title, "Selection");
  EXPECT_EQ(platform::com::Utf16ToUtf8(h->RecFilePath), "/srv/录像");
  EXPECT_EQ(Ini().ReadString("PATH", "SETPATH", ""), "/srv/录像");
  CZelvioCtrl::SetFolderChooserForTesting(
      [](const std::string&) -> std::optional<std::string> { return std::nullopt; });
  h->SetPath();
  EXPECT_EQ(Ini().ReadString("PATH", "SETPATH", ""), "/srv/录像");
  CZelvioCtrl::SetFolderChooserForTesting(nullptr);
}

// The desktop's chooser: a stand-in first on PATH prints a folder or exits cancelled.
TEST(ZelvioHost, SetPathAsksTheDesktopsChooser) {
  platform::os::TestTempDir bin;
  const std::string chooser = bin.Join("zenity");
  const std::string old_path = getenv("PATH");
  setenv("PATH", (bin.path() + ":" + old_path).c_str(), 1);
  struct Case {
    const char* script;
    const char* setpath;  // after the call
  };
  const Case cases[] = {
      {"#!/bin/sh\n[ \"$3\" = --title=Selection ] && echo '/data/cam 1'\n", "/data/cam 1"},
      {"#!/bin/sh\nexit 1\n", "/data/cam 1"},  // cancelled
      {"#!/bin/sh\necho /elsewhere; exit 1\n", "/data/cam 1"},
  };
  Hosted h;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    ASSERT_TRUE(platform::os::WriteFileAtomically(chooser, c.script));
    chmod(chooser.c_str(), 0755);
    h->SetPath();
    EXPECT_EQ(Ini().ReadString("PATH", "SETPATH", ""), c.setpath);
    EXPECT_EQ(platform::com::Utf16ToUtf8(h->RecFilePath), c.setpath);
  }
  setenv("PATH", old_path.c_str(), 1);
}

// Messages of the device's events, without a player: events and status texts, no timers.
TEST(ZelvioHost, DeviceEventsWithoutAPlayer) {
  struct Case {
    int code;
    std::vector<std::string> events;
    const char* status;  // the view's status text after it
  };
  const Case cases[] = {
      {0, {"1,2,0"}, ""},
      {1, {}, "User or pwd is incorrect"},
      {2, {}, "Maximum of connections"},
      {3, {}, "Request type error"},
      {4, {}, "Video Loss!"},
      {100, {}, ""},
      {101, {}, ""},
      {0x20, {"1,3,0"}, ""},
      {0x21, {"1,4,0"}, ""},
      {0x22, {"1,5,0"}, ""},
      {0x23, {"1,6,0"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    Hosted h;
    CZelvioCtrl::onDeviceEvent(c.code, h.get());
    EXPECT_EQ(h.Take(), c.events);
    EXPECT_EQ(h->view()->statusText(), c.status);
    EXPECT_EQ(h->errorShown(), *c.status != '\0');
    // No player: an alarm starts no timer, so nothing follows.
    h.clock().Advance(CZelvioCtrl::kAlarmTimeoutMs);
    EXPECT_EQ(h.Take(), std::vector<std::string>{});
  }
}

TEST(ZelvioHost, ViewDrawsItsFrameStatusAndFollowsTheControl) {
  Hosted h;
  CVideoViewDlg* view = h->view();
  ASSERT_NE(view, nullptr);
  int32_t r;
  h->SetFocus(1, &r);
  EXPECT_EQ(view->Screen().Pixel(0, 0), kRed);
  EXPECT_EQ(view->Screen().Pixel(199, 149), kRed);
  h->SetFocus(0, &r);
  Canvas screen = view->Screen();
  EXPECT_EQ(screen.Pixel(0, 75), kGrey);
  EXPECT_EQ(screen.Pixel(1, 75), 0u) << "the status area starts one pixel inside";

  // An error text: yellow on black, painted again on every expose until the next PlayVideo.
  auto yellow_pixels = [&] {
    const Canvas s = view->Screen();
    int n = 0;
    for (int y = 1; y < s.height() - 1; ++y)
      for (int x = 1; x < s.width() - 1; ++x) n += (s.Pixel(x, y) & 0xFFFF00) == 0xFFFF00;
    return n;
  };
  CZelvioCtrl::onDeviceEvent(1, h.get());
  h.Take();
  EXPECT_GT(yellow_pixels(), 20);
  view->statusWindow().Invalidate();  // covered: black
  EXPECT_EQ(yellow_pixels(), 0);
  ASSERT_EQ(h->Repaint(), S_OK);
  EXPECT_GT(yellow_pixels(), 20);
  h->PlayVideo(u"", u"", u"", 0, 0, 0, &r);
  EXPECT_FALSE(h->errorShown());
  EXPECT_EQ(yellow_pixels(), 0);

  // Resizing the control resizes the view; the frame stays around the status area.
  RECT bigger{0, 0, 300, 220};
  ASSERT_EQ(h->Move(&bigger), S_OK);
  screen = view->Screen();
  EXPECT_EQ(screen.width(), 300);
  EXPECT_EQ(screen.Pixel(299, 219), kGrey);
  platform::media::Rect status;
  view->statusWindow().GetScreenRect(&status);
  EXPECT_EQ(status, (platform::media::Rect{1, 1, 299, 219}));

  CZelvioCtrl::SetScreenSize(1024, 768);
  int screen_w = 1024, screen_h = 768;
  view->DisplaySize(&screen_w, &screen_h);  // the display's, when the view has a window there
  h->ShowMax();
  EXPECT_EQ(view->style(), CVideoViewDlg::Style::kPopup);
  EXPECT_TRUE(view->topmost());
  EXPECT_EQ(view->rect(), (platform::media::Rect{0, 0, screen_w, screen_h}));
  h->ShowNormal();
  EXPECT_EQ(view->style(), CVideoViewDlg::Style::kChild);
  EXPECT_EQ(view->rect(), (platform::media::Rect{0, 0, 300, 220}));
}

// Without a host window the view opens one of its own and keeps putting its picture on it.
TEST(ZelvioHost, TheViewShowsOnAWindowOfItsOwn) {
  Hosted h;
  CVideoViewDlg* view = h->view();
  ASSERT_TRUE(view->HasDisplayWindow());
  int32_t r;
  h->SetFocus(1, &r);
  CZelvioCtrl::onDeviceEvent(4, h.get());  // "Video Loss!"
  h.Take();
  h.clock().Advance(CZelvioCtrl::kShowPeriodMs);
  h.Take();
  Canvas shown;
  ASSERT_TRUE(view->displayWindow()->ReadBack(&shown));
  ASSERT_EQ(shown.width(), 200);
  EXPECT_EQ(shown.Pixel(0, 0), kRed);
  EXPECT_EQ(shown.Pixel(199, 149), kRed);
  int yellow = 0;
  for (int y = 1; y < 149; ++y)
    for (int x = 1; x < 199; ++x) yellow += (shown.Pixel(x, y) & 0xFFFF00) == 0xFFFF00;
  EXPECT_GT(yellow, 5);
  ASSERT_EQ(h->Deactivate(), S_OK);
  EXPECT_FALSE(view->HasDisplayWindow());
  EXPECT_EQ(h->view(), view) << "the view outlives its window";
}

TEST(ZelvioHost, ClicksBecomeEventsAndEnterOrEscapeAreSwallowed) {
  Hosted h;
  struct Case {
    UINT kind;
    std::vector<std::string> events;
  };
  const Case cases[] = {
      {ZV_MOUSE_LEFT_DOWN, {"1,0,0"}},
      {ZV_MOUSE_RIGHT_DOWN, {"1,0,0"}},
      {ZV_MOUSE_LEFT_DOUBLE, {"1,1,0"}},
      {ZV_MOUSE_LEFT_UP, {}},
      {ZV_MOUSE_MOVE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    int32_t r;
    h->SetFocus(0, &r);
    ASSERT_EQ(h->Mouse(c.kind, 5, 5), S_OK);
    EXPECT_EQ(h.Take(), c.events);
    EXPECT_EQ(h->view()->focused(), !c.events.empty());
  }
  EXPECT_EQ(h->KeyDown(0xff0d), S_OK);
  EXPECT_EQ(h->KeyDown(0xff1b), S_OK);
  EXPECT_EQ(h->KeyDown('a'), S_FALSE);
  EXPECT_NE(h->view(), nullptr);
}

// Search replies: one event per address per search, fields read within their bounds.
TEST(ZelvioHost, SearchRepliesAreReportedOncePerAddress) {
  Hosted h;
  auto reply = [](const char* ip, const char* name, uint16_t port) {
    SearchReply r{};
    strncpy(r.ip, ip, sizeof r.ip);
    strncpy(r.name, name, sizeof r.name);
    r.http_port = port;
    return r;
  };
  SearchReply a = reply("127.0.0.2", "门口", 81);
  SearchReply b = reply("127.0.0.3", "cam", 8080);
  CZelvioCtrl::onSearchReply(&a, h.get());
  CZelvioCtrl::onSearchReply(&a, h.get());
  CZelvioCtrl::onSearchReply(&b, h.get());
  EXPECT_EQ(h.Take(), (std::vector<std::string>{"2,0,门口,127.0.0.2,81,81,81,1",
                                                "2,0,cam,127.0.0.3,8080,8080,8080,1"}));
  h->OnSearchCameras();
  CZelvioCtrl::onSearchReply(&a, h.get());
  EXPECT_EQ(h.Take(), std::vector<std::string>{"2,0,门口,127.0.0.2,81,81,81,1"});

  // Fields without their NULs end at the field's end.
  SearchReply full{};
  memset(full.ip, '1', sizeof full.ip);
  memset(full.name, 'n', sizeof full.name);
  memset(full.version, 'v', sizeof full.version);
  CZelvioCtrl::onSearchReply(&full, h.get());
  EXPECT_EQ(h.Take(), std::vector<std::string>{"2,0," + std::string(80, 'n') + "," +
                                               std::string(16, '1') + ",0,0,0,1"});
}

// Replies keep arriving on the shared searcher's thread while one control goes: the control
// that goes is never called again (ASan, TSan), and the other keeps searching.
TEST(ZelvioHost, RepliesRacingAControlsDestructionReachOnlyLiveControls) {
  Hosted stays;
  auto goes = std::make_unique<Hosted>();
  (*goes)->OnSearchCameras();
  std::shared_ptr<BroadcastSearcher> searcher = broadcast_search::Current();
  ASSERT_TRUE(searcher && searcher->IsListening());

  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  to.sin_port = htons(searcher->LocalPort());
  auto send_reply = [&](int n) {
    uint8_t datagram[4 + 320] = {'D', 'H', 0x01, 0x08};
    snprintf(reinterpret_cast<char*>(datagram + 4), 16, "127.1.%d.%d", n / 250 % 250, n % 250);
    sendto(fd, datagram, sizeof datagram, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  };
  std::atomic<bool> stop{false};
  std::thread sender([&] {
    for (int n = 0; !stop; ++n) {
      send_reply(n);
      if (n % 64 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  ASSERT_TRUE(goes->WaitFor("2,0,,127.1.0.1,0,0,0,1"));
  goes.reset();  // replies still arriving, some queued for it
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  stop = true;
  sender.join();

  // The flood may still fill the searcher's socket, where the system drops a datagram that does
  // not fit, while its receive thread catches up: the reply goes again until it is reported.
  stays.Take();
  stays->OnSearchCameras();
  bool reported = false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!reported && std::chrono::steady_clock::now() < end) {
    send_reply(1);
    reported = stays.WaitFor("2,0,,127.1.0.1,0,0,0,1", 100);
  }
  EXPECT_TRUE(reported);
  close(fd);
}

// A live stream end to end: stream opened event, frames in the view, the controls' switches.
TEST(ZelvioHost, PlaysTheMjpegStreamAndSwitchesSoundRecordAndSnapshots) {
  fakes::MediaServer server;
  platform::os::TestTempDir folder;  // snapshots and recordings of this test alone
  const std::string home = folder.path();
  platform::os::IniFile ini = Ini();
  ini.WriteString("PATH", "SETPATH", home);
  ini.UpdateFile();
  Hosted h;
  ASSERT_EQ(Play(h, server.port(), 3), 0);
  EXPECT_EQ(Play(h, server.port(), 3), 1) << "a second play while playing";
  EXPECT_EQ(h->deviceName(), "127_0_0_1");
  EXPECT_EQ(h->streamType(), 3);
  ASSERT_TRUE(h.WaitFor("1,2,0"));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_NE(server.requests()[0].find("streamid=3"), std::string::npos);

  // No picture yet: nothing is saved, and the snapshot says so.
  int32_t r = -9;
  h->CapturePic(&r);
  EXPECT_EQ(r, -1);
  EXPECT_TRUE(fs::is_empty(home));

  Feeder feeder(server, ClipBytes("testsrc_176x144_mjpeg.pkt"));
  ASSERT_TRUE(player_test::WaitUntil([&] { return h->view()->statusWindow().presents() > 1; }));

  // The snapshot waits a fifth of a second for the next picture; on a loaded machine the feed
  // may leave a gap that long, and the host asks again.
  for (int tries = 0; tries < 10; ++tries) {
    h->CapturePic(&r);
    if (r == 0) break;
  }
  EXPECT_EQ(r, 0);
  const platform::os::LocalTime t = h.clock().Now();
  char name[64];
  snprintf(name, sizeof name, "127_0_0_1-%04d%02d%02d_%02d%02d%02d_%d.bmp", t.year, t.month, t.day,
           t.hour, t.minute, t.second, t.millisecond);
  const auto picture = platform::os::ReadFileBytes(home + "/" + name);
  ASSERT_TRUE(picture.has_value()) << name;
  EXPECT_EQ(picture->substr(0, 2), "\xFF\xD8") << "the MJPEG player keeps the received JPEG";

  h->StartRecord(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->RecordState, 1);
  auto avi_files = [&] {
    std::vector<fs::path> found;
    for (const auto& e : fs::recursive_directory_iterator(home))
      if (e.path().extension() == ".avi") found.push_back(e.path());
    return found;
  };
  EXPECT_TRUE(player_test::WaitUntil([&] { return !avi_files().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a few pictures go in
  h->StopRecord(&r);
  EXPECT_EQ(h->RecordState, 0);
  const std::vector<fs::path> recordings = avi_files();
  ASSERT_EQ(recordings.size(), 1u) << "one AVI under the settings' folder";
  EXPECT_NE(recordings[0].parent_path().filename(), "") << recordings[0];
  EXPECT_EQ(player_test::Probe(recordings[0]).rfind("mjpeg,176,144,", 0), 0u)
      << player_test::Probe(recordings[0]);
  // Sound last: its audio connection becomes the server's newest, where the feeder pushes.
  h->OpenSound(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->SoundState, 1);
  h->CloseSound(&r);
  EXPECT_EQ(h->SoundState, 0);
  h->SetOsd(u"前门 camera", &r);
  EXPECT_EQ(r, 0);
  h->RemoveOsd(&r);
  h->SetFlip(1, &r);
  EXPECT_EQ(r, 0);

  h->StopVideo(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->player(), nullptr);
  EXPECT_EQ(h->device(), nullptr);
  EXPECT_EQ(h->SoundState + h->RecordState + h->VideoState + h->TalkState, 0);
  EXPECT_EQ(Play(h, server.port(), 0), 0) << "playing again after a stop";
}

// Alarms over a live player: texts kept up by repeated ons, off after 30 s of quiet.
TEST(ZelvioHost, AlarmTimersRunThirtySecondsFromTheLastOn) {
  fakes::MediaServer server;
  Hosted h;
  ASSERT_EQ(Play(h, server.port(), 0), 0);
  ASSERT_TRUE(h.WaitFor("1,2,0"));
  h.Take();
  CZelvioCtrl::onDeviceEvent(0x20, h.get());
  EXPECT_EQ(h.Take(), std::vector<std::string>{"1,3,0"});
  for (int i = 0; i < 3; ++i) {
    h.clock().Advance(20000);
    CZelvioCtrl::onDeviceEvent(0x20, h.get());
    EXPECT_EQ(h.Take(), std::vector<std::string>{"1,3,0"}) << "kept up, no off";
  }
  h.clock().Advance(29999);
  EXPECT_EQ(h.Take(), std::vector<std::string>{});
  h.clock().Advance(1);
  EXPECT_EQ(h.Take(), std::vector<std::string>{"1,5,0"});
  h.clock().Advance(60000);
  EXPECT_EQ(h.Take(), std::vector<std::string>{}) << "the timer killed itself";

  // The camera's off comes first: no second off from the timer.
  CZelvioCtrl::onDeviceEvent(0x21, h.get());
  CZelvioCtrl::onDeviceEvent(0x23, h.get());
  EXPECT_EQ(h.Take(), (std::vector<std::string>{"1,4,0", "1,6,0"}));
  h.clock().Advance(30000);
  EXPECT_EQ(h.Take(), std::vector<std::string>{});

  // An on, then the player goes: the timer fires nothing.
  CZelvioCtrl::onDeviceEvent(0x21, h.get());
  EXPECT_EQ(h.Take(), std::vector<std::string>{"1,4,0"});
  int32_t r;
  h->StopVideo(&r);
  h.clock().Advance(30000);
  EXPECT_EQ(h.Take(), std::vector<std::string>{});
}

// Talk: the microphone's blocks go up the stream's connection; a missing microphone is -1.
TEST(ZelvioHost, TalkSendsTheMicrophoneToTheCamera) {
  fakes::MediaServer server;
  Hosted h;
  ASSERT_EQ(Play(h, server.port(), 0), 0);
  ASSERT_TRUE(h.WaitFor("1,2,0"));
  int32_t r = -9;
  setenv("SDL_AUDIODRIVER", "zv-no-such-driver", 1);  // no sound card at all
  h->StartTalk(&r);
  EXPECT_EQ(r, -1);
  EXPECT_EQ(h->TalkState, 0);
  EXPECT_EQ(h->talk(), nullptr);

  platform::os::TestTempDir dir;
  ASSERT_TRUE(platform::os::WriteFileAtomically(dir.Join("in.raw"), std::string(1024 * 8, '\x10')));
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILEIN", dir.Join("in.raw").c_str(), 1);
  setenv("SDL_DISKAUDIOFILE", dir.Join("out.raw").c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "4", 1);
  h->StartTalk(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->TalkState, 1);
  void* capture = h->talk();
  h->StartTalk(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->talk(), capture) << "one capture";
  EXPECT_TRUE(server.WaitForTalkPackets(4));
  h->StopTalk(&r);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->TalkState, 0);
  h->StopTalk(&r);
  EXPECT_EQ(r, -1);
  ASSERT_FALSE(server.talk_packets().empty());
  EXPECT_EQ(server.talk_packets()[0].size(), 32u + 256u) << "one ADPCM block per packet";
}

// An event handler may stop the video it is told about.
TEST(ZelvioHost, AHandlerMayStopTheVideo) {
  fakes::MediaServer server;
  Hosted h;
  h.on_event = [&](const std::string& line) {
    int32_t r;
    if (line == "1,2,0") h->StopVideo(&r);
  };
  ASSERT_EQ(Play(h, server.port(), 0), 0);
  ASSERT_TRUE(h.WaitFor("1,2,0"));
  EXPECT_EQ(h->device(), nullptr);
}

// An SD-card file: progress events with growing counts, a new position reaches the camera.
TEST(ZelvioHost, PlaysARecordedFileWithProgress) {
  fakes::MediaServer server;
  server.SetDefaultScript(fakes::MediaScript().Write(ClipBytes("testsrc_176x144.pkt")));
  Hosted h;
  int32_t r = -9;
  h->SdRecordFilePlay(u"admin", u"", u"127.0.0.1", server.port(), u"20240102/a.264", 0, &r);
  ASSERT_EQ(r, 0);
  h->SdRecordFilePlay(u"admin", u"", u"127.0.0.1", server.port(), u"b.264", 0, &r);
  EXPECT_EQ(r, -1) << "one playback at a time";
  ASSERT_TRUE(player_test::WaitUntil([&] {
    h.Take();
    return h->sdBytes() > 1000;
  }));
  ASSERT_TRUE(server.WaitForRequests(1));
  EXPECT_NE(server.requests()[0].find("a.264"), std::string::npos);
  h->SdRecordFileSetPos(4096, &r);
  EXPECT_EQ(r, 0);
  ASSERT_TRUE(server.WaitForRequests(2));
  EXPECT_NE(server.requests()[1].find("4096"), std::string::npos);
  h->SdRecordFileStop(&r);
  EXPECT_EQ(r, 0);
  EXPECT_EQ(h->device(), nullptr);
  EXPECT_EQ(h->player(), nullptr);
}

}  // namespace
}  // namespace zelvio
