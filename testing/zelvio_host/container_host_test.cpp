// The container, end to end: the real libzelvio.so, found only through a registry file.
#include "testing/zelvio_host/container_host.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/media/avi_writer_test_util.h"
#include "platform/os/test_temp_dir.h"
#include "testing/camera_sim/camera_sim.h"

namespace zelvio_host {
namespace {

// One full run against the built library, with a fresh registry file in a temporary folder; each
// expectation reads one field of the single HostReport, so a failure shows which stage went wrong
// while the other stages still report.
TEST(ContainerHost, RegistersCreatesScriptsAndUnregistersTheControl) {
  platform::os::TestTempDir dir;
  HostReport r = RunContainer(ZELVIO_LIBRARY_PATH, dir.Join("zelvio/registry.ini"));
  std::ostringstream text;
  PrintReport(r, text);
  // The printed report is attached to every failure below, so a mismatch shows all the codes the
  // run collected, not only the one being checked.
  SCOPED_TRACE(text.str());

  EXPECT_EQ(r.registered, S_OK);
  EXPECT_EQ(r.created_by_clsid, S_OK);
  EXPECT_EQ(r.created_by_progid, S_OK);
  // ASSERT rather than EXPECT because front() and back() on the next lines need a non-empty list;
  // names_resolved is then compared with the same 31, so every listed member was found by
  // GetIDsOfNames in mixed case.
  ASSERT_EQ(r.members.size(), 31u);
  EXPECT_EQ(r.members.front(), "PlayVideo");
  EXPECT_EQ(r.members.back(), "SdRecordFileSetPos");
  EXPECT_EQ(r.names_resolved, 31u);
  EXPECT_EQ(r.set_focus_help, "0:no focus  1:focus");
  EXPECT_EQ(r.events, (std::vector<std::string>{"MessageNotify", "OnCameraSearched"}));
  EXPECT_EQ(r.events_point, S_OK);
  EXPECT_EQ(r.advised, S_OK);
  // Title and text are compared byte for byte with the strings the report carries from the
  // property page.
  EXPECT_EQ(r.page_title, "常规");
  EXPECT_EQ(r.page_width, 250);
  EXPECT_EQ(r.page_height, 62);
  EXPECT_EQ(r.page_text, "TODO: 将用于操作 Zelvio Control 的属性的控件放置在此对话框上。");
  EXPECT_TRUE(r.in_safe_for_initializing);
  EXPECT_TRUE(r.in_safe_for_scripting);
  EXPECT_EQ(r.c_face, S_OK);
  // The C caller writes 1 to SoundState and reads it back through the function tables, so 1 here
  // means the write was kept.
  EXPECT_EQ(r.c_sound_state, 1);
  EXPECT_EQ(r.can_unload_after, S_OK);
  EXPECT_EQ(r.unregistered, S_OK);
  // After unregistering, looking up the ProgID must fail with class-not-registered, because the
  // registry file no longer names the control.
  EXPECT_EQ(r.progid_after_unregister, REGDB_E_CLASSNOTREG);
}

// The control in its own window against the simulator's camera: found by a search (whose two
// answers make one event), played,
// a snapshot taken into the settings' folder, and the library free to unload after.
TEST(ContainerHost, ShowsTheSimulatorsCameraInTheControlsOwnWindow) {
  platform::os::TestTempDir dir;
  // HOME and XDG_CONFIG_HOME point into the temporary folder, so the control's settings and its
  // snapshot land there; the bitmap count at the end relies on this.
  setenv("HOME", dir.path().c_str(), 1);
  setenv("XDG_CONFIG_HOME", dir.Join("config").c_str(), 1);
  setenv("SDL_RENDER_DRIVER", "software", 1);  // no GL stack to load without a display
  setenv("SDL_VIDEO_EGL_DRIVER", "/nonexistent", 1);
  camera_sim::SimOptions options;
  // With port 0 for every service, the simulator picks free ports; the real ones are read back
  // through DhPort() and the camera's http_port.
  options.dh_port = options.moi_port = options.ctp_port = options.http_port = 0;
  // The simulator sends two answers to one search, and the test below checks that they produce a
  // single OnCameraSearched line.
  options.dh_answers = 2;
  camera_sim::CameraSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Start(error)) << error;
  const camera_sim::SimCamera camera = sim.Cameras()[0];
  // The control's search broadcast is aimed at the simulator's discovery port on loopback instead
  // of the network.
  setenv("ZELVIO_BROADCAST", ("127.0.0.1:" + std::to_string(sim.DhPort())).c_str(), 1);
  setenv("ZELVIO_LOOPBACK_GUARD", "1", 1);

  CameraRun run;
  run.ip = "127.0.0.1";
  run.port = camera.http_port;
  run.user = camera.user;
  run.password = camera.password;
  run.seconds = 2;
  std::ostringstream out;
  // One stream takes both the output and the errors, so the searches below see the whole run in
  // order; 0 means the library could be unloaded afterwards.
  EXPECT_EQ(RunCamera(ZELVIO_LIBRARY_PATH, dir.Join("zelvio/registry.ini"), run, out, out), 0);
  sim.Stop();
  const std::string text = out.str();
  SCOPED_TRACE(text);
  const std::string port = std::to_string(camera.http_port);
  // This is the line the sink prints for the event: index 0, name, IP, the HTTP port three times,
  // then 1. With an http_port of 8080 it ends "8080 8080 8080 1".
  const std::string found = "OnCameraSearched 0 " + camera.name + " " + camera.ip + " " + port +
                            " " + port + " " + port + " 1\n";
  ASSERT_NE(text.find(found), std::string::npos);
  // find and rfind agree only when the line occurs exactly once, so the second answer did not
  // raise a second event.
  EXPECT_EQ(text.find(found), text.rfind(found)) << "one event per camera";
  EXPECT_NE(text.find("Activate: ok\n"), std::string::npos);
  EXPECT_NE(text.find("PlayVideo: 0\n"), std::string::npos);
  EXPECT_NE(text.find("MessageNotify 2 0\n"), std::string::npos);
  // The snapshot and the stop must appear as adjacent lines in this order, with no event printed
  // between them.
  EXPECT_NE(text.find("CapturePic: 0\nStopVideo: 0\n"), std::string::npos);
  EXPECT_NE(text.find("DllCanUnloadNow: S_OK"), std::string::npos);
  int bitmaps = 0;
  // This counts .bmp files directly in the folder HOME points at, not in its subfolders.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    bitmaps += e.path().extension() == ".bmp";
  EXPECT_EQ(bitmaps, 1) << "the snapshot lands in the home folder";
}

TEST(ContainerHost, ALibraryThatIsNoServerIsRefused) {
  ServerLibrary server;
  // A failed Open leaves the entry points null, and Register then answers E_UNEXPECTED instead of
  // calling through them.
  EXPECT_FALSE(server.Open("libzelvio.so"));  // a relative path is never searched
  EXPECT_EQ(server.Register(), E_UNEXPECTED);
}

// zelvio_container given a library it cannot load says so in one line, with the loader's
// reason, and fails; it prints no report of codes.
TEST(ContainerHost, TheContainerSaysWhenItCannotLoadTheLibrary) {
  platform::os::TestTempDir dir;
  const std::string text_file = dir.Join("libtext.so");
  { std::ofstream(text_file) << "no shared object\n"; }
  struct Case {
    const char* what;
    std::string library;
    const char* reason;  // in the loader's words
    bool camera_form;
  };
  // Each row runs the container as its own process. The last row checks that the --camera form
  // reports a load failure in the same way.
  const Case cases[] = {
      {"missing", dir.Join("missing/libzelvio.so"), "No such file or directory", false},
      {"not a shared object", text_file, "libtext.so", false},
      {"no component library", TINY_LIBRARY_PATH, "has no DllRegisterServer", false},
      {"missing, camera form", dir.Join("missing/libzelvio.so"), "No such file or directory", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {ZELVIO_CONTAINER_PATH, c.library,
                                     dir.Join("zelvio/registry.ini")};
    // The camera form needs at least an IP and a PORT after --camera; loading fails before either
    // is used.
    if (c.camera_form) argv.insert(argv.end(), {"--camera", "127.0.0.1", "1"});
    const avi_test::RunResult run = avi_test::Run(argv, dir.path());
    EXPECT_EQ(run.status, 1);
    // Nothing goes to standard output, because no report is printed once loading fails.
    EXPECT_EQ(run.out, "");
    // rfind from position 0 can only match at the start, so the error must begin with this prefix.
    EXPECT_EQ(run.err.rfind("zelvio_container: cannot load the library: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.reason), std::string::npos) << run.err;
    // Exactly one newline in the error output means the error is a single line.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
}

}  // namespace
}  // namespace zelvio_host
