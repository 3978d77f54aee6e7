// h264_decoder.h
//
// The H.264 decoder the player binds to: three plain C functions over numbered decoder
// instances. Each call to H264_decoder_decode takes one access unit (Annex B) and, when a picture
// is complete, writes it as planar 4:2:0 in the order the renderer converts: the Y plane
// (width × height), then the Cr plane and then the Cb plane, each (width/2) × (height/2) with
// rows width/2 bytes apart. Decoding is low-delay: a picture comes out for the packet that
// completes it, never later.
//
// Threads: every function may be called from any thread. Calls on one instance are serialised;
// destroying an instance while another thread decodes on it is safe (the decode finishes first).
#pragma once

#include <cstdint>

// The block handed to H264_decoder_decode. On the 64-bit build the pointers widen it, so only
// the field order is fixed, not the 24 bytes of a 32-bit module.
struct H264DecodeParams {
  const uint8_t* data;     // one access unit
  int32_t length;          // its bytes
  uint8_t* output;         // where the picture goes
  int32_t outputCapacity;  // bytes at `output`
  int32_t width;           // written when a picture was produced
  int32_t height;          // written when a picture was produced
};

// Results of H264_decoder_decode other than 1 (a picture).
enum H264DecodeResult : int {
  kH264Picture = 1,
  kH264NoPicture = 0,         // the packet was taken; no picture is complete yet
  kH264BadHandle = -1,        // no such instance
  kH264BadArguments = -2,     // null pointers or a negative length
  kH264DecodeError = -3,      // the decoder rejected the data
  kH264PictureTooLarge = -4,  // the picture does not fit into `outputCapacity`
  kH264BadFormat = -5,        // a picture that cannot be converted to planar 4:2:0
};

extern "C" {
// Makes a decoder instance and stores its handle (above 0) in `*handle`. Returns 1, or 0 (and
// stores 0) when the decoder cannot be made.
int H264_decoder_create(int* handle);
// Decodes one access unit; see H264DecodeResult.
int H264_decoder_decode(int handle, H264DecodeParams* params);
// Ends the instance. Returns 1, or 0 for an unknown handle.
int H264_decoder_destroy(int handle);
}
