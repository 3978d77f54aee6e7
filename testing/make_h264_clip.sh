#!/bin/sh
# make_h264_clip.sh: makes an H.264 test clip with ffmpeg and cuts it into media packets.
#
#   make_h264_clip.sh OUT WIDTH HEIGHT FRAMES [FPS] [lossless]
#
# Writes OUT.yuv (the planar 4:2:0 source the encoder read), OUT.h264 (Annex B, one access
# unit delimiter before every picture, no B-frames, one key frame per second) and OUT.pkt
# (the access units as the camera sends them: 32-byte header, then the payload; type 0 for a
# key frame, 1 for any other). "lossless" encodes with -qp 0, so decoding gives OUT.yuv back.
# H264_CLIP_PIX_FMT picks the encoded chroma format (default yuv420p).
set -eu

if [ $# -lt 4 ]; then
  echo "usage: $0 OUT WIDTH HEIGHT FRAMES [FPS] [lossless]" >&2
  exit 2
fi
out=$1 width=$2 height=$3 frames=$4 fps=${5:-25} mode=${6:-}
quality="-crf 28"
[ "$mode" = lossless ] && quality="-qp 0"

ffmpeg -v error -y -f lavfi -i "testsrc=size=${width}x${height}:rate=${fps}" \
  -frames:v "$frames" -pix_fmt yuv420p -f rawvideo "$out.yuv"
# shellcheck disable=SC2086  # $quality is two words on purpose
ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s "${width}x${height}" -r "$fps" -i "$out.yuv" \
  -c:v libx264 $quality -bf 0 -g "$fps" -keyint_min "$fps" -sc_threshold 0 \
  -pix_fmt "${H264_CLIP_PIX_FMT:-yuv420p}" -x264-params aud=1 -f h264 "$out.h264"

python3 - "$out.h264" "$out.pkt" "$fps" <<'PY'
import struct, sys

data = open(sys.argv[1], "rb").read()
fps = int(sys.argv[3])

# Start codes of access unit delimiters (NAL type 9) begin each picture.
starts = []
i = 0
while True:
    i = data.find(b"\x00\x00\x01", i)
    if i < 0:
        break
    if i + 3 < len(data) and data[i + 3] & 0x1F == 9:
        starts.append(i - 1 if i > 0 and data[i - 1] == 0 else i)
    i += 3
starts.append(len(data))

def is_key(unit):
    j = 0
    while True:
        j = unit.find(b"\x00\x00\x01", j)
        if j < 0 or j + 3 >= len(unit):
            return False
        if unit[j + 3] & 0x1F == 5:
            return True
        j += 3

with open(sys.argv[2], "wb") as out:
    for n in range(len(starts) - 1):
        unit = data[starts[n]:starts[n + 1]]
        header = struct.pack("<IBBHIII12x", 0xA815AA55, 0 if is_key(unit) else 1, 0, 0,
                             n * 1000 // fps, n, len(unit))
        out.write(header + unit)
PY
