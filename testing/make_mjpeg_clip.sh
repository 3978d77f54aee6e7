#!/bin/sh
# make_mjpeg_clip.sh: makes an MJPEG test clip with ffmpeg and cuts it into media packets.
#
#   make_mjpeg_clip.sh OUT WIDTH HEIGHT FRAMES [FPS] [QUALITY]
#
# Writes OUT.mjpeg (the JPEG pictures one after the other, as ffmpeg wrote them) and OUT.pkt
# (the pictures as the camera sends them: 32-byte header, then the JPEG; type 3). QUALITY is
# ffmpeg's -q:v (default 5). MJPEG_CLIP_PIX_FMT picks the chroma format (default yuvj420p;
# yuvj422p for 4:2:2).
set -eu

if [ $# -lt 4 ]; then
  echo "usage: $0 OUT WIDTH HEIGHT FRAMES [FPS] [QUALITY]" >&2
  exit 2
fi
out=$1 width=$2 height=$3 frames=$4 fps=${5:-25} quality=${6:-5}

ffmpeg -nostdin -v error -y -f lavfi -i "testsrc=size=${width}x${height}:rate=${fps}" \
  -frames:v "$frames" -c:v mjpeg -q:v "$quality" -pix_fmt "${MJPEG_CLIP_PIX_FMT:-yuvj420p}" \
  -f mjpeg "$out.mjpeg"

python3 - "$out.mjpeg" "$out.pkt" "$fps" <<'PY'
import struct, sys

data = open(sys.argv[1], "rb").read()
fps = int(sys.argv[3])

# Each picture begins with a start-of-image marker followed by another marker.
starts = []
i = 0
while True:
    i = data.find(b"\xff\xd8\xff", i)
    if i < 0:
        break
    starts.append(i)
    i += 3
starts.append(len(data))

with open(sys.argv[2], "wb") as out:
    for n in range(len(starts) - 1):
        picture = data[starts[n]:starts[n + 1]]
        if len(picture) > 131072:
            sys.exit("picture %d is %d bytes, more than a packet holds" % (n, len(picture)))
        header = struct.pack("<IBBHIII12x", 0xA815AA55, 3, 0, 0, n * 1000 // fps, n,
                             len(picture))
        out.write(header + picture)
PY
