// The renderer: colour arithmetic against an independent converter, geometry, the surface life
// cycle on a headless window, OSD text, and BMP snapshots read back independently.
#include "player/media/ddraw_renderer.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using platform::media::Canvas;
using platform::media::HeadlessVideoWindow;

// Makes a fresh, uniquely named directory under the system temp path. mkdtemp fills in the XXXXXX
// in place. The destructor removes the directory and everything in it.
class TempDir {
 public:
  TempDir() {
    std::string t = (fs::temp_directory_path() / "zv_render_XXXXXX").string();
    path_ = mkdtemp(t.data());
  }
  ~TempDir() { fs::remove_all(path_); }
  std::string File(const std::string& name) const { return (fs::path(path_) / name).string(); }

 private:
  std::string path_;
};

// Reads the whole file as bytes. A missing file gives an empty vector, which the size assertions
// after each read then catch.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}

// Writes the bytes in binary mode, replacing any earlier file at the path.
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs a program with an argument vector; its exit status.
int RunProgram(std::vector<std::string> args) {
  // The char pointers point into `args`, which lives until the call returns, so they stay valid
  // while the program is spawned. The list ends with a null, as posix_spawnp requires.
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks up argv[0] on PATH, so tests that call ffmpeg need it installed there.
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // An exit caused by a signal, like a failed spawn, is reported as -1, so it never matches the 0
  // the tests expect.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A picture as the decoder hands it over: Y, then Cr, then Cb.
struct Picture {
  int width, height;
  std::vector<uint8_t> bytes;
  // The buffer's size comes from pictureBytes, and each plane is filled with one value. Chroma
  // planes use integer halves: a 3x5 picture has 1x2 chroma planes.
  Picture(int w, int h, uint8_t y, uint8_t cb, uint8_t cr)
      : width(w), height(h), bytes(DDrawRenderer::pictureBytes(w, h)) {
    const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
    std::fill_n(bytes.begin(), luma, y);
    std::fill_n(bytes.begin() + luma, chroma, cr);
    std::fill_n(bytes.begin() + luma + chroma, chroma, cb);
  }
  // Passes the whole buffer length, so renderFrame's size check passes for any picture built here.
  int Render(DDrawRenderer& r, HeadlessVideoWindow& w) const {
    return r.renderFrame(&w, width, height, bytes.data(), bytes.size());
  }
};

// BT.601 limited-range red, green, blue and grey.
constexpr uint8_t kRedY = 81, kRedCb = 90, kRedCr = 240;
constexpr uint8_t kBlueY = 41, kBlueCb = 240, kBlueCr = 110;

// Pixels are read as 0xXXRRGGBB, red in bits 16 to 23. The thresholds leave room for rounding in
// the limited-range conversion.
bool IsRed(uint32_t px) {
  return (px >> 16 & 0xFF) > 230 && (px >> 8 & 0xFF) < 30 && (px & 0xFF) < 30;
}
// Green is not checked for blue, only red and the blue channel.
bool IsBlue(uint32_t px) { return (px & 0xFF) > 230 && (px >> 16 & 0xFF) < 30; }

// ---- Colour conversion ----

TEST(YuvConversion, MatchesIndependentConverterWithinTwo) {
  // Compares the fast converter with ffmpeg's conversion of the same planes. Every B, G and R byte
  // must be within 2, and every X byte must be 0.
  TempDir dir;
  const int w = 96, h = 64;
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> byte(0, 255);
  // Standard planar 4:2:0 for the outside converter: Y, Cb, Cr.
  std::vector<uint8_t> y(w * h), cb(w / 2 * (h / 2)), cr(w / 2 * (h / 2));
  for (auto& v : y) v = static_cast<uint8_t>(byte(rng));
  for (size_t i = 0; i < cb.size(); ++i) {
    // Full-range chroma, including the extremes that clip.
    cb[i] = static_cast<uint8_t>(byte(rng));
    // Every seventh Cr sample is forced to 255 and every eleventh (not also a seventh) to 0, so
    // the clipping paths run for certain.
    cr[i] = static_cast<uint8_t>(i % 7 == 0 ? 255 : i % 11 == 0 ? 0 : byte(rng));
  }
  std::vector<uint8_t> i420 = y;
  i420.insert(i420.end(), cb.begin(), cb.end());
  i420.insert(i420.end(), cr.begin(), cr.end());
  WriteAll(dir.File("in.yuv"), i420);
  // ffmpeg reads standard I420, Y then Cb then Cr, and writes bgr0. That format's bytes are B, G,
  // R, X, the same layout as the renderer's output.
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "yuv420p",
                        "-s", std::to_string(w) + "x" + std::to_string(h), "-i", dir.File("in.yuv"),
                        "-f", "rawvideo", "-pix_fmt", "bgr0", dir.File("out.raw")}),
            0);
  const std::vector<uint8_t> expected = ReadAll(dir.File("out.raw"));
  ASSERT_EQ(expected.size(), static_cast<size_t>(w * h * 4));

  // The same planes, with Cr placed before Cb as renderFrame expects.
  std::vector<uint8_t> ours = y;  // our decoder order: Y, Cr, Cb
  ours.insert(ours.end(), cr.begin(), cr.end());
  ours.insert(ours.end(), cb.begin(), cb.end());
  std::vector<uint8_t> out(w * h * 4);
  DDrawRenderer::convertYuv(ours.data(), w, h, out.data(), w * 4);
  int worst = 0;
  for (size_t i = 0; i < out.size(); ++i) {
    // Every fourth byte is the X byte. It is checked on its own and kept out of the worst
    // difference.
    if (i % 4 == 3) {
      EXPECT_EQ(out[i], 0) << "X byte at " << i;
      continue;
    }
    worst = std::max(worst, std::abs(int{out[i]} - int{expected[i]}));
  }
  EXPECT_LE(worst, 2);
}

// The fast form gives the table form's bytes exactly, for even and odd sizes, and neither writes
// past the picture's width in a row (the pitch leaves guard bytes).
TEST(YuvConversion, FastFormIsBitIdenticalAndStaysInRows) {
  // The sizes include 1x1, odd widths and odd heights, which take the nearest-chroma path for the
  // last column and row, and the 1080p size the benchmark uses.
  const std::pair<int, int> sizes[] = {{1, 1},  {2, 2},   {3, 5},   {8, 2},
                                       {17, 9}, {64, 36}, {95, 33}, {1920, 1080}};
  std::mt19937 rng(3);
  for (auto [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    std::vector<uint8_t> pic(DDrawRenderer::pictureBytes(w, h));
    for (auto& b : pic) b = static_cast<uint8_t>(rng());
    // Each row is 12 bytes longer than the pixels need. Both buffers start filled with 0xEE, so
    // any write past w * 4 bytes shows in the guard check below.
    const int pitch = w * 4 + 12;
    std::vector<uint8_t> a(static_cast<size_t>(pitch) * h, 0xEE), b(a);
    DDrawRenderer::convertYuv(pic.data(), w, h, a.data(), pitch);
    DDrawRenderer::convertYuvScalar(pic.data(), w, h, b.data(), pitch);
    ASSERT_EQ(a, b);
    for (int row = 0; row < h; ++row)
      for (int k = w * 4; k < pitch; ++k) ASSERT_EQ(a[static_cast<size_t>(row) * pitch + k], 0xEE);
  }
}

// ---- Geometry ----

TEST(RendererGeometry, Cuts) {
  // Cuts holds left, top, right, bottom, unlike adjustViewArea's argument order of left, right,
  // top, bottom.
  struct Case {
    const char* what;
    bool set;
    DDrawRenderer::Cuts cuts;  // left, top, right, bottom
    Rect expected;
  };
  // Worked for 640x480: "all four" gives right 640 - 30 = 610 and bottom 480 - 40 = 440. Right 40
  // after left 600 would leave 600, not past left, so it is ignored, while 39 leaves 601. Bottom
  // 80 after top 400 is ignored the same way.
  const Case cases[] = {
      {"not set", false, {10, 10, 10, 10}, {0, 0, 640, 480}},
      {"zero cuts nothing", true, {0, 0, 0, 0}, {0, 0, 640, 480}},
      {"all four", true, {10, 20, 30, 40}, {10, 20, 610, 440}},
      {"negative left alone", true, {-5, -1, -7, -9}, {0, 0, 640, 480}},
      {"left not smaller than width", true, {640, 0, 0, 0}, {0, 0, 640, 480}},
      {"right tested against width after left", true, {600, 0, 40, 0}, {600, 0, 640, 480}},
      {"right just fits", true, {600, 0, 39, 0}, {600, 0, 601, 480}},
      {"bottom against height after top", true, {0, 400, 0, 80}, {0, 400, 640, 480}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DDrawRenderer::sourceRect(640, 480, c.set, c.cuts), c.expected);
  }
}

TEST(RendererGeometry, Aspect) {
  struct Case {
    Rect dest;
    int sw, sh;
    Rect expected;
  };
  // 640x480 in 800x300 keeps height 300 and width 300 * 640 / 480 = 400, with bars of (800 - 400)
  // / 2 = 200. For 100x100 in 401x100, the bars are 150 each and the odd leftover pixel goes to
  // the drawn width: 150 to 251.
  const Case cases[] = {
      // 1280x720 in 400x400: height 225 used, 87 off top and bottom, drawn 400x226.
      {{0, 0, 400, 400}, 1280, 720, {0, 87, 400, 313}},
      {{100, 50, 500, 450}, 1280, 720, {100, 137, 500, 363}},
      {{0, 0, 800, 300}, 640, 480, {200, 0, 600, 300}},
      {{0, 0, 640, 480}, 640, 480, {0, 0, 640, 480}},
      {{0, 0, 401, 100}, 100, 100, {150, 0, 251, 100}},
  };
  for (const Case& c : cases) {
    const Rect r = DDrawRenderer::aspectRect(c.dest, c.sw, c.sh);
    EXPECT_EQ(r, c.expected) << c.sw << "x" << c.sh;
  }
}

// The cases set the limits. An item's own 20x9 font gives way to 36x17 for a 1920-wide picture
// shown 640 or 699 wide, and for 1001 shown in 300. It is kept at 700 wide and for a 1000-wide
// picture. The face is kept every time.
TEST(RendererGeometry, OsdFontRule) {
  OsdItem item{};
  std::strcpy(item.faceName, "DejaVu Sans");
  item.fontHeight = 20;
  item.fontWidth = 9;
  struct Case {
    int picture_width, dest_width, height, width;
  };
  const Case cases[] = {{1920, 640, 36, 17},
                        {1920, 699, 36, 17},
                        {1920, 700, 20, 9},
                        {1000, 640, 20, 9},
                        {1001, 300, 36, 17}};
  for (const Case& c : cases) {
    const auto f = OsdState::font(item, DDrawRenderer::osdFontSize(c.picture_width, c.dest_width));
    EXPECT_EQ(f.height, c.height) << c.picture_width << " in " << c.dest_width;
    EXPECT_EQ(f.width, c.width) << c.picture_width << " in " << c.dest_width;
    EXPECT_EQ(f.face, "DejaVu Sans");
  }
}

// ---- Life cycle on a headless window ----

TEST(RendererLifecycle, HiddenWindowDrawsNothing) {
  // A hidden window makes renderFrame return 0 before any device is made, so width() stays 0 and a
  // later present shows nothing.
  HeadlessVideoWindow window({0, 0, 320, 240}, /*visible=*/false);
  DDrawRenderer r;
  const Picture pic(64, 48, kRedY, kRedCb, kRedCr);
  EXPECT_EQ(pic.Render(r, window), 0);
  EXPECT_EQ(window.devices_created(), 0);
  EXPECT_EQ(r.width(), 0);
  r.present();
  EXPECT_EQ(window.presents(), 0);
}

TEST(RendererLifecycle, MoveResizeAndNewSize) {
  // The client area is 320x240, so the 64x48 picture is scaled up and the pixel at (160, 120) is
  // in its middle.
  HeadlessVideoWindow window({100, 100, 420, 340});
  DDrawRenderer r;
  const Picture small(64, 48, kRedY, kRedCb, kRedCr);
  ASSERT_EQ(small.Render(r, window), 1);
  r.present();
  EXPECT_EQ(window.devices_created(), 1);
  EXPECT_TRUE(IsRed(window.Screen().Pixel(160, 120)));

  // The same window, rectangle and picture size must reuse the objects it already holds.
  ASSERT_EQ(small.Render(r, window), 1);  // nothing changed
  EXPECT_EQ(window.devices_created(), 1);

  const Picture big(128, 96, kBlueY, kBlueCb, kBlueCr);  // a new size keeps the device
  ASSERT_EQ(big.Render(r, window), 1);
  EXPECT_EQ(window.devices_created(), 1);
  EXPECT_EQ(r.width(), 128);
  EXPECT_EQ(r.height(), 96);

  window.SetScreenRect({300, 200, 500, 300});  // moved and resized: made again, once
  // The first frame after the move makes the objects again. The second must find them current, so
  // the count ends at 2, not 3.
  ASSERT_EQ(big.Render(r, window), 1);
  r.present();
  ASSERT_EQ(big.Render(r, window), 1);
  r.present();
  EXPECT_EQ(window.devices_created(), 2);
  const Canvas screen = window.Screen();
  // The client area is now 200x100. Blue in both far corners shows the picture stretched to fill
  // it, with no bars.
  EXPECT_EQ(screen.width(), 200);
  EXPECT_TRUE(IsBlue(screen.Pixel(0, 0)));
  EXPECT_TRUE(IsBlue(screen.Pixel(199, 99)));
}

TEST(RendererLifecycle, FailedPresentReleasesAndNextFrameRecovers) {
  HeadlessVideoWindow window({0, 0, 160, 120});
  DDrawRenderer r;
  const Picture pic(64, 48, kRedY, kRedCb, kRedCr);
  // A present that fails drops every display object, and width() reads 0 as proof. The next frame
  // makes a second device and draws again.
  ASSERT_EQ(pic.Render(r, window), 1);
  window.SetFailPresents(true);
  r.present();
  EXPECT_EQ(r.width(), 0);  // everything released
  window.SetFailPresents(false);
  ASSERT_EQ(pic.Render(r, window), 1);
  r.present();
  EXPECT_EQ(window.devices_created(), 2);
  EXPECT_TRUE(IsRed(window.Screen().Pixel(80, 60)));
}

TEST(RendererLifecycle, RejectsShortPictures) {
  HeadlessVideoWindow window({0, 0, 160, 120});
  DDrawRenderer r;
  const Picture pic(64, 48, kRedY, kRedCb, kRedCr);
  // A buffer one byte short, a zero width and a null window are each refused before any device is
  // made.
  EXPECT_EQ(r.renderFrame(&window, 64, 48, pic.bytes.data(), pic.bytes.size() - 1), 0);
  EXPECT_EQ(r.renderFrame(&window, 0, 48, pic.bytes.data(), pic.bytes.size()), 0);
  EXPECT_EQ(r.renderFrame(nullptr, 64, 48, pic.bytes.data(), pic.bytes.size()), 0);
  EXPECT_EQ(window.devices_created(), 0);
}

// ---- Present: aspect, effect, cuts ----

// A picture whose left half is red and right half blue.
Picture SplitPicture(int w, int h) {
  Picture p(w, h, kRedY, kRedCb, kRedCr);
  const size_t luma = static_cast<size_t>(w) * h, chroma = static_cast<size_t>(w / 2) * (h / 2);
  for (int y = 0; y < h; ++y)
    for (int x = w / 2; x < w; ++x) p.bytes[static_cast<size_t>(y) * w + x] = kBlueY;
  for (int y = 0; y < h / 2; ++y)
    for (int x = w / 4; x < w / 2; ++x) {
      p.bytes[luma + static_cast<size_t>(y) * (w / 2) + x] = kBlueCr;
      p.bytes[luma + chroma + static_cast<size_t>(y) * (w / 2) + x] = kBlueCb;
    }
  return p;
}

TEST(RendererPresent, AspectBarsEffectAndCuts) {
  {
    SCOPED_TRACE("1280x720 kept in proportion in 400x400");
    HeadlessVideoWindow window({0, 0, 400, 400});
    DDrawRenderer r;
    r.renderActualProportion(1);
    const Picture pic(1280, 720, kRedY, kRedCb, kRedCr);
    ASSERT_EQ(pic.Render(r, window), 1);
    r.present();
    const Canvas s = window.Screen();
    // Rows 87 to 312 are the picture. Row 86 above and row 313 below are bars, zero in every byte,
    // X included.
    EXPECT_EQ(s.Pixel(200, 86), 0u);
    EXPECT_TRUE(IsRed(s.Pixel(200, 87)));
    EXPECT_TRUE(IsRed(s.Pixel(200, 312)));
    EXPECT_EQ(s.Pixel(200, 313), 0u);
  }
  {
    SCOPED_TRACE("mirror left-right");
    HeadlessVideoWindow window({0, 0, 64, 32});
    DDrawRenderer r;
    // Effect 1 mirrors left-right, so blue appears at the left edge and red at the right.
    r.setRenderEffect(1);
    const Picture pic = SplitPicture(64, 32);
    ASSERT_EQ(pic.Render(r, window), 1);
    r.present();
    EXPECT_TRUE(IsBlue(window.Screen().Pixel(2, 10)));
    EXPECT_TRUE(IsRed(window.Screen().Pixel(60, 10)));
  }
  {
    SCOPED_TRACE("left cut of the red half shows only blue");
    HeadlessVideoWindow window({0, 0, 64, 32});
    DDrawRenderer r;
    // A left cut of 32 removes the red half. The remaining 32 columns are stretched across the
    // 64-pixel window.
    r.adjustViewArea(32, 0, 0, 0);
    const Picture pic = SplitPicture(64, 32);
    ASSERT_EQ(pic.Render(r, window), 1);
    r.present();
    EXPECT_TRUE(IsBlue(window.Screen().Pixel(0, 10)));
    EXPECT_TRUE(IsBlue(window.Screen().Pixel(63, 10)));
  }
}

// ---- OSD ----

TEST(RendererOsd, TextVisibleInItsRectangleOnly) {
  // The window's client size equals the picture size, and the picture is black (Y 16, chroma 128),
  // so any nonzero pixel afterwards is OSD text.
  HeadlessVideoWindow window({0, 0, 320, 240});
  DDrawRenderer r;
  const Picture pic(320, 240, 16, 128, 128);  // black
  OsdItem item{};
  std::strcpy(item.faceName, "DejaVu Sans");
  std::strcpy(item.text, "OSD 12");
  item.fontHeight = 28;
  item.red = 255;
  item.position = 10;
  item.showTime = 0;
  // Slot 0 has red text at position 10, and slot 15, the last valid index, green text at position
  // 14. Indexes 16 and -1 are refused.
  ASSERT_EQ(r.setOsdString(0, item), 1);
  OsdItem centre = item;
  std::strcpy(centre.text, "\xE4\xB8\xAD\xE6\x96\x87 ok");  // Chinese through the CJK face
  centre.red = 0;
  centre.green = 255;
  centre.position = 14;
  ASSERT_EQ(r.setOsdString(15, centre), 1);
  EXPECT_EQ(r.setOsdString(16, item), 0);
  EXPECT_EQ(r.setOsdString(-1, item), 0);

  ASSERT_EQ(pic.Render(r, window), 1);
  r.present();
  const Canvas s = window.Screen();
  // When ZV_DUMP_DIR is set, the screen is also saved as a BMP there to look at by hand.
  if (const char* dump = std::getenv("ZV_DUMP_DIR"))
    WriteAll(std::string(dump) + "/osd.bmp", DDrawRenderer::bitmapBytes(s));

  // Every nonzero pixel must fall inside the top band (rows 5 to 39) or the middle band (rows 103
  // to 137), each 5 pixels in from the sides. 103 is 240/2 - kOsdHalfBand. Green is counted only
  // in the middle band.
  int red = 0, white = 0, green = 0, outside = 0;
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      const uint32_t px = s.Pixel(x, y);
      if (px == 0) continue;
      const bool top = x >= 5 && x < 316 && y >= 5 && y < 40;
      const bool middle = x >= 5 && x < 316 && y >= 103 && y < 138;
      if (!top && !middle) ++outside;
      if (px == 0xFF0000) ++red;
      if (px == 0xFFFFFF) ++white;
      if (px == 0x00FF00 && middle) ++green;
    }
  EXPECT_GT(red, 20);
  EXPECT_GT(white, 5);
  EXPECT_GT(green, 20);
  EXPECT_EQ(outside, 0);

  // A removed slot no longer draws.
  ASSERT_EQ(r.removeOsdstring(0), 1);
  ASSERT_EQ(r.removeOsdstring(15), 1);
  ASSERT_EQ(pic.Render(r, window), 1);
  r.present();
  const Canvas after = window.Screen();
  EXPECT_EQ(after.Pixel(20, 20), 0u);
  // Sampling every third pixel shows that no text from either removed slot is left anywhere.
  for (int y = 0; y < 240; y += 3)
    for (int x = 0; x < 320; x += 3) ASSERT_EQ(after.Pixel(x, y), 0u) << x << "," << y;
}

// ---- Snapshots ----

struct Bmp {
  // The fields mirror the BMP header fields that the tests check, read from their fixed offsets.
  uint32_t file_size, offset, header, planes_bpp, compression, image_size;
  int32_t width, height;
};

// Reads little-endian 32-bit words at the BMP offsets: 2 file size, 10 pixel offset, 14 info
// header size, 18 width, 22 height, 26 planes (low half) with bits per pixel (high half), 30
// compression, 34 image size.
Bmp ParseHeader(const std::vector<uint8_t>& b) {
  auto u32 = [&](size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
  };
  return Bmp{u32(2),
             u32(10),
             u32(14),
             u32(26),
             u32(30),
             u32(34),
             static_cast<int32_t>(u32(18)),
             static_cast<int32_t>(u32(22))};
}

// Serves one presented frame on another thread as soon as the request is up.
class Presenter {
 public:
  // Renders and presents in a loop until it is destroyed, so a snapshot request made on the test
  // thread is served by the next present. It holds references, so the renderer, window and picture
  // must outlive it, which holds in each scope because they are declared before it.
  Presenter(DDrawRenderer& r, HeadlessVideoWindow& w, const Picture& pic)
      : thread_([&r, &w, &pic, this] {
          while (!stop_) {
            pic.Render(r, w);
            r.present();
            std::this_thread::yield();
          }
        }) {}
  // Setting stop_ before join ends the loop after at most one more frame.
  ~Presenter() {
    stop_ = true;
    thread_.join();
  }

 private:
  // Declared before thread_, so it is set up before the thread starts and reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(RendererSnapshot, FileIsTheDecodedPictureBottomUp) {
  TempDir dir;
  HeadlessVideoWindow window({0, 0, 320, 240});
  DDrawRenderer r;
  r.setRenderEffect(3);  // neither mirror nor text reaches the snapshot
  OsdItem item{};
  std::strcpy(item.text, "TEXT");
  item.position = 10;
  item.fontHeight = 30;
  r.setOsdString(0, item);
  const Picture pic = SplitPicture(640, 480);
  // A file name with a space checks that the path reaches the writer as one piece.
  const std::string path = dir.File("snap shot.bmp");
  {
    Presenter p(r, window, pic);
    ASSERT_EQ(r.requestSnapshot(path, 10000), DDrawRenderer::SnapshotResult::kServed);
  }
  const std::vector<uint8_t> b = ReadAll(path);
  // 54 + 640 * 480 * 4 = 1228854. The size is the decoded picture's, not the 320x240 window's.
  ASSERT_EQ(b.size(), 1228854u);
  const Bmp h = ParseHeader(b);
  EXPECT_EQ(b[0], 'B');
  EXPECT_EQ(b[1], 'M');
  EXPECT_EQ(h.file_size, 1228854u);
  EXPECT_EQ(h.offset, 54u);
  EXPECT_EQ(h.header, 40u);
  EXPECT_EQ(h.width, 640);
  EXPECT_EQ(h.height, 480);
  // Planes (1) are in the low 16 bits and 32 bits per pixel in the high 16. A positive height
  // means the rows are stored bottom-up.
  EXPECT_EQ(h.planes_bpp, 1u | 32u << 16);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.image_size, 1228800u);
  // The file was written aside and renamed: no .tmp file remains, and the directory holds only the
  // snapshot.
  EXPECT_FALSE(fs::exists(path + ".tmp"));
  EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path).parent_path()), {}), 1);

  // An independent reader turns it back into top-down B, G, R, X rows.
  ASSERT_EQ(RunProgram({"ffmpeg", "-v", "error", "-y", "-i", path, "-f", "rawvideo", "-pix_fmt",
                        "bgr0", dir.File("back.raw")}),
            0);
  const std::vector<uint8_t> back = ReadAll(dir.File("back.raw"));
  ASSERT_EQ(back.size(), 1228800u);
  std::vector<uint8_t> expected(back.size());
  // The expected bytes are the table conversion of the unmirrored picture. Only B, G and R are
  // compared, not the reader's X byte.
  DDrawRenderer::convertYuvScalar(pic.bytes.data(), 640, 480, expected.data(), 640 * 4);
  for (size_t i = 0; i < back.size(); i += 4)
    ASSERT_EQ(std::memcmp(&back[i], &expected[i], 3), 0) << "pixel " << i / 4;
}

TEST(RendererSnapshot, BufferRequestsAndTimeOuts) {
  HeadlessVideoWindow window({0, 0, 64, 48});
  DDrawRenderer r;
  const Picture pic(32, 16, kRedY, kRedCb, kRedCr);
  // 54 header bytes + 32 * 16 * 4 pixel bytes = 2102.
  const size_t need = 54 + 32 * 16 * 4;
  {
    SCOPED_TRACE("served");
    std::vector<uint8_t> buf(need, 0xAA);
    Presenter p(r, window, pic);
    ASSERT_EQ(r.requestSnapshotBuf(buf.data(), buf.size(), 10000),
              DDrawRenderer::SnapshotResult::kServed);
    EXPECT_EQ(ParseHeader(buf).file_size, need);
    // Bytes 54, 55 and 56 are the first pixel's B, G and R. That is the bottom row, and every row
    // is red.
    EXPECT_TRUE(IsRed(uint32_t{buf[56]} << 16 | uint32_t{buf[55]} << 8 | buf[54]));
  }
  {
    SCOPED_TRACE("too small a buffer is never written");
    // One byte short: the request times out after 50 ms, and every byte keeps its 0xAA fill.
    std::vector<uint8_t> buf(need - 1, 0xAA);
    Presenter p(r, window, pic);
    EXPECT_EQ(r.requestSnapshotBuf(buf.data(), buf.size(), 50),
              DDrawRenderer::SnapshotResult::kTimedOut);
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xAA), static_cast<long>(buf.size()));
  }
  {
    SCOPED_TRACE("a request that timed out is withdrawn");
    std::vector<uint8_t> buf(need, 0xAA);
    // There is no presenter, so a 1 ms request times out. The present that follows must not write
    // into the buffer, since its caller is no longer waiting.
    EXPECT_EQ(r.requestSnapshotBuf(buf.data(), buf.size(), 1),
              DDrawRenderer::SnapshotResult::kTimedOut);
    ASSERT_EQ(pic.Render(r, window), 1);
    r.present();
    EXPECT_EQ(std::count(buf.begin(), buf.end(), 0xAA), static_cast<long>(buf.size()));
  }
  {
    SCOPED_TRACE("a second request while one is pending is refused");
    std::vector<uint8_t> buf(need, 0xAA);
    // The first request waits on another thread. The loop yields until the request is pending, up
    // to a million times. A second request with timeout 0 is refused, and the next present serves
    // the first.
    auto first = std::async(std::launch::async,
                            [&] { return r.requestSnapshotBuf(buf.data(), buf.size(), 10000); });
    for (int i = 0; i < 1000000 && !r.snapshotPending(); ++i) std::this_thread::yield();
    std::vector<uint8_t> other(need);
    const bool refused = r.requestSnapshotBuf(other.data(), other.size(), 0) ==
                         DDrawRenderer::SnapshotResult::kRefused;
    EXPECT_TRUE(refused);
    ASSERT_EQ(pic.Render(r, window), 1);
    r.present();
    EXPECT_EQ(first.get(), DDrawRenderer::SnapshotResult::kServed);
  }
}

TEST(RendererSnapshot, UnwritablePathTimesOutAndLeavesNothing) {
  TempDir dir;
  HeadlessVideoWindow window({0, 0, 64, 48});
  DDrawRenderer r;
  const Picture pic(32, 16, kRedY, kRedCb, kRedCr);
  // The parent folders do not exist, so the write fails. The request times out, and the renderer
  // does not create them.
  const std::string path = dir.File("missing/folder/x.bmp");
  {
    Presenter p(r, window, pic);
    EXPECT_EQ(r.requestSnapshot(path, 50), DDrawRenderer::SnapshotResult::kTimedOut);
  }
  EXPECT_FALSE(fs::exists(fs::path(path).parent_path()));
  // The renderer takes the next request.
  Presenter p(r, window, pic);
  EXPECT_EQ(r.requestSnapshot(dir.File("ok.bmp"), 10000), DDrawRenderer::SnapshotResult::kServed);
  EXPECT_EQ(fs::file_size(dir.File("ok.bmp")), 54u + 32 * 16 * 4);
}

}  // namespace
