// jpeg_test_util.h
//
// Test helpers for MJPEG pictures: a JPEG made from a canvas, its media packet, a packet's
// payload, flat test pictures, and what the MJPEG player shows for a JPEG in a client area.
// Tests only.
#pragma once

#include <turbojpeg.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/media/canvas.h"
#include "platform/media/jpeg.h"
#include "player/media/player_test_util.h"

namespace player_test {

// A JPEG of `picture` (4:4:4, high quality, so flat colours come back within a few steps).
inline std::string Jpeg(const platform::media::Canvas& picture) {
  tjhandle tj = tjInitCompress();
  unsigned char* out = nullptr;
  unsigned long size = 0;
  const int rc = tjCompress2(tj, picture.data(), picture.width(), picture.pitch(), picture.height(),
                             TJPF_BGRX, &out, &size, TJSAMP_444, 95, 0);
  std::string jpeg = rc == 0 ? std::string(reinterpret_cast<char*>(out), size) : std::string();
  tjFree(out);
  tjDestroy(tj);
  return jpeg;
}

inline Packet JpegPacket(const std::string& jpeg) {
  Packet p = MakePacket(kPacketJpeg, jpeg.size());
  std::memcpy(p.data() + kMediaPacketHeaderSize, jpeg.data(), jpeg.size());
  return p;
}

inline std::string Payload(const Packet& p) {
  return std::string(p.begin() + kMediaPacketHeaderSize, p.end());
}

// Four flat quadrants: white top left, red top right, green bottom left, blue bottom right.
inline platform::media::Canvas Quadrants(int w, int h) {
  platform::media::Canvas c(w, h);
  c.FillRect({0, 0, w / 2, h / 2}, 255, 255, 255);
  c.FillRect({w / 2, 0, w, h / 2}, 255, 0, 0);
  c.FillRect({0, h / 2, w / 2, h}, 0, 255, 0);
  c.FillRect({w / 2, h / 2, w, h}, 0, 0, 255);
  return c;
}

// Whether 0xRRGGBB `rgb` is within 12 steps of `want` in every channel.
inline bool Near(uint32_t rgb, uint32_t want) {
  for (int shift : {0, 8, 16}) {
    const int a = static_cast<int>((rgb >> shift) & 0xFF),
              b = static_cast<int>((want >> shift) & 0xFF);
    if (std::abs(a - b) > 12) return false;
  }
  return true;
}

// What the MJPEG player shows for `jpeg` in a client area of w x h before any text: the
// picture decoded and stretched over the whole area.
inline platform::media::Canvas Stretched(const std::string& jpeg, int w, int h) {
  platform::media::Canvas picture;
  platform::media::DecodeJpeg(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), &picture);
  platform::media::Canvas screen(w, h);
  screen.StretchFrom(picture, {0, 0, picture.width(), picture.height()}, {0, 0, w, h});
  return screen;
}

inline bool SameCanvas(const platform::media::Canvas& a, const platform::media::Canvas& b) {
  return a.width() == b.width() && a.height() == b.height() &&
         std::memcmp(a.data(), b.data(), static_cast<size_t>(a.pitch()) * a.height()) == 0;
}

}  // namespace player_test
