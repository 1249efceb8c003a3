#!/usr/bin/env bash
# Generates the test media into OUTDIR with the ffmpeg command-line tool.
#
#   bash tests/media/make-media.sh OUTDIR
#
# Every file is made from lavfi sources (or written here), never downloaded. Output is
# bit-exact from run to run with the same ffmpeg build, and running the script again
# simply remakes the same files. Each fixture is checked with ffprobe before it is moved
# into OUTDIR, so a missing encoder or a broken file fails the build, not a later test.
set -euo pipefail

if [ $# -ne 1 ] || [ -z "$1" ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi

for tool in ffmpeg ffprobe; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "make-media: $tool not found (install the ffmpeg package: bash scripts/install-deps.sh)" >&2
    exit 1
  fi
done

mkdir -p "$1"
OUT="$(cd "$1" && pwd)"
TMP="$(mktemp -d "$OUT/.make-media.XXXXXX")"
trap 'rm -rf "$TMP"' EXIT

# Common options: quiet, never read stdin, overwrite, two threads, no time stamps or
# library versions in the output so the bytes do not change between runs.
FF=(ffmpeg -hide_banner -nostdin -loglevel error -y -threads 2)
BITEXACT=(-map_metadata -1 -fflags +bitexact -flags:v +bitexact -flags:a +bitexact)
X264=(-c:v libx264 -preset veryfast -pix_fmt yuv420p)

has_encoder() {
  ffmpeg -hide_banner -loglevel error -encoders 2>/dev/null | awk '{print $2}' | grep -qx "$1"
}

fail() {
  echo "make-media: $*" >&2
  exit 1
}

# probe FILE: prints "codec_type codec_name width height" per stream, one a line.
probe_streams() {
  ffprobe -v error -show_entries stream=codec_type,codec_name,width,height \
    -of compact=p=0 "$1" | awk -F'|' '{
      delete kv
      for (i = 1; i <= NF; i++) { split($i, a, "="); kv[a[1]] = a[2] }
      print kv["codec_type"] "," kv["codec_name"] "," kv["width"] "," kv["height"]
    }'
}

# expect_streams FILE PATTERN...: every PATTERN (an extended regex) must match a stream line.
expect_streams() {
  local file="$1" lines
  shift
  lines="$(probe_streams "$file")" || fail "ffprobe cannot read $(basename "$file")"
  for pattern in "$@"; do
    grep -Eq "$pattern" <<<"$lines" ||
      fail "$(basename "$file"): no stream matching '$pattern' (streams: ${lines//$'\n'/; })"
  done
}

# expect_duration FILE MIN MAX: container duration in seconds must lie in [MIN, MAX].
expect_duration() {
  local d
  d="$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$1")"
  awk -v d="$d" -v lo="$2" -v hi="$3" 'BEGIN { exit !(d != "" && d >= lo && d <= hi) }' ||
    fail "$(basename "$1"): duration '$d' not in [$2, $3]"
}

# expect_unreadable FILE: ffprobe must fail to open it.
expect_unreadable() {
  if ffprobe -v quiet -show_streams "$1" >/dev/null 2>&1; then
    fail "$(basename "$1") is expected to be unreadable, but ffprobe opens it"
  fi
}

# --- av.mp4 / av.mkv: 2 s of moving picture with a 440 Hz tone -------------------------
"${FF[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" \
  "${X264[@]}" -g 25 -c:a aac -b:a 96k -ac 2 -movflags +faststart "${BITEXACT[@]}" \
  "$TMP/av.mp4"
expect_streams "$TMP/av.mp4" '^video,h264,320,240' '^audio,aac'
expect_duration "$TMP/av.mp4" 1.9 2.2

"${FF[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=2" \
  -c:v mpeg4 -q:v 4 -g 25 -c:a flac "${BITEXACT[@]}" "$TMP/av.mkv"
expect_streams "$TMP/av.mkv" '^video,mpeg4,320,240' '^audio,flac'
expect_duration "$TMP/av.mkv" 1.9 2.2

# --- colors.mp4: 4 s, one second each of red, green, blue and white, with a tone -------
# A key frame starts every second, so a snapshot at t = 0.5, 1.5, 2.5, 3.5 s shows one
# flat colour.
"${FF[@]}" \
  -f lavfi -i "color=c=red:size=160x120:rate=25:duration=1" \
  -f lavfi -i "color=c=lime:size=160x120:rate=25:duration=1" \
  -f lavfi -i "color=c=blue:size=160x120:rate=25:duration=1" \
  -f lavfi -i "color=c=white:size=160x120:rate=25:duration=1" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=4" \
  -filter_complex "[0:v][1:v][2:v][3:v]concat=n=4:v=1:a=0[v]" \
  -map "[v]" -map 4:a "${X264[@]}" -g 25 -keyint_min 25 -sc_threshold 0 \
  -c:a aac -b:a 64k -movflags +faststart "${BITEXACT[@]}" "$TMP/colors.mp4"
expect_streams "$TMP/colors.mp4" '^video,h264,160,120' '^audio,aac'
expect_duration "$TMP/colors.mp4" 3.9 4.2

# --- two-streams.mkv: two video and two audio streams, for stream switches --------------
# 6 s, so a test has time to switch back and forth while it plays.
"${FF[@]}" \
  -f lavfi -i "testsrc2=size=160x120:rate=25:duration=6" \
  -f lavfi -i "color=c=blue:size=160x120:rate=25:duration=6" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=6" \
  -f lavfi -i "sine=frequency=880:sample_rate=44100:duration=6" \
  -map 0:v -map 1:v -map 2:a -map 3:a "${X264[@]}" -g 25 \
  -c:a aac -b:a 64k "${BITEXACT[@]}" "$TMP/two-streams.mkv"
expect_streams "$TMP/two-streams.mkv" '^video,h264,160,120' '^video,h264,160,120' '^audio,aac' '^audio,aac'
expect_duration "$TMP/two-streams.mkv" 5.9 6.2

# --- tone.wav and compressed copies: audio only, 2 s, 1 kHz, 48 kHz stereo -------------
"${FF[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=2" \
  -ac 2 -c:a pcm_s16le "${BITEXACT[@]}" "$TMP/tone.wav"
expect_streams "$TMP/tone.wav" '^audio,pcm_s16le'
expect_duration "$TMP/tone.wav" 2.0 2.0
tone_extra=()
if has_encoder libmp3lame; then
  "${FF[@]}" -i "$TMP/tone.wav" -c:a libmp3lame -b:a 128k -write_xing 0 -id3v2_version 0 \
    "${BITEXACT[@]}" "$TMP/tone.mp3"
  expect_streams "$TMP/tone.mp3" '^audio,mp3'
  tone_extra+=(tone.mp3)
fi
if has_encoder libvorbis; then
  "${FF[@]}" -i "$TMP/tone.wav" -c:a libvorbis -q:a 3 "${BITEXACT[@]}" "$TMP/tone.ogg"
  expect_streams "$TMP/tone.ogg" '^audio,vorbis'
  tone_extra+=(tone.ogg)
fi

# --- low-rate.wav: 2 s of a 4 Hz tone at 32 samples a second ----------------------------
"${FF[@]}" -f lavfi -i "sine=frequency=4:sample_rate=32:duration=2" -c:a pcm_s16le \
  "${BITEXACT[@]}" "$TMP/low-rate.wav"
expect_streams "$TMP/low-rate.wav" '^audio,pcm_s16le'
expect_duration "$TMP/low-rate.wav" 2.0 2.0

# --- still.png / still.jpg: one 64x48 picture ------------------------------------------
"${FF[@]}" -f lavfi -i "testsrc2=size=64x48:rate=1" -frames:v 1 -c:v png \
  "${BITEXACT[@]}" "$TMP/still.png"
expect_streams "$TMP/still.png" '^video,png,64,48'
"${FF[@]}" -f lavfi -i "testsrc2=size=64x48:rate=1" -frames:v 1 -c:v mjpeg \
  -pix_fmt yuvj420p -q:v 3 "${BITEXACT[@]}" "$TMP/still.jpg"
expect_streams "$TMP/still.jpg" '^video,mjpeg,64,48'

# --- subtitle-only.srt / subtitle-only.mkv: a subtitle stream and nothing else ---------
cat >"$TMP/subtitle-only.srt" <<'EOF'
1
00:00:00,500 --> 00:00:01,500
First line

2
00:00:02,000 --> 00:00:03,000
Second line

3
00:00:03,500 --> 00:00:04,500
Third line
EOF
"${FF[@]}" -i "$TMP/subtitle-only.srt" -c:s srt "${BITEXACT[@]}" "$TMP/subtitle-only.mkv"
expect_streams "$TMP/subtitle-only.mkv" '^subtitle,subrip'
if probe_streams "$TMP/subtitle-only.mkv" | grep -Eq '^(video|audio)'; then
  fail "subtitle-only.mkv has a video or audio stream"
fi

# --- odd-size.mp4 / odd-size.mkv: 161x121 pictures -------------------------------------
# 4:2:0 H.264 needs even sizes, so the mp4 is 4:4:4; the mkv keeps 4:2:0 with odd sizes
# (lossless FFV1), where the chroma planes are rounded up to 81x61.
"${FF[@]}" -f lavfi -i "testsrc=size=161x121:rate=25:duration=1" \
  -c:v libx264 -preset veryfast -pix_fmt yuv444p -g 25 -movflags +faststart \
  "${BITEXACT[@]}" "$TMP/odd-size.mp4"
expect_streams "$TMP/odd-size.mp4" '^video,h264,161,121'
"${FF[@]}" -f lavfi -i "testsrc=size=161x121:rate=25:duration=1" \
  -c:v ffv1 -pix_fmt yuv420p "${BITEXACT[@]}" "$TMP/odd-size.mkv"
expect_streams "$TMP/odd-size.mkv" '^video,ffv1,161,121'

# --- late-start.mkv: 1 s lossless pictures whose time stamps start at 1.4 s -------------
"${FF[@]}" -f lavfi -i "testsrc=size=160x120:rate=25:duration=1" -output_ts_offset 1.4 \
  -c:v ffv1 -pix_fmt yuv420p "${BITEXACT[@]}" "$TMP/late-start.mkv"
expect_streams "$TMP/late-start.mkv" '^video,ffv1,160,120'
if ! ffprobe -v error -show_entries format=start_time -of csv=p=0 "$TMP/late-start.mkv" | grep -q '^1\.4'; then
  fail "late-start.mkv does not start at 1.4 s"
fi

# --- tiny-WxH.mp4 / tiny-WxH.mkv: pictures one pixel wide or high, and 3x3 ---------------
# H.264 4:4:4 takes any size; FFV1 keeps 4:2:0 with odd sizes (chroma rounded up to 1x1).
tiny_sizes=(1x1 1x120 120x1 3x3)
for size in "${tiny_sizes[@]}"; do
  "${FF[@]}" -f lavfi -i "testsrc=size=$size:rate=25:duration=1" \
    -c:v libx264 -preset veryfast -pix_fmt yuv444p -g 25 -movflags +faststart \
    "${BITEXACT[@]}" "$TMP/tiny-$size.mp4"
  expect_streams "$TMP/tiny-$size.mp4" "^video,h264,${size/x/,}\$"
  expect_duration "$TMP/tiny-$size.mp4" 0.9 1.1
done
tiny_ffv1_sizes=(1x1 3x1)
for size in "${tiny_ffv1_sizes[@]}"; do
  "${FF[@]}" -f lavfi -i "testsrc=size=$size:rate=25:duration=1" \
    -c:v ffv1 -pix_fmt yuv420p "${BITEXACT[@]}" "$TMP/tiny-$size.mkv"
  expect_streams "$TMP/tiny-$size.mkv" "^video,ffv1,${size/x/,}\$"
done

# --- truncated.mp4: the first 30% of an mp4 whose index (moov) is at the end -----------
"${FF[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25:duration=2" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=2" \
  "${X264[@]}" -c:a aac -b:a 96k "${BITEXACT[@]}" "$TMP/whole.mp4"
whole_size="$(stat -c %s "$TMP/whole.mp4")"
head -c $((whole_size * 3 / 10)) "$TMP/whole.mp4" >"$TMP/truncated.mp4"
rm -f "$TMP/whole.mp4"
expect_unreadable "$TMP/truncated.mp4"

# --- random.bin: 4 KiB of noise from a fixed seed --------------------------------------
"${FF[@]}" -f lavfi -i "anoisesrc=color=white:amplitude=1:seed=20240611:sample_rate=4096:duration=1" \
  -ac 1 -f u8 -c:a pcm_u8 "$TMP/random.bin"
[ "$(stat -c %s "$TMP/random.bin")" -eq 4096 ] || fail "random.bin is not 4096 bytes"
expect_unreadable "$TMP/random.bin"

# --- sample.mkv: the 10 s sample the README plays --------------------------------------
# A short beep each second over the tone makes audio/video drift easy to hear.
"${FF[@]}" -f lavfi -i "testsrc2=size=640x360:rate=25:duration=10" \
  -f lavfi -i "sine=frequency=440:beep_factor=2:sample_rate=48000:duration=10" \
  "${X264[@]}" -g 50 -c:a aac -b:a 96k -ac 2 "${BITEXACT[@]}" "$TMP/sample.mkv"
expect_streams "$TMP/sample.mkv" '^video,h264,640,360' '^audio,aac'
expect_duration "$TMP/sample.mkv" 9.9 10.2

# --- probe-*: media for the stream information and its text -----------------------------
# probe-programs.ts: 0.5 s MPEG-TS, stream ids from 0x100: 720x576 MPEG-2 at 29.97 fps with
# SAR 16:15 (DAR 4:3), mp2 "eng" and a second mp2; program 1 lists the video and the first audio,
# program 2 the video again, the second audio is in no program.
"${FF[@]}" -f lavfi -i "testsrc2=size=720x576:rate=30000/1001:duration=0.5" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=0.5" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=0.5" \
  -map 0:v -map 1:a -map 2:a -c:v mpeg2video -aspect 4:3 -c:a mp2 -b:a 64k \
  -metadata:s:a:0 language=eng -program title=One:st=0:st=1 -program title=Two:st=0 \
  -mpegts_start_pid 0x100 "${BITEXACT[@]}" "$TMP/probe-programs.ts"
expect_streams "$TMP/probe-programs.ts" '^video,mpeg2video,720,576' '^audio,mp2'
# probe-meta.mkv: 0.5 s 320x240 MPEG-4 at 25 fps with container metadata (a comment of two
# lines, "language" among others) and two chapters.
cat >"$TMP/probe-meta.txt" <<'EOF'
;FFMETADATA1
title=Probe sample
artist=Tarnwick
date=2012-05-01
track=3/12
comment=first line\
second line
language=eng

[CHAPTER]
TIMEBASE=1/1000
START=0
END=250
title=Opening

[CHAPTER]
TIMEBASE=1/1000
START=250
END=500
title=Closing
EOF
"${FF[@]}" -f lavfi -i "testsrc2=size=320x240:rate=25:duration=0.5" -i "$TMP/probe-meta.txt" \
  -map 0:v -map_metadata 1 -map_chapters 1 -c:v mpeg4 -q:v 5 -fflags +bitexact -flags:v +bitexact \
  "$TMP/probe-meta.mkv"
rm -f "$TMP/probe-meta.txt"
expect_streams "$TMP/probe-meta.mkv" '^video,mpeg4,320,240'
# probe-language.flac: 0.2 s of sound whose only container metadata is "language".
"${FF[@]}" -f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.2" -c:a flac \
  "${BITEXACT[@]}" -metadata language=eng "$TMP/probe-language.flac"
expect_streams "$TMP/probe-language.flac" '^audio,flac'
# probe-sar.mkv: 160x120 H.264 whose container says SAR 4:3 (DAR 16:9) over a 1:1 bitstream.
"${FF[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25:duration=0.2" "${X264[@]}" -aspect 16:9 \
  -bsf:v h264_metadata=sample_aspect_ratio=1/1 "${BITEXACT[@]}" "$TMP/probe-sar.mkv"
expect_streams "$TMP/probe-sar.mkv" '^video,h264,160,120'

# --- numbered-*: pictures that carry their own number, for the frame decoder -------------
# 3 s at 25 fps, 75 pictures of 64x48; picture n is flat grey with luma 16 + 3n, chroma 128,
# so the number reads back from any pixel. A key frame every 10 pictures. numbered-ip.mp4 has
# no B-frames; numbered-b.mp4 and numbered-b.mkv have two between their P-frames.
numbered_src="color=c=black:size=64x48:rate=25:duration=3,geq=lum='16+3*N':cb=128:cr=128"
numbered_gop=(-g 10 -keyint_min 10 -sc_threshold 0 -crf 12)
"${FF[@]}" -f lavfi -i "$numbered_src" "${X264[@]}" "${numbered_gop[@]}" -bf 0 -movflags +faststart \
  "${BITEXACT[@]}" "$TMP/numbered-ip.mp4"
"${FF[@]}" -f lavfi -i "$numbered_src" "${X264[@]}" "${numbered_gop[@]}" -bf 2 -b_strategy 0 \
  -movflags +faststart "${BITEXACT[@]}" "$TMP/numbered-b.mp4"
"${FF[@]}" -f lavfi -i "$numbered_src" "${X264[@]}" "${numbered_gop[@]}" -bf 2 -b_strategy 0 \
  "${BITEXACT[@]}" "$TMP/numbered-b.mkv"
for f in numbered-ip.mp4 numbered-b.mp4 numbered-b.mkv; do
  expect_streams "$TMP/$f" '^video,h264,64,48'
  expect_duration "$TMP/$f" 2.9 3.1
done
picture_types() { ffprobe -v error -show_frames -show_entries frame=pict_type -of csv=p=0 "$1" | tr -d '\n'; }
[[ "$(picture_types "$TMP/numbered-ip.mp4")" != *B* ]] || fail "numbered-ip.mp4 has B-frames"
for f in numbered-b.mp4 numbered-b.mkv; do
  [[ "$(picture_types "$TMP/$f")" == *B* ]] || fail "$f has no B-frames"
done

# --- interlaced-rows.mkv: 3 lossless 64x48 pictures whose rows alternate luma 16 and 235 -----
"${FF[@]}" -f lavfi -i "color=c=black:size=64x48:rate=25:duration=0.12,geq=lum='if(mod(Y,2),235,16)':cb=128:cr=128" \
  -c:v ffv1 -pix_fmt yuv420p "${BITEXACT[@]}" "$TMP/interlaced-rows.mkv"
expect_streams "$TMP/interlaced-rows.mkv" '^video,ffv1,64,48'

# --- sound for the frame decoder's conversions ------------------------------------------
# tone-44k-stereo.wav is already in the decoder's default output format; tone-48k-mono.wav
# needs converting; rate-change.aac is two ADTS AAC streams one after the other, 0.5 s of
# 48 kHz mono then 0.5 s of 44.1 kHz stereo, so the decoder sees the format change mid-stream.
"${FF[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=1" -ac 2 -c:a pcm_s16le \
  "${BITEXACT[@]}" "$TMP/tone-44k-stereo.wav"
expect_streams "$TMP/tone-44k-stereo.wav" '^audio,pcm_s16le'
"${FF[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=1" -ac 1 -c:a pcm_s16le \
  "${BITEXACT[@]}" "$TMP/tone-48k-mono.wav"
expect_streams "$TMP/tone-48k-mono.wav" '^audio,pcm_s16le'
"${FF[@]}" -f lavfi -i "sine=frequency=500:sample_rate=48000:duration=0.5" -ac 1 -c:a aac -b:a 64k \
  "${BITEXACT[@]}" -f adts "$TMP/rate-change-a.aac"
"${FF[@]}" -f lavfi -i "sine=frequency=500:sample_rate=44100:duration=0.5" -ac 2 -c:a aac -b:a 96k \
  "${BITEXACT[@]}" -f adts "$TMP/rate-change-b.aac"
cat "$TMP/rate-change-a.aac" "$TMP/rate-change-b.aac" >"$TMP/rate-change.aac"
rm -f "$TMP/rate-change-a.aac" "$TMP/rate-change-b.aac"
expect_streams "$TMP/rate-change.aac" '^audio,aac'
[ "$(ffprobe -v error -show_frames -show_entries frame=channels -of csv=p=0 "$TMP/rate-change.aac" | sort -u | wc -l)" -eq 2 ] ||
  fail "rate-change.aac does not change its channel count"

# --- a non-ASCII file name --------------------------------------------------------------
UNICODE_NAME="unicode-名前 ü.wav"
cp "$TMP/tone.wav" "$TMP/$UNICODE_NAME"
expect_streams "$TMP/$UNICODE_NAME" '^audio,pcm_s16le'

# --- MANIFEST.txt -----------------------------------------------------------------------
{
  echo "Test media made by tests/media/make-media.sh with $(ffmpeg -version | head -n1 | cut -d' ' -f1-3)."
  echo
  echo "av.mp4              2 s testsrc2 320x240 25 fps H.264 (key frame each 1 s) + 440 Hz AAC stereo 48 kHz, faststart"
  echo "av.mkv              2 s testsrc2 320x240 25 fps MPEG-4 part 2 + 440 Hz FLAC mono 44.1 kHz"
  echo "colors.mp4          4 s 160x120 25 fps H.264: red 0-1 s, green 1-2 s, blue 2-3 s, white 3-4 s;"
  echo "                    key frame each 1 s; 440 Hz AAC mono 48 kHz"
  echo "two-streams.mkv     6 s 160x120 25 fps: video 0 testsrc2, video 1 blue (H.264); audio 440 Hz 48 kHz and"
  echo "                    880 Hz 44.1 kHz (AAC): for stream switches"
  echo "tone.wav            2 s 1 kHz sine, 48 kHz stereo s16le PCM, no video"
  for f in "${tone_extra[@]}"; do
    case "$f" in
      tone.mp3) echo "tone.mp3            tone.wav as MP3 128 kb/s (no ID3 or Xing header)" ;;
      tone.ogg) echo "tone.ogg            tone.wav as Ogg Vorbis" ;;
    esac
  done
  echo "low-rate.wav        2 s 4 Hz sine, 32 Hz mono s16le PCM: a rate no sound device runs at"
  echo "still.png           one 64x48 testsrc2 picture, PNG"
  echo "still.jpg           the same picture, JPEG (yuvj420p)"
  echo "subtitle-only.srt   three SubRip cues: 0.5-1.5 s, 2.0-3.0 s, 3.5-4.5 s"
  echo "subtitle-only.mkv   subtitle-only.srt in Matroska: one subtitle stream, no video or audio"
  echo "odd-size.mp4        1 s 161x121 25 fps testsrc H.264 yuv444p"
  echo "odd-size.mkv        1 s 161x121 25 fps testsrc FFV1 yuv420p (odd sizes with 4:2:0 chroma)"
  echo "late-start.mkv      1 s 160x120 25 fps testsrc FFV1 yuv420p, time stamps from 1.4 s"
  for size in "${tiny_sizes[@]}"; do
    printf '%-19s 1 s %s 25 fps testsrc H.264 yuv444p\n' "tiny-$size.mp4" "$size"
  done
  for size in "${tiny_ffv1_sizes[@]}"; do
    printf '%-19s 1 s %s 25 fps testsrc FFV1 yuv420p\n' "tiny-$size.mkv" "$size"
  done
  echo "truncated.mp4       first 30% of a 2 s mp4 whose moov atom is at the end: cannot be opened"
  echo "random.bin          4096 bytes of seeded noise: not a media file"
  echo "sample.mkv          10 s testsrc2 640x360 25 fps H.264 + 440 Hz tone with a beep each second,"
  echo "                    AAC stereo 48 kHz (the README's sample)"
  echo "probe-programs.ts   0.5 s MPEG-TS, ids from 0x100: 720x576 MPEG-2 29.97 fps SAR 16:15 (DAR 4:3), mp2"
  echo "                    (eng), mp2; program 1: streams 0, 1; program 2: stream 0; stream 2 in no program"
  echo "probe-meta.mkv      0.5 s 320x240 25 fps MPEG-4 with title, artist, date, track, a two-line comment,"
  echo "                    language, and chapters 0-0.25 s (Opening), 0.25-0.5 s (Closing)"
  echo "probe-language.flac 0.2 s FLAC whose only container metadata is language=eng"
  echo "probe-sar.mkv       0.2 s 160x120 H.264, bitstream SAR 1:1, container SAR 4:3 (DAR 16:9)"
  echo "numbered-ip.mp4     3 s 64x48 25 fps H.264, no B-frames, key frame every 10 pictures; picture n is"
  echo "                    flat grey with luma 16 + 3n"
  echo "numbered-b.mp4      the same pictures with B-frames (two between P-frames)"
  echo "numbered-b.mkv      the same pictures with B-frames, in Matroska"
  echo "interlaced-rows.mkv 3 pictures 64x48 FFV1 yuv420p, rows alternating luma 16 and 235"
  echo "tone-44k-stereo.wav 1 s 1 kHz sine, 44.1 kHz stereo s16le PCM"
  echo "tone-48k-mono.wav   1 s 1 kHz sine, 48 kHz mono s16le PCM"
  echo "rate-change.aac     0.5 s 500 Hz ADTS AAC at 48 kHz mono, then 0.5 s at 44.1 kHz stereo"
  echo "$UNICODE_NAME   a copy of tone.wav under a non-ASCII name"
} >"$TMP/MANIFEST.txt"

# --- seek-30s.mp4: 30 s of small moving picture without sound, for seeks of +-10 s ---------
"${FF[@]}" -f lavfi -i "testsrc=size=160x120:rate=10:duration=30" "${X264[@]}" -g 10 -keyint_min 10 \
  -sc_threshold 0 -movflags +faststart "${BITEXACT[@]}" "$TMP/seek-30s.mp4"
expect_streams "$TMP/seek-30s.mp4" '^video,h264,160,120'
expect_duration "$TMP/seek-30s.mp4" 29.9 30.2
echo "seek-30s.mp4        30 s testsrc 160x120 10 fps H.264, key frame each 1 s, no sound" >>"$TMP/MANIFEST.txt"

# --- window-*: media for the main window's tests -----------------------------------------
# window-grey.mkv: 8 s of flat grey (luma 110) for brightness checks and seeks; window-halves.mkv:
# 6 s whose top half is light (luma 200) and bottom half dark (50), for flipping; stream lists:
# window-two-audio.mkv (video 0, audio 1 and 2), window-audio-subtitle.mka (audio 0, subtitle 1,
# no video), window-video-subtitle.mkv (video 0, audio 1, subtitle 2); window-tone-6s.wav: 6 s of
# 1 kHz stereo, so a seek reaches the second 5-second period of the audio hook.
"${FF[@]}" -f lavfi -i "color=c=black:size=320x240:rate=25:duration=8,format=yuv420p,geq=lum=110:cb=128:cr=128" \
  "${X264[@]}" -g 25 -keyint_min 25 -sc_threshold 0 "${BITEXACT[@]}" "$TMP/window-grey.mkv"
expect_streams "$TMP/window-grey.mkv" '^video,h264,320,240'
expect_duration "$TMP/window-grey.mkv" 7.9 8.1
"${FF[@]}" -f lavfi -i "color=c=black:size=320x240:rate=25:duration=6,format=yuv420p,geq=lum='if(lt(Y,H/2),200,50)':cb=128:cr=128" \
  "${X264[@]}" -g 25 "${BITEXACT[@]}" "$TMP/window-halves.mkv"
expect_streams "$TMP/window-halves.mkv" '^video,h264,320,240'
"${FF[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25:duration=4" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=4" -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=4" \
  -map 0:v -map 1:a -map 2:a "${X264[@]}" -g 25 -c:a flac "${BITEXACT[@]}" "$TMP/window-two-audio.mkv"
expect_streams "$TMP/window-two-audio.mkv" '^video,h264,160,120' '^audio,flac'
"${FF[@]}" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -i "$TMP/subtitle-only.srt" \
  -map 0:a -map 1:s -c:a flac -c:s srt "${BITEXACT[@]}" "$TMP/window-audio-subtitle.mka"
expect_streams "$TMP/window-audio-subtitle.mka" '^audio,flac' '^subtitle,subrip'
"${FF[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25:duration=3" -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" \
  -i "$TMP/subtitle-only.srt" -map 0:v -map 1:a -map 2:s "${X264[@]}" -g 25 -c:a flac -c:s srt "${BITEXACT[@]}" \
  "$TMP/window-video-subtitle.mkv"
expect_streams "$TMP/window-video-subtitle.mkv" '^video,h264,160,120' '^audio,flac' '^subtitle,subrip'
"${FF[@]}" -f lavfi -i "sine=frequency=1000:sample_rate=48000:duration=6" -ac 2 -c:a pcm_s16le \
  "${BITEXACT[@]}" "$TMP/window-tone-6s.wav"
expect_streams "$TMP/window-tone-6s.wav" '^audio,pcm_s16le'
{
  echo "window-grey.mkv     8 s 320x240 25 fps H.264 flat grey (luma 110), key frame each 1 s, no sound"
  echo "window-halves.mkv   6 s 320x240 25 fps H.264, top half luma 200, bottom half luma 50, no sound"
  echo "window-two-audio.mkv 4 s: video 0 testsrc2 160x120 H.264, audio 1 440 Hz and audio 2 880 Hz (FLAC)"
  echo "window-audio-subtitle.mka 3 s: audio 0 440 Hz FLAC, subtitle 1 (subtitle-only.srt), no video"
  echo "window-video-subtitle.mkv 3 s: video 0 testsrc2 160x120 H.264, audio 1 FLAC, subtitle 2 SubRip"
  echo "window-tone-6s.wav  6 s 1 kHz sine, 48 kHz stereo s16le PCM"
} >>"$TMP/MANIFEST.txt"

# --- window-chapters.mkv / window-tracks.mkv: the seek bar's preview, chapters, track menus ---
# window-chapters.mkv: 4.5 s 160x120 10 fps whose luma steps by second (40, 80, 120, 160, 200),
# a key frame each 0.5 s, and three chapters: "Start" 0-1.5 s, "Middle" 1.5-3 s, an untitled one
# 3-4.5 s. window-tracks.mkv: 3 s, video 0, audio 1 "eng" titled "Main", audio 2 "deu" untitled,
# audio 3 neither, subtitle 4 "eng" titled "Full", subtitle 5 "fra".
cat >"$TMP/window-chapters.txt" <<'EOF'
;FFMETADATA1

[CHAPTER]
TIMEBASE=1/1000
START=0
END=1500
title=Start

[CHAPTER]
TIMEBASE=1/1000
START=1500
END=3000
title=Middle

[CHAPTER]
TIMEBASE=1/1000
START=3000
END=4500
EOF
"${FF[@]}" -f lavfi -i "color=c=black:size=160x120:rate=10:duration=4.5,format=yuv420p,geq=lum='40+40*floor(T)':cb=128:cr=128" \
  -i "$TMP/window-chapters.txt" -map 0:v -map_metadata 1 -map_chapters 1 "${X264[@]}" -g 5 -keyint_min 5 \
  -sc_threshold 0 -fflags +bitexact -flags:v +bitexact "$TMP/window-chapters.mkv"
rm -f "$TMP/window-chapters.txt"
expect_streams "$TMP/window-chapters.mkv" '^video,h264,160,120'
[ "$(ffprobe -v error -show_chapters -of csv=p=0 "$TMP/window-chapters.mkv" | wc -l)" = 3 ] ||
  fail "window-chapters.mkv has not three chapters"
"${FF[@]}" -f lavfi -i "testsrc2=size=160x120:rate=25:duration=3" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=3" -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=3" \
  -f lavfi -i "sine=frequency=880:sample_rate=48000:duration=3" -i "$TMP/subtitle-only.srt" -i "$TMP/subtitle-only.srt" \
  -map 0:v -map 1:a -map 2:a -map 3:a -map 4:s -map 5:s "${X264[@]}" -g 25 -c:a flac -c:s srt "${BITEXACT[@]}" \
  -metadata:s:a:0 language=eng -metadata:s:a:0 title=Main -metadata:s:a:1 language=deu \
  -metadata:s:s:0 language=eng -metadata:s:s:0 title=Full -metadata:s:s:1 language=fra "$TMP/window-tracks.mkv"
expect_streams "$TMP/window-tracks.mkv" '^video,h264,160,120' '^audio,flac' '^subtitle,subrip'
{
  echo "window-chapters.mkv 4.5 s 160x120 10 fps H.264, luma 40/80/120/160/200 by second, key frame each 0.5 s;"
  echo "                    chapters 0-1.5 s (Start), 1.5-3 s (Middle), 3-4.5 s (untitled)"
  echo "window-tracks.mkv   3 s: video 0; audio 1 eng \"Main\", audio 2 deu, audio 3 (FLAC); subtitle 4 eng \"Full\", 5 fra"
} >>"$TMP/MANIFEST.txt"

# --- decimal-durations.m3u8: a playlist of two 0.5 s segments ("#EXTINF:0.500000,") -------
# Its demuxer reads the durations with the C library, so a decimal comma in the program's
# numeric locale makes it 0 s long instead of 1 s.
"${FF[@]}" -f lavfi -i "testsrc=size=160x120:rate=10:duration=1" "${X264[@]}" -g 5 -keyint_min 5 -sc_threshold 0 \
  "${BITEXACT[@]}" -f hls -hls_time 0.5 -hls_list_size 0 -hls_segment_filename "$TMP/decimal-durations-%d.ts" \
  "$TMP/decimal-durations.m3u8"
grep -q '^#EXTINF:0\.5' "$TMP/decimal-durations.m3u8" || fail "decimal-durations.m3u8 has no 0.5 s segment"
expect_streams "$TMP/decimal-durations.m3u8" '^video,h264,160,120'
echo "decimal-durations.m3u8 HLS playlist of two 0.5 s segments (decimal-durations-0.ts, -1.ts): 160x120 10 fps H.264" >>"$TMP/MANIFEST.txt"

# --- titled.mkv: 8 s of small moving picture whose container names its title ---------------
"${FF[@]}" -f lavfi -i "testsrc=size=160x120:rate=10:duration=8" "${X264[@]}" -g 10 -keyint_min 10 \
  -sc_threshold 0 "${BITEXACT[@]}" -metadata "title=Über den Fluss" "$TMP/titled.mkv"
expect_streams "$TMP/titled.mkv" '^video,h264,160,120'
[ "$(ffprobe -v error -show_entries format_tags=title -of csv=p=0 "$TMP/titled.mkv")" = "Über den Fluss" ] ||
  fail "titled.mkv has not its title"
echo "titled.mkv          8 s testsrc 160x120 10 fps H.264, key frame each 1 s, no sound; title \"Über den Fluss\"" >>"$TMP/MANIFEST.txt"

# --- quadrants.mkv: 2 s 320x240 of four flat quadrants, for where the window's picture lies ----
"${FF[@]}" -f lavfi -i "color=c=red:size=160x120:rate=25:duration=2" -f lavfi -i "color=c=lime:size=160x120:rate=25:duration=2" \
  -f lavfi -i "color=c=blue:size=160x120:rate=25:duration=2" -f lavfi -i "color=c=white:size=160x120:rate=25:duration=2" \
  -filter_complex "[0:v][1:v][2:v][3:v]xstack=inputs=4:layout=0_0|w0_0|0_h0|w0_h0[v]" -map "[v]" \
  "${X264[@]}" -g 25 -keyint_min 25 -sc_threshold 0 "${BITEXACT[@]}" "$TMP/quadrants.mkv"
expect_streams "$TMP/quadrants.mkv" '^video,h264,320,240'
echo "quadrants.mkv       2 s 320x240 25 fps H.264: red top left, green top right, blue bottom left, white bottom right; no sound" >>"$TMP/MANIFEST.txt"

# --- grey-16s.mkv: 16 s of flat grey, the picture under the bitmap subtitles of the seek tests --
"${FF[@]}" -f lavfi -i "color=c=black:size=160x120:rate=10:duration=16,format=yuv420p,geq=lum=110:cb=128:cr=128" \
  "${X264[@]}" -g 10 -keyint_min 10 -sc_threshold 0 "${BITEXACT[@]}" "$TMP/grey-16s.mkv"
expect_streams "$TMP/grey-16s.mkv" '^video,h264,160,120'
expect_duration "$TMP/grey-16s.mkv" 15.9 16.1
echo "grey-16s.mkv        16 s 160x120 10 fps H.264 flat grey (luma 110), key frame each 1 s, no sound" >>"$TMP/MANIFEST.txt"

# --- raw-*: elementary streams without a container, so without time stamps ----------------------
# 72 pictures at 24 fps (3 s); the demuxer knows only the frame rate. MPEG-2 gets B-frames, and
# HEVC is made only when ffmpeg has libx265.
# expect_pictures FILE N: the file decodes to N pictures.
expect_pictures() {
  local n
  n="$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of default=noprint_wrappers=1:nokey=1 "$1")"
  [ "$n" = "$2" ] || fail "$(basename "$1"): $n pictures instead of $2"
}
RAW_SOURCE=(-f lavfi -i "testsrc2=size=160x120:rate=24" -frames:v 72)
"${FF[@]}" "${RAW_SOURCE[@]}" "${X264[@]}" "${BITEXACT[@]}" -f h264 "$TMP/raw-h264.264"
expect_streams "$TMP/raw-h264.264" '^video,h264,160,120'
expect_pictures "$TMP/raw-h264.264" 72
"${FF[@]}" "${RAW_SOURCE[@]}" -c:v mpeg2video -q:v 4 -bf 2 "${BITEXACT[@]}" -f mpeg2video "$TMP/raw-mpeg2.m2v"
expect_streams "$TMP/raw-mpeg2.m2v" '^video,mpeg2video,160,120'
expect_pictures "$TMP/raw-mpeg2.m2v" 72
{
  echo "raw-h264.264        72 pictures 160x120 24 fps testsrc2, raw H.264 (Annex B), no time stamps"
  echo "raw-mpeg2.m2v       the same pictures as a raw MPEG-2 video stream with B-frames"
} >>"$TMP/MANIFEST.txt"
if has_encoder libx265; then
  "${FF[@]}" "${RAW_SOURCE[@]}" -c:v libx265 -preset ultrafast -x265-params log-level=error -pix_fmt yuv420p \
    "${BITEXACT[@]}" -f hevc "$TMP/raw-hevc.265"
  expect_streams "$TMP/raw-hevc.265" '^video,hevc,160,120'
  expect_pictures "$TMP/raw-hevc.265" 72
  echo "raw-hevc.265        the same pictures as a raw HEVC (Annex B) stream" >>"$TMP/MANIFEST.txt"
fi

# --- turned-*: pictures stored on their side, as phones write them ---------------------------
# 1 s 160x90 10 fps H.264, blue with a red 40x30 box in the stored picture's top left corner. The
# MP4s carry a display matrix: this ffmpeg writes none from options, so the video track's matrix
# (tkhd) is written into the file afterwards. The MKV has only an old-style "rotate" tag.
# set_matrix FILE A B C D: the first track's matrix becomes a b / c d (whole numbers), no shift.
set_matrix() {
  perl -e '
    my ($f, @m) = @ARGV;
    open(my $h, "+<:raw", $f) or die "$f: $!";
    local $/; my $d = <$h>;
    my $p = index($d, "tkhd"); die "$f: no tkhd box\n" if $p < 0;
    my $at = $p + 8 + (ord(substr($d, $p + 4, 1)) == 1 ? 32 : 20) + 16;
    seek($h, $at, 0) or die;
    print $h pack("l>9", $m[0] * 65536, $m[1] * 65536, 0, $m[2] * 65536, $m[3] * 65536, 0, 0, 0, 1 << 30);
    close($h) or die;
  ' "$@"
}
# expect_rotation FILE R: ffprobe reads a display matrix of (counter-clockwise) rotation R.
expect_rotation() {
  local r
  r="$(ffprobe -v error -select_streams v:0 -show_entries stream_side_data=rotation -of default=noprint_wrappers=1:nokey=1 "$1")"
  [ "$r" = "$2" ] || fail "$(basename "$1"): rotation '$r' instead of $2"
}
"${FF[@]}" -f lavfi -i "color=c=blue:size=160x90:rate=10:duration=1,drawbox=x=0:y=0:w=40:h=30:color=red:t=fill" \
  "${X264[@]}" -g 10 "${BITEXACT[@]}" "$TMP/turned-0.mp4"
for turn in "90 0 1 -1 0 -90" "180 -1 0 0 -1 -180" "270 0 -1 1 0 90" "mirror -1 0 0 1 -180"; do
  read -r name a b c d rotation <<<"$turn"
  cp "$TMP/turned-0.mp4" "$TMP/turned-$name.mp4"
  set_matrix "$TMP/turned-$name.mp4" "$a" "$b" "$c" "$d"
  expect_streams "$TMP/turned-$name.mp4" '^video,h264,160,90'
  expect_rotation "$TMP/turned-$name.mp4" "$rotation"
done
# Wide pixels (2:1) stored on their side: shown upright they are tall ones.
"${FF[@]}" -f lavfi -i "color=c=blue:size=160x90:rate=10:duration=1,drawbox=x=0:y=0:w=40:h=30:color=red:t=fill,setsar=2" \
  "${X264[@]}" -g 10 "${BITEXACT[@]}" "$TMP/turned-wide-90.mp4"
set_matrix "$TMP/turned-wide-90.mp4" 0 1 -1 0
expect_streams "$TMP/turned-wide-90.mp4" '^video,h264,160,90'
expect_rotation "$TMP/turned-wide-90.mp4" -90
"${FF[@]}" -i "$TMP/turned-0.mp4" -c copy "${BITEXACT[@]}" -metadata:s:v ROTATE=90 "$TMP/turned-tag-90.mkv"
expect_streams "$TMP/turned-tag-90.mkv" '^video,h264,160,90'
expect_streams "$TMP/turned-0.mp4" '^video,h264,160,90'
{
  echo "turned-0.mp4        1 s 160x90 10 fps H.264, blue with a red 40x30 box at the top left; no display matrix (the others' source)"
  echo "turned-90.mp4       1 s 160x90 10 fps H.264, blue with a red 40x30 box at the top left as stored; display matrix: turn 90 degrees clockwise (upright 90x160, box top right)"
  echo "turned-180.mp4      the same pictures, display matrix: half turn (box bottom right)"
  echo "turned-270.mp4      the same pictures, display matrix: turn 90 degrees counter-clockwise (upright 90x160, box bottom left)"
  echo "turned-mirror.mp4   the same pictures, display matrix: mirror left to right (box top right)"
  echo "turned-wide-90.mp4  the same pictures with 2:1 pixels (320x90 to the eye), display matrix as turned-90.mp4 (upright 90x320 to the eye)"
  echo "turned-tag-90.mkv   the same pictures in Matroska, no matrix but a \"rotate\" tag of 90 (as turned-90.mp4)"
} >>"$TMP/MANIFEST.txt"

# --- text subtitles: SubRip, ASS, WebVTT and MP4 timed text over a dark blue picture -----
# 5 s of 320x240 at 25 fps, a key frame every second. The lines: "HELLO WORLD" from 1 to 2 s
# and "SECOND LINE" from 3 to 4 s, white at the bottom. The ASS script's first event is red
# "RED" at the top left instead (\pos in its 320x240 script space).
cat >"$TMP/text.srt" <<'SRT'
1
00:00:01,000 --> 00:00:02,000
HELLO WORLD

2
00:00:03,000 --> 00:00:04,000
SECOND LINE
SRT
cat >"$TMP/text.ass" <<'ASS'
[Script Info]
ScriptType: v4.00+
PlayResX: 320
PlayResY: 240

[V4+ Styles]
Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding
Style: Default,DejaVu Sans,20,&H00FFFFFF,&H00FFFFFF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1

[Events]
Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text
Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\an7\pos(20,20)\c&H0000FF&\fs40}RED
Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,SECOND LINE
ASS
"${FF[@]}" -f lavfi -i "color=c=0x202060:size=320x240:rate=25:duration=5" \
  "${X264[@]}" -g 25 -keyint_min 25 -sc_threshold 0 "${BITEXACT[@]}" "$TMP/text-none.mkv"
"${FF[@]}" -i "$TMP/text-none.mkv" -i "$TMP/text.srt" -map 0 -map 1 -c:v copy -c:s srt "${BITEXACT[@]}" "$TMP/text-srt.mkv"
"${FF[@]}" -i "$TMP/text-none.mkv" -i "$TMP/text.ass" -map 0 -map 1 -c:v copy -c:s ass "${BITEXACT[@]}" "$TMP/text-ass.mkv"
"${FF[@]}" -i "$TMP/text-none.mkv" -i "$TMP/text.srt" -map 0 -map 1 -c:v copy -c:s webvtt "${BITEXACT[@]}" "$TMP/text-vtt.mkv"
"${FF[@]}" -i "$TMP/text-none.mkv" -i "$TMP/text.srt" -map 0 -map 1 -c:v copy -c:s mov_text "${BITEXACT[@]}" "$TMP/text-movtext.mp4"
expect_streams "$TMP/text-srt.mkv" '^video,h264,320,240' '^subtitle,subrip'
expect_streams "$TMP/text-ass.mkv" '^video,h264,320,240' '^subtitle,ass'
expect_streams "$TMP/text-vtt.mkv" '^video,h264,320,240' '^subtitle,webvtt'
expect_streams "$TMP/text-movtext.mp4" '^video,h264,320,240' '^subtitle,mov_text'
expect_streams "$TMP/text-none.mkv" '^video,h264,320,240'
# A font this machine does not know, carried by the file: DejaVu Serif renamed "Tarnwick Xyz"
# (its names in the name table, in both encodings, changed in place), used by the script's style.
serif="$(fc-match -f '%{file}' 'DejaVu Serif:style=Book' 2>/dev/null || true)"
[ -f "$serif" ] || serif=/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
[ -f "$serif" ] || fail "no DejaVu Serif font (install fonts-dejavu-core: bash scripts/install-deps.sh)"
perl -0777 -pe 's/DejaVu Serif/Tarnwick Xyz/g; s/DejaVuSerif/TarnwickXyz/g;
  s/D\0e\0j\0a\0V\0u\0 \0S\0e\0r\0i\0f/T\0a\0r\0n\0w\0i\0c\0k\0 \0X\0y\0z/g;
  s/D\0e\0j\0a\0V\0u\0S\0e\0r\0i\0f/T\0a\0r\0n\0w\0i\0c\0k\0X\0y\0z/g' "$serif" >"$TMP/tarnwick-xyz.ttf"
sed 's/DejaVu Sans/Tarnwick Xyz/' "$TMP/text.ass" >"$TMP/text-font.ass"
"${FF[@]}" -i "$TMP/text-none.mkv" -i "$TMP/text-font.ass" -map 0 -map 1 -c:v copy -c:s ass \
  -attach "$TMP/tarnwick-xyz.ttf" -metadata:s:t mimetype=application/x-truetype-font "${BITEXACT[@]}" "$TMP/text-font.mkv"
expect_streams "$TMP/text-font.mkv" '^video,h264,320,240' '^subtitle,ass' '^attachment,ttf'
rm -f "$TMP/tarnwick-xyz.ttf"
{
  echo "text.srt            SubRip: \"HELLO WORLD\" 1-2 s, \"SECOND LINE\" 3-4 s"
  echo "text.ass            ASS, 320x240 script: red \"RED\" at the top left 1-2 s, white \"SECOND LINE\" at the bottom 3-4 s"
  echo "text-none.mkv       5 s 320x240 25 fps H.264, dark blue (0x202060), no subtitles"
  echo "text-srt.mkv        the same picture with text.srt as a SubRip stream"
  echo "text-ass.mkv        the same picture with text.ass as an ASS stream"
  echo "text-vtt.mkv        the same picture with text.srt as a WebVTT stream"
  echo "text-movtext.mp4    the same picture with text.srt as an MP4 timed text (mov_text) stream"
  echo "text-font.ass       text.ass in the font \"Tarnwick Xyz\", which no system has"
  echo "text-font.mkv       the same picture with text-font.ass as an ASS stream and that font attached (DejaVu Serif renamed)"
} >>"$TMP/MANIFEST.txt"

# Move into place; anything made by an earlier run is replaced.
for f in "$TMP"/* ; do
  mv -f "$f" "$OUT/"
done
echo "make-media: wrote $(find "$OUT" -maxdepth 1 -type f ! -name '.*' | wc -l) files to $OUT"
