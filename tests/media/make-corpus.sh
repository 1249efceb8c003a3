#!/usr/bin/env bash
# Generates a corpus of short media files written by producers other than FFmpeg into OUTDIR:
# GStreamer, mkvmerge, the x264 tool, lame, oggenc, flac and sox.
#
#   bash tests/media/make-corpus.sh OUTDIR
#
# Real files come from many programs, each with its own idea of time stamps, edit lists, start
# offsets, headers and tags; the files that make-media.sh writes all come from one. Everything
# here is made from test sources (GStreamer's videotestsrc and audiotestsrc, sox's synth, and
# y4m pictures from the ffmpeg tool's testsrc2), never downloaded. The ffmpeg tool only makes raw
# input (y4m) for the x264 tool, and the display matrix of the rotated clips (see there).
# Pictures move, so neighbouring pictures differ.
#
# The content is the same from run to run. The bytes are too, except where a producer stamps
# the current time or a random number and has no option to stop it: the creation dates of
# qtmux and mp4mux, the random identifiers of webmmux, and the stream serial numbers of
# GStreamer's oggmux. x264 runs on one thread: with two, its output varies between runs.
# Each file is checked with ffprobe before it is moved into OUTDIR, and a missing producer or a
# broken file fails the script. MANIFEST.txt lists every file: "NAME: producer | container |
# codecs | what is special".
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

fail() {
  echo "make-corpus: $*" >&2
  exit 1
}

# need_tool TOOL PACKAGE: TOOL must be on the PATH.
need_tool() {
  command -v "$1" >/dev/null 2>&1 ||
    fail "$1 not found (install the Debian package $2: bash scripts/install-deps.sh)"
}
need_tool ffmpeg ffmpeg
need_tool ffprobe ffmpeg
need_tool gst-launch-1.0 gstreamer1.0-tools
need_tool gst-inspect-1.0 gstreamer1.0-tools
need_tool mkvmerge mkvtoolnix
need_tool x264 x264
need_tool lame lame
need_tool oggenc vorbis-tools
need_tool flac flac
need_tool sox sox

# need_element ELEMENT PACKAGE: GStreamer must have ELEMENT.
need_element() {
  gst-inspect-1.0 --exists "$1" ||
    fail "GStreamer element $1 not found (install the Debian package $2: bash scripts/install-deps.sh)"
}
need_element videotestsrc gstreamer1.0-plugins-base
need_element audiotestsrc gstreamer1.0-plugins-base
need_element compositor gstreamer1.0-plugins-base
need_element audioconvert gstreamer1.0-plugins-base
need_element theoraenc gstreamer1.0-plugins-base
need_element vorbisenc gstreamer1.0-plugins-base
need_element opusenc gstreamer1.0-plugins-base
need_element oggmux gstreamer1.0-plugins-base
need_element x264enc gstreamer1.0-plugins-ugly
need_element vp8enc gstreamer1.0-plugins-good
need_element jpegenc gstreamer1.0-plugins-good
need_element pngenc gstreamer1.0-plugins-good
need_element qtmux gstreamer1.0-plugins-good
need_element mp4mux gstreamer1.0-plugins-good
need_element webmmux gstreamer1.0-plugins-good
need_element avimux gstreamer1.0-plugins-good
need_element mpegaudioparse gstreamer1.0-plugins-good
need_element x265enc gstreamer1.0-plugins-bad
need_element mpeg2enc gstreamer1.0-plugins-bad
need_element voaacenc gstreamer1.0-plugins-bad
need_element h264parse gstreamer1.0-plugins-bad
need_element h265parse gstreamer1.0-plugins-bad
need_element mpegvideoparse gstreamer1.0-plugins-bad
need_element mpegtsmux gstreamer1.0-plugins-bad
need_element mpegpsmux gstreamer1.0-plugins-bad
need_element avenc_mp2 gstreamer1.0-libav

mkdir -p "$1"
OUT="$(cd "$1" && pwd)"
TMP="$(mktemp -d "$OUT/.make-corpus.XXXXXX")"
SRC="$TMP/src"  # inputs for the producers, not in the corpus
mkdir -p "$SRC"
trap 'rm -rf "$TMP"' EXIT

# Quiet producers. gst-launch-1.0 -q still prints errors, and exits non-zero on them.
GST=(gst-launch-1.0 -q)
FF=(ffmpeg -hide_banner -nostdin -loglevel error -y)
# x264 prints "encoded N frames" even with --quiet; one thread keeps its output the same from run
# to run (with two it is not).
x264q() {
  x264 --quiet --no-progress --threads 1 "$@" 2>"$SRC/x264.log" || { cat "$SRC/x264.log" >&2; fail "x264 $*"; }
}
MKVMERGE=(mkvmerge -q --deterministic 20240611 --no-date --disable-track-statistics-tags)
SOX=(sox -R)  # -R: repeatable (fixed seeds for dither, no time stamps)

# probe FILE: prints "codec_type,codec_name,width,height" per stream, one a line, in the order of
# the streams (those of an MPEG-TS program are listed twice by ffprobe, and kept once).
probe_streams() {
  ffprobe -v error -show_entries stream=index,codec_type,codec_name,width,height \
    -of compact=p=0 "$1" | awk -F'|' '{
      delete kv
      for (i = 1; i <= NF; i++) { split($i, a, "="); kv[a[1]] = a[2] }
      if (kv["index"] != "" && !seen[kv["index"]]++)
        print kv["index"] "|" kv["codec_type"] "," kv["codec_name"] "," kv["width"] "," kv["height"]
    }' | sort -t'|' -k1,1n | cut -d'|' -f2
}

# expect_streams FILE PATTERN...: exactly one stream per PATTERN (an extended regex), in order.
expect_streams() {
  local file="$1" lines i=0
  shift
  lines="$(probe_streams "$file")" || fail "ffprobe cannot read $(basename "$file")"
  [ "$(wc -l <<<"$lines")" -eq $# ] ||
    fail "$(basename "$file"): $# streams expected (streams: ${lines//$'\n'/; })"
  for pattern in "$@"; do
    i=$((i + 1))
    sed -n "${i}p" <<<"$lines" | grep -Eq "$pattern" ||
      fail "$(basename "$file"): stream $((i - 1)) does not match '$pattern' (streams: ${lines//$'\n'/; })"
  done
}

# value FILE ENTRIES [STREAM]: one ffprobe value, e.g. value f format=duration, value f stream=nb_read_packets v:0.
value() {
  local select=()
  [ $# -ge 3 ] && select=(-select_streams "$3")
  ffprobe -v error "${select[@]}" -show_entries "$2" -of default=nw=1:nk=1 "$1" | head -n1 | tr -d ' \r'
}

# packets FILE: the number of packets of the first video stream.
packets() {
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of default=nw=1:nk=1 "$1"
}

# expect_range WHAT VALUE MIN MAX
expect_range() {
  awk -v d="$2" -v lo="$3" -v hi="$4" 'BEGIN { exit !(d != "" && d != "N/A" && d + 0 >= lo && d + 0 <= hi) }' ||
    fail "$1 is '$2', not in [$3, $4]"
}

# expect_duration FILE MIN MAX: container duration in seconds.
expect_duration() {
  expect_range "$(basename "$1"): duration" "$(value "$1" format=duration)" "$2" "$3"
}

# picture_types FILE: the picture types of the first video stream in presentation order ("IPBB...").
picture_types() {
  ffprobe -v error -select_streams v:0 -show_entries frame=pict_type -of csv=p=0 "$1" | tr -d '\n'
}

# key_times FILE: the times of the key frames of the first video stream, one a line.
key_times() {
  ffprobe -v error -select_streams v:0 -show_entries packet=pts_time,flags -of csv=p=0 "$1" |
    awk -F, '$2 ~ /K/ { print $1 }' | sort -g
}

# rotation FILE: the rotation of the display matrix of the first video stream, in degrees.
rotation() {
  ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of csv=p=0 "$1" | head -n1 | tr -d ' \r'
}

# languages FILE SELECTOR: the language tags of the streams SELECTOR picks (a, s, ...), in order.
languages() {
  ffprobe -v error -select_streams "$2" -show_entries stream_tags=language -of csv=p=0 "$1" | tr '\n' ' '
}

MANIFEST=()
# note NAME "PRODUCER | CONTAINER | CODECS | WHAT IS SPECIAL": a MANIFEST.txt line.
note() {
  [ -f "$TMP/$1" ] || fail "note for $1, which was not made"
  MANIFEST+=("$1: $2")
}

# --- Inputs -----------------------------------------------------------------------------------
# Moving pictures as y4m for the x264 tool (the ffmpeg tool only writes the raw pictures here).
"${FF[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25" -frames:v 160 -pix_fmt yuv420p -f yuv4mpegpipe \
  "$SRC/320x240.y4m"
"${FF[@]}" -f lavfi -i "testsrc2=size=240x180:rate=25" -frames:v 75 -pix_fmt yuv420p -f yuv4mpegpipe \
  "$SRC/240x180.y4m"
# Sound for lame, oggenc, flac and mkvmerge, from sox: WAV, and raw samples for the 24-bit FLAC
# (flac warns about the extra chunks of sox's 24-bit WAV and AIFF).
"${SOX[@]}" -n -r 44100 -c 2 -b 16 "$SRC/sweep-44k.wav" synth 3 sine 300-1200 sine 1200-300
"${SOX[@]}" -n -r 48000 -c 2 -b 16 "$SRC/tone-48k.wav" synth 2.5 sine 440 tremolo 4 60
"${SOX[@]}" -n -r 44100 -c 1 -b 16 "$SRC/tone-44k-mono.wav" synth 3 sine 660 tremolo 3 60
"${SOX[@]}" -n -r 96000 -c 2 -b 24 -e signed -t raw "$SRC/sweep-96k.raw" synth 3 sine 200-2000 sine 2000-200

# --- GStreamer ---------------------------------------------------------------------------------
# gst-h264.ts: 4 s, 100 pictures at 25 fps; a key frame every 30 pictures (1.2 s), B-frames; AAC
# from voaacenc. mpegtsmux starts the time stamps at 3600 s, which is kept.
"${GST[@]}" videotestsrc pattern=ball num-buffers=100 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
  ! x264enc speed-preset=veryfast key-int-max=30 bframes=2 threads=1 ! h264parse ! queue ! mpegtsmux name=mux \
  ! filesink location="$TMP/gst-h264.ts" \
  audiotestsrc freq=440 num-buffers=172 samplesperbuffer=1024 ! audio/x-raw,rate=44100,channels=2 \
  ! voaacenc ! aacparse ! queue ! mux.
expect_streams "$TMP/gst-h264.ts" '^video,h264,320,240$' '^audio,aac,'
expect_duration "$TMP/gst-h264.ts" 3.95 4.05
expect_range "gst-h264.ts: start time" "$(value "$TMP/gst-h264.ts" format=start_time)" 1 100000
[[ "$(picture_types "$TMP/gst-h264.ts")" == *B* ]] || fail "gst-h264.ts has no B-frames"
[ "$(key_times "$TMP/gst-h264.ts" | awk 'NR == 1 { s = $1 } { printf "%.1f ", $1 - s }')" = "0.0 1.2 2.4 3.6 " ] ||
  fail "gst-h264.ts: key frames not every 1.2 s"
note gst-h264.ts "GStreamer x264enc, voaacenc, mpegtsmux | MPEG-TS | H.264 High 320x240 25 fps, AAC LC 44.1 kHz stereo | 4 s; key frame every 1.2 s, B-frames; time stamps start at 3600 s"

# gst-mpeg2.mpg: 3 s MPEG-2 with a GOP of 15 (a key frame every 0.6 s) and MP2 in MPEG-PS.
# avenc_mpeg2video cannot be used: the Debian 12 build refuses every frame rate (it hands a time
# base of 1 ns to the encoder). mjpegtools' mpeg2enc does it, but without B-frames: its element
# stamps B-frames in coded order, which gives a stream whose times go backwards.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
  ! mpeg2enc format=3 min-gop-size=15 max-gop-size=15 b-per-refframe=0 bitrate=800 ! mpegvideoparse ! queue \
  ! mpegpsmux name=mux ! filesink location="$TMP/gst-mpeg2.mpg" \
  audiotestsrc freq=660 num-buffers=71 samplesperbuffer=2048 ! audio/x-raw,rate=48000,channels=2 \
  ! avenc_mp2 ! mpegaudioparse ! queue ! mux.
expect_streams "$TMP/gst-mpeg2.mpg" '^video,mpeg2video,320,240$' '^audio,mp2,'
expect_duration "$TMP/gst-mpeg2.mpg" 2.95 3.1
[ "$(key_times "$TMP/gst-mpeg2.mpg" | awk '{ printf "%.1f ", $1 }')" = "0.0 0.6 1.2 1.8 2.4 " ] ||
  fail "gst-mpeg2.mpg: key frames not every 0.6 s"
note gst-mpeg2.mpg "GStreamer mpeg2enc, avenc_mp2, mpegpsmux | MPEG-PS | MPEG-2 Main 320x240 25 fps, MP2 48 kHz stereo | 3 s; GOP of 15 (key frame every 0.6 s), no B-frames"

# gst-mpeg2.m2v: the raw MPEG-2 elementary stream, here with two B-frames between I/P-frames
# (no container, so no time stamps to get wrong).
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
  ! mpeg2enc format=3 min-gop-size=15 max-gop-size=15 b-per-refframe=2 bitrate=800 \
  ! filesink location="$TMP/gst-mpeg2.m2v"
expect_streams "$TMP/gst-mpeg2.m2v" '^video,mpeg2video,320,240$'
[ "$(packets "$TMP/gst-mpeg2.m2v")" = 75 ] ||
  fail "gst-mpeg2.m2v has not 75 pictures"
[[ "$(picture_types "$TMP/gst-mpeg2.m2v")" == *B* ]] || fail "gst-mpeg2.m2v has no B-frames"
note gst-mpeg2.m2v "GStreamer mpeg2enc | raw MPEG-2 video | MPEG-2 Main 320x240 25 fps | 75 pictures, no container and no time stamps; two B-frames between I/P-frames"

# gst-hevc.hevc: raw HEVC (Annex B) from x265enc, with B-frames.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
  ! x265enc speed-preset=ultrafast key-int-max=25 option-string="bframes=3" ! h265parse \
  ! video/x-h265,stream-format=byte-stream ! filesink location="$TMP/gst-hevc.hevc"
expect_streams "$TMP/gst-hevc.hevc" '^video,hevc,320,240$'
[ "$(packets "$TMP/gst-hevc.hevc")" = 75 ] ||
  fail "gst-hevc.hevc has not 75 pictures"
note gst-hevc.hevc "GStreamer x265enc | raw HEVC (Annex B) | HEVC Main 320x240 25 fps | 75 pictures, no container and no time stamps; B-frames"

# gst-bframes.mp4: H.264 with B-frames in MP4 from qtmux, which writes an edit list that skips
# the composition delay of the first picture.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
  ! x264enc speed-preset=veryfast key-int-max=25 bframes=3 threads=1 ! h264parse ! queue ! qtmux name=mux \
  ! filesink location="$TMP/gst-bframes.mp4" \
  audiotestsrc freq=550 num-buffers=70 samplesperbuffer=1024 ! audio/x-raw,rate=24000,channels=1 \
  ! voaacenc ! aacparse ! queue ! mux.
expect_streams "$TMP/gst-bframes.mp4" '^video,h264,320,240$' '^audio,aac,'
expect_duration "$TMP/gst-bframes.mp4" 2.95 3.05
[[ "$(picture_types "$TMP/gst-bframes.mp4")" == *B* ]] || fail "gst-bframes.mp4 has no B-frames"
grep -q elst "$TMP/gst-bframes.mp4" || fail "gst-bframes.mp4 has no edit list"
note gst-bframes.mp4 "GStreamer x264enc, voaacenc, qtmux | QuickTime/MP4 | H.264 High 320x240 25 fps, AAC LC 24 kHz mono | 3 s; B-frames, an edit list skipping the composition delay"

# gst-fragmented.mp4: fragmented MP4 (moof fragments of 1 s), no edit list: the video starts
# after the sound by its composition delay.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 \
  ! x264enc speed-preset=veryfast key-int-max=25 bframes=2 threads=1 ! h264parse ! queue \
  ! mp4mux name=mux fragment-duration=1000 ! filesink location="$TMP/gst-fragmented.mp4" \
  audiotestsrc freq=550 num-buffers=70 samplesperbuffer=1024 ! audio/x-raw,rate=24000,channels=1 \
  ! voaacenc ! aacparse ! queue ! mux.
expect_streams "$TMP/gst-fragmented.mp4" '^video,h264,320,240$' '^audio,aac,'
expect_duration "$TMP/gst-fragmented.mp4" 2.95 3.1
[ "$(grep -c moof "$TMP/gst-fragmented.mp4")" -ge 3 ] || fail "gst-fragmented.mp4 is not fragmented"
note gst-fragmented.mp4 "GStreamer x264enc, voaacenc, mp4mux | fragmented MP4 | H.264 High 320x240 25 fps, AAC LC 24 kHz mono | 3 s; moof fragments of 1 s, B-frames, video starting 80 ms after the sound"

# rotated-*.mp4: 2 s of 320x180 (stored landscape) over SMPTE bars, whose corners tell which way
# the picture is turned, with a bouncing ball in the middle, and AAC sound; a display matrix
# turns it as a phone's camera does. GStreamer 1.22's qtmux and mp4mux take the image-orientation
# tag but write no matrix, so the ffmpeg tool copies qtmux's file (streams untouched) and adds
# the matrix from its "rotate" tag.
"${GST[@]}" compositor name=mix sink_1::xpos=120 sink_1::ypos=50 \
  ! video/x-raw,format=I420,width=320,height=180,framerate=25/1 \
  ! x264enc speed-preset=veryfast key-int-max=25 bitrate=400 threads=1 ! h264parse ! queue ! qtmux name=mux \
  ! filesink location="$SRC/upright.mp4" \
  videotestsrc pattern=smpte num-buffers=50 ! video/x-raw,width=320,height=180,framerate=25/1 ! mix. \
  videotestsrc pattern=ball num-buffers=50 ! video/x-raw,width=80,height=80,framerate=25/1 ! mix. \
  audiotestsrc freq=880 num-buffers=43 samplesperbuffer=1024 ! audio/x-raw,rate=22050,channels=1 \
  ! voaacenc ! aacparse ! queue ! mux.
for turn in 90 180 270; do
  "${FF[@]}" -i "$SRC/upright.mp4" -map 0 -c copy -metadata:s:v:0 rotate=$turn -map_metadata -1 \
    -fflags +bitexact "$TMP/rotated-$turn.mp4"
  expect_streams "$TMP/rotated-$turn.mp4" '^video,h264,320,180$' '^audio,aac,'
  expect_duration "$TMP/rotated-$turn.mp4" 1.95 2.05
done
# FFmpeg 5.1 counts the tag's degrees the other way round from its display matrix reading.
[ "$(rotation "$TMP/rotated-90.mp4")" = 90 ] || fail "rotated-90.mp4: rotation $(rotation "$TMP/rotated-90.mp4")"
[ "$(rotation "$TMP/rotated-180.mp4")" = -180 ] || fail "rotated-180.mp4: rotation $(rotation "$TMP/rotated-180.mp4")"
[ "$(rotation "$TMP/rotated-270.mp4")" = -90 ] || fail "rotated-270.mp4: rotation $(rotation "$TMP/rotated-270.mp4")"
for turn in 90 180 270; do
  note rotated-$turn.mp4 "GStreamer x264enc, voaacenc, qtmux; display matrix by the ffmpeg tool | MP4 | H.264 High 320x180 25 fps, AAC LC 22.05 kHz mono | 2 s; display matrix turning the picture by $turn degrees (ffprobe rotation $(rotation "$TMP/rotated-$turn.mp4")); SMPTE bars with a ball"
done

# gst-theora-161x97.ogv: Theora at an odd picture size (its frame is coded as 176x112 with a
# 161x97 picture region) with Vorbis, in Ogg.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=161,height=97,framerate=25/1 ! theoraenc ! queue \
  ! oggmux name=mux ! filesink location="$TMP/gst-theora-161x97.ogv" \
  audiotestsrc freq=330 num-buffers=70 samplesperbuffer=1024 ! audio/x-raw,rate=24000,channels=1 \
  ! audioconvert ! vorbisenc ! queue ! mux.
expect_streams "$TMP/gst-theora-161x97.ogv" '^video,theora,161,97$' '^audio,vorbis,'
expect_duration "$TMP/gst-theora-161x97.ogv" 2.95 3.05
note gst-theora-161x97.ogv "GStreamer theoraenc, vorbisenc, oggmux | Ogg | Theora 161x97 25 fps, Vorbis 24 kHz mono | 3 s; odd picture width and height"

# gst-vp8.webm: VP8 with Opus in WebM; Opus's pre-skip gives the sound a negative start.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! vp8enc deadline=1 keyframe-max-dist=25 ! queue \
  ! webmmux name=mux ! filesink location="$TMP/gst-vp8.webm" \
  audiotestsrc freq=440 num-buffers=150 samplesperbuffer=960 ! audio/x-raw,rate=48000,channels=2 \
  ! opusenc ! queue ! mux.
expect_streams "$TMP/gst-vp8.webm" '^video,vp8,320,240$' '^audio,opus,'
expect_duration "$TMP/gst-vp8.webm" 2.95 3.05
note gst-vp8.webm "GStreamer vp8enc, opusenc, webmmux | WebM | VP8 320x240 25 fps, Opus 48 kHz stereo | 3 s; the sound starts at -7 ms (Opus pre-skip)"

# gst-mjpeg.avi: motion JPEG with 16-bit PCM in AVI, as older cameras write.
"${GST[@]}" videotestsrc pattern=ball num-buffers=75 \
  ! video/x-raw,format=I420,width=320,height=240,framerate=25/1 ! jpegenc ! queue \
  ! avimux name=mux ! filesink location="$TMP/gst-mjpeg.avi" \
  audiotestsrc freq=440 num-buffers=75 samplesperbuffer=882 ! audio/x-raw,format=S16LE,rate=22050,channels=1 \
  ! queue ! mux.
expect_streams "$TMP/gst-mjpeg.avi" '^video,mjpeg,320,240$' '^audio,pcm_s16le,'
expect_duration "$TMP/gst-mjpeg.avi" 2.95 3.05
note gst-mjpeg.avi "GStreamer jpegenc, avimux | AVI | Motion JPEG 320x240 25 fps, PCM s16le 22.05 kHz mono | 3 s; every picture a key frame"

# gst-single.png / gst-single.jpg: one picture each, nothing else.
"${GST[@]}" videotestsrc pattern=smpte num-buffers=1 ! video/x-raw,format=RGB,width=320,height=240 ! pngenc \
  ! filesink location="$TMP/gst-single.png"
expect_streams "$TMP/gst-single.png" '^video,png,320,240$'
"${GST[@]}" videotestsrc pattern=smpte num-buffers=1 ! video/x-raw,format=I420,width=320,height=240 ! jpegenc \
  ! filesink location="$TMP/gst-single.jpg"
expect_streams "$TMP/gst-single.jpg" '^video,mjpeg,320,240$'
note gst-single.png "GStreamer pngenc | PNG | PNG RGB 320x240 | a single picture (SMPTE bars)"
note gst-single.jpg "GStreamer jpegenc | JPEG | baseline JPEG 4:2:0 320x240 | a single picture (SMPTE bars)"

# gst-opus.opus: Opus in Ogg.
"${GST[@]}" audiotestsrc wave=sine freq=523 num-buffers=150 samplesperbuffer=960 \
  ! audio/x-raw,rate=48000,channels=2 ! opusenc bitrate=64000 ! oggmux ! filesink location="$TMP/gst-opus.opus"
expect_streams "$TMP/gst-opus.opus" '^audio,opus,'
expect_duration "$TMP/gst-opus.opus" 2.95 3.05
note gst-opus.opus "GStreamer opusenc, oggmux | Ogg | Opus 48 kHz stereo | 3 s; sound only, pre-skip"

# gst-aac.m4a: AAC in MP4 (an .m4a as music shops sell).
"${GST[@]}" audiotestsrc wave=sine freq=392 num-buffers=129 samplesperbuffer=1024 \
  ! audio/x-raw,rate=44100,channels=2 ! voaacenc bitrate=96000 ! aacparse ! mp4mux ! filesink location="$TMP/gst-aac.m4a"
expect_streams "$TMP/gst-aac.m4a" '^audio,aac,'
expect_duration "$TMP/gst-aac.m4a" 2.95 3.05
note gst-aac.m4a "GStreamer voaacenc, mp4mux | MP4 (M4A) | AAC LC 44.1 kHz stereo | 3 s; sound only"

# --- The x264 tool --------------------------------------------------------------------------
# x264-vfr.mkv: the x264 tool's own Matroska output with a timecode file: 30 fps for 1 s, 15 fps
# for 1 s, 60 fps for 1 s (30 + 15 + 60 = 105 pictures); B-frames.
printf '# timecode format v1\nassume 30\n30,44,15\n45,104,60\n' >"$SRC/x264-vfr.tc"
x264q --preset veryfast --keyint 30 --frames 105 --tcfile-in "$SRC/x264-vfr.tc" -o "$TMP/x264-vfr.mkv" \
  "$SRC/320x240.y4m"
expect_streams "$TMP/x264-vfr.mkv" '^video,h264,320,240$'
expect_duration "$TMP/x264-vfr.mkv" 2.95 3.05
[ "$(ffprobe -v error -show_entries packet=pts_time -of csv=p=0 "$TMP/x264-vfr.mkv" | sort -g |
  awk 'NR == 31 || NR == 46 { printf "%.2f ", $1 }')" = "1.00 2.00 " ] || fail "x264-vfr.mkv: rate changes not at 1 s and 2 s"
note x264-vfr.mkv "x264 tool (--tcfile-in) | Matroska | H.264 High 320x240 | 3 s of variable rate: 30 fps for 1 s, 15 fps for 1 s, 60 fps for 1 s (105 pictures); B-frames"

# x264-24fps.flv: the x264 tool's FLV output, 3 s at 24 fps; FLV keeps whole milliseconds.
x264q --preset veryfast --keyint 24 --frames 72 --fps 24 -o "$TMP/x264-24fps.flv" "$SRC/320x240.y4m"
expect_streams "$TMP/x264-24fps.flv" '^video,h264,320,240$'
expect_duration "$TMP/x264-24fps.flv" 2.95 3.05
note x264-24fps.flv "x264 tool | FLV | H.264 High 320x240 24 fps | 3 s, 72 pictures; time stamps in whole milliseconds, B-frames (starts at 83 ms)"

# x264-raw.264: the raw Annex B stream: 72 pictures at 24 fps (in its SPS), no time stamps.
x264q --preset veryfast --keyint 24 --frames 72 --fps 24 -o "$TMP/x264-raw.264" "$SRC/320x240.y4m"
expect_streams "$TMP/x264-raw.264" '^video,h264,320,240$'
[ "$(packets "$TMP/x264-raw.264")" = 72 ] ||
  fail "x264-raw.264 has not 72 pictures"
note x264-raw.264 "x264 tool | raw H.264 (Annex B) | H.264 High 320x240 24 fps | 72 pictures (3 s at the rate of its SPS), no container and no time stamps; B-frames"

# x264-sar.mkv: 240x180 stored pictures with a sample aspect ratio of 4:3, shown at 16:9.
x264q --preset veryfast --keyint 25 --sar 4:3 -o "$TMP/x264-sar.mkv" "$SRC/240x180.y4m"
expect_streams "$TMP/x264-sar.mkv" '^video,h264,240,180$'
[ "$(value "$TMP/x264-sar.mkv" stream=sample_aspect_ratio v:0)" = 4:3 ] || fail "x264-sar.mkv has not SAR 4:3"
note x264-sar.mkv "x264 tool (--sar 4:3) | Matroska | H.264 High 240x180 25 fps | 3 s; non-square pixels, SAR 4:3, display aspect 16:9"

# x264-interlaced.mkv: interlaced coding, top field first.
x264q --preset veryfast --keyint 25 --tff --frames 75 -o "$TMP/x264-interlaced.mkv" "$SRC/320x240.y4m"
expect_streams "$TMP/x264-interlaced.mkv" '^video,h264,320,240$'
[ "$(value "$TMP/x264-interlaced.mkv" stream=field_order v:0)" = tt ] || fail "x264-interlaced.mkv is not top field first"
note x264-interlaced.mkv "x264 tool (--tff) | Matroska | H.264 High 320x240 25 fps | 3 s; interlaced (MBAFF), top field first"

# --- mkvmerge -----------------------------------------------------------------------------------
# The raw H.264 that mkvmerge takes in: 160 pictures, no B-frames.
x264q --preset veryfast --keyint 25 --bframes 0 -o "$SRC/160.264" "$SRC/320x240.y4m"

# mkvmerge-vfr.mkv: timestamps v2 (ms): 25 fps for 2 s, 10 fps for 1 s, 50 fps for 2 s
# (50 + 10 + 100 = 160 pictures).
{
  echo "# timestamp format v2"
  for i in $(seq 0 49); do echo $((i * 40)); done
  for i in $(seq 0 9); do echo $((2000 + i * 100)); done
  for i in $(seq 0 99); do echo $((3000 + i * 20)); done
} >"$SRC/mkvmerge-vfr.txt"
"${MKVMERGE[@]}" -o "$TMP/mkvmerge-vfr.mkv" --timestamps "0:$SRC/mkvmerge-vfr.txt" "$SRC/160.264"
expect_streams "$TMP/mkvmerge-vfr.mkv" '^video,h264,320,240$'
expect_duration "$TMP/mkvmerge-vfr.mkv" 4.95 5.05
[ "$(ffprobe -v error -show_entries packet=pts_time -of csv=p=0 "$TMP/mkvmerge-vfr.mkv" |
  awk 'NR == 50 || NR == 51 || NR == 60 || NR == 61 || NR == 160 { printf "%.2f ", $1 } END { print NR }')" = "1.96 2.00 2.90 3.00 4.98 160" ] ||
  fail "mkvmerge-vfr.mkv: not the time stamps of its timestamp file"
note mkvmerge-vfr.mkv "mkvmerge (--timestamps, v2 file) | Matroska | H.264 High 320x240 | 5 s of variable rate: 25 fps for 2 s, 10 fps for 1 s, 50 fps for 2 s (160 pictures); no B-frames; millisecond time stamps"

# mkvmerge-late-audio.mkv: 75 pictures at 25 fps, and Vorbis sound that starts 0.5 s late.
x264q --preset veryfast --keyint 25 --frames 75 -o "$SRC/75.264" "$SRC/320x240.y4m"
oggenc -Q -q 3 -s 1001 -o "$SRC/tone-48k.ogg" "$SRC/tone-48k.wav"
"${MKVMERGE[@]}" -o "$TMP/mkvmerge-late-audio.mkv" --default-duration 0:25fps "$SRC/75.264" \
  --sync 0:500 "$SRC/tone-48k.ogg"
expect_streams "$TMP/mkvmerge-late-audio.mkv" '^video,h264,320,240$' '^audio,vorbis,'
expect_duration "$TMP/mkvmerge-late-audio.mkv" 2.95 3.05
expect_range "mkvmerge-late-audio.mkv: sound start" "$(value "$TMP/mkvmerge-late-audio.mkv" stream=start_time a:0)" 0.49 0.51
note mkvmerge-late-audio.mkv "mkvmerge (--sync) | Matroska | H.264 High 320x240 25 fps (x264 tool), Vorbis 48 kHz stereo (oggenc) | 3 s; the sound starts 0.5 s after the pictures"

# mkvmerge-languages.mkv: pictures, three sound tracks (English Vorbis, German FLAC, French MP3 at
# another rate) and French SubRip subtitles, each with a language and a name.
oggenc -Q -q 3 -s 1002 -o "$SRC/eng.ogg" "$SRC/sweep-44k.wav"
flac -s -f --no-seektable -o "$SRC/deu.flac" "$SRC/tone-44k-mono.wav"
lame --quiet -b 96 --resample 32 "$SRC/sweep-44k.wav" "$SRC/fra.mp3"
cat >"$SRC/fra.srt" <<'EOF'
1
00:00:00,500 --> 00:00:01,500
Première ligne

2
00:00:02,000 --> 00:00:02,800
Deuxième ligne
EOF
"${MKVMERGE[@]}" -o "$TMP/mkvmerge-languages.mkv" --default-duration 0:25fps "$SRC/75.264" \
  --language 0:en --track-name 0:English "$SRC/eng.ogg" \
  --language 0:de --track-name 0:Deutsch --default-track-flag 0:no "$SRC/deu.flac" \
  --language 0:fr --track-name 0:Français --default-track-flag 0:no "$SRC/fra.mp3" \
  --language 0:fr --track-name 0:Français "$SRC/fra.srt"
expect_streams "$TMP/mkvmerge-languages.mkv" '^video,h264,320,240$' '^audio,vorbis,' '^audio,flac,' '^audio,mp3,' \
  '^subtitle,subrip,'
[ "$(languages "$TMP/mkvmerge-languages.mkv" a)" = "eng ger fre " ] ||
  fail "mkvmerge-languages.mkv: sound languages not eng, ger, fre"
[ "$(languages "$TMP/mkvmerge-languages.mkv" s)" = "fre " ] || fail "mkvmerge-languages.mkv: subtitle language not fre"
expect_duration "$TMP/mkvmerge-languages.mkv" 2.95 3.1
[ "$(value "$TMP/mkvmerge-languages.mkv" stream=sample_rate a:2)" = 32000 ] ||
  fail "mkvmerge-languages.mkv: the MP3 is not at 32 kHz"
note mkvmerge-languages.mkv "mkvmerge (--language, --track-name) | Matroska | H.264 High 320x240 25 fps; Vorbis 44.1 kHz stereo (eng), FLAC 44.1 kHz mono (ger), MP3 32 kHz stereo (fre); SubRip (fre) | 3 s; three sound tracks and subtitles with languages and names, only the first sound track marked default"

# --- Sound-only producers ------------------------------------------------------------------------
# lame.mp3: VBR MP3 with an ID3v2 tag and the Xing/LAME header (encoder delay and padding).
lame --quiet -V 4 --add-id3v2 --tt "Corpus sweep" --ta "Tarnwick" --tl "Test media" --ty 2024 \
  "$SRC/sweep-44k.wav" "$TMP/lame.mp3"
expect_streams "$TMP/lame.mp3" '^audio,mp3,'
expect_duration "$TMP/lame.mp3" 2.95 3.05
note lame.mp3 "lame -V 4 | MP3 | MP3 44.1 kHz joint stereo, VBR | 3 s; ID3v2 tag (title, artist, album, year), Xing/LAME header with encoder delay and padding"

# oggenc.ogg: Ogg Vorbis with comments.
oggenc -Q -q 2 -s 1003 -t "Corpus sweep" -a "Tarnwick" -o "$TMP/oggenc.ogg" "$SRC/sweep-44k.wav"
expect_streams "$TMP/oggenc.ogg" '^audio,vorbis,'
expect_duration "$TMP/oggenc.ogg" 2.95 3.05
note oggenc.ogg "oggenc -q 2 | Ogg | Vorbis 44.1 kHz stereo | 3 s; Vorbis comments (title, artist)"

# flac.flac: 24-bit at 96 kHz, with a seek table and tags.
flac -s -f -5 --force-raw-format --endian=little --sign=signed --channels=2 --bps=24 --sample-rate=96000 \
  -T "TITLE=Corpus sweep" -T "ARTIST=Tarnwick" -o "$TMP/flac.flac" "$SRC/sweep-96k.raw"
expect_streams "$TMP/flac.flac" '^audio,flac,'
expect_duration "$TMP/flac.flac" 2.95 3.05
[ "$(value "$TMP/flac.flac" stream=sample_rate a:0)" = 96000 ] || fail "flac.flac is not at 96 kHz"
note flac.flac "flac -5 | FLAC | FLAC 24 bit 96 kHz stereo | 3 s; seek table, Vorbis comments"

# sox-5.1.wav: six channels of 24-bit PCM (WAVE_FORMAT_EXTENSIBLE with a channel mask).
"${SOX[@]}" -n -r 48000 -c 6 -b 24 "$TMP/sox-5.1.wav" synth 2 sine 300 sine 400 sine 500 sine 600 sine 700 sine 800
expect_streams "$TMP/sox-5.1.wav" '^audio,pcm_s24le,'
expect_duration "$TMP/sox-5.1.wav" 2 2
[ "$(value "$TMP/sox-5.1.wav" stream=channels a:0)" = 6 ] || fail "sox-5.1.wav has not six channels"
note sox-5.1.wav "sox | WAV (WAVE_FORMAT_EXTENSIBLE) | PCM s24le 48 kHz, 6 channels (5.1) | 2 s; more channels than stereo"

# sox.aiff: big-endian 16-bit PCM in AIFF.
"${SOX[@]}" -n -r 44100 -c 2 -b 16 "$TMP/sox.aiff" synth 2 sine 440 sine 550
expect_streams "$TMP/sox.aiff" '^audio,pcm_s16be,'
expect_duration "$TMP/sox.aiff" 2 2
note sox.aiff "sox | AIFF | PCM s16be 44.1 kHz stereo | 2 s; big-endian samples"

# sox.au: 8 kHz mono mu-law in Sun AU.
"${SOX[@]}" -n -r 8000 -c 1 -e mu-law "$TMP/sox.au" synth 2 sine 440 tremolo 5 50
expect_streams "$TMP/sox.au" '^audio,pcm_mulaw,'
expect_duration "$TMP/sox.au" 2 2
note sox.au "sox | Sun AU | mu-law 8 kHz mono | 2 s; telephone rate and coding"

# --- MANIFEST.txt -------------------------------------------------------------------------------
{
  echo "# Corpus made by tests/media/make-corpus.sh with $(gst-launch-1.0 --version | sed -n 2p),"
  echo "# $(mkvmerge --version | cut -d' ' -f1-2), x264 $(x264 --version | head -n1 | cut -d' ' -f2),"
  echo "# $(lame --version | head -n1 | cut -d' ' -f1,4), $(oggenc --version), $(flac --version), $(sox --version | sed 's/^sox: *//')."
  echo "# NAME: producer | container | codecs | what is special"
  printf '%s\n' "${MANIFEST[@]}"
} >"$TMP/MANIFEST.txt"

# Every file made is listed, and nothing else.
listed="$(printf '%s\n' "${MANIFEST[@]}" | cut -d: -f1 | sort)"
made="$(find "$TMP" -maxdepth 1 -type f ! -name MANIFEST.txt -printf '%f\n' | sort)"
[ "$listed" = "$made" ] || fail "MANIFEST.txt does not list exactly the files made"

# Move into place; anything made by an earlier run is replaced.
rm -rf "$SRC"
for f in "$TMP"/*; do
  mv -f "$f" "$OUT/"
done
echo "make-corpus: wrote $(($(find "$OUT" -maxdepth 1 -type f ! -name '.*' | wc -l) - 1)) files and MANIFEST.txt to $OUT"
