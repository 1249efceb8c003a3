// The frame decoder: the media prober TCustomDecoder plus decoding of single pictures and sound
// blocks on the caller's thread. The player owns one and attaches its open demuxer to it, so the
// application can read the streams of the file that plays.
//
// Decoding works on a file the decoder opened itself (LoadFile): pictures one at a time, forward
// and back (previous picture, previous and next key frame), seeking by time or byte position,
// the current picture as a bitmap, and sound converted to a chosen channel count and sample
// rate (signed 16-bit interleaved). Every operation runs to completion on the calling thread;
// one decoder must not be used from two threads at once.
//
// Time stamps (TFrameInfo::PTS, TWaveInfo::PTS) are microseconds from the stream's start time,
// AV_NOPTS_VALUE when unknown. Failures set LastErrMsg and are logged with the decoder as sender.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/pixfmt.h>
#include <libavutil/rational.h>
#include <libavutil/samplefmt.h>
}

#include "FFDecode/CustomDecoder.h"
#include "FFDecode/DecoderBuffer.h"
#include "FFUtils/FormatConverter.h"
#include "FFUtils/Orientation.h"

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;

namespace tw {

enum TDecodeType { dtBoth, dtVideo, dtAudio };
enum TDecodeResult { drVideo, drAudio, drError };

// The current picture.
struct TFrameInfo {
  AVPixelFormat PixFmt = AV_PIX_FMT_NONE;
  int32_t Width = -1;
  int32_t Height = -1;
  bool IsKeyFrame = false;
  AVPictureType PictureType = AV_PICTURE_TYPE_NONE;
  int64_t PTS = AV_NOPTS_VALUE;          // microseconds from the stream's start
  int64_t OriginalDTS = AV_NOPTS_VALUE;  // stamps of the packet behind the picture, stream time base
  int64_t OriginalPTS = AV_NOPTS_VALUE;
  int32_t StreamIndex = -1;
  int64_t Position = -1;  // byte position of that packet in the file
  bool Ready = false;     // a picture is stored
  // The planes, laid out inside Buffer. They stay valid until the next picture is stored.
  TAVPicture Picture;
  uint8_t* Buffer = nullptr;  // the picture's own copy of all its planes (owned by the decoder)
  int32_t Size = 0;           // allocated bytes of Buffer
};

// The current block of sound, already in the desired format.
struct TWaveInfo {
  int32_t Channels = 0;
  int32_t SampleRate = 0;
  AVSampleFormat SampleFormat = AV_SAMPLE_FMT_NONE;
  int32_t BytesPerSample = 0;
  int32_t BytesPerSecond = 0;
  int64_t PTS = AV_NOPTS_VALUE;
  int64_t OriginalDTS = AV_NOPTS_VALUE;
  int64_t OriginalPTS = AV_NOPTS_VALUE;
  int32_t StreamIndex = -1;
  bool Ready = false;
  uint8_t* Buffer = nullptr;  // into the decoder's audio buffer
  int32_t Size = 0;
  int64_t Duration = AV_NOPTS_VALUE;  // microseconds
};

// The format of the decoded sound as last seen, and the resampler for it.
struct TAudioParam {
  int32_t freq = -1;
  int32_t channels = -1;
  AVChannelLayout ch_layout{};  // nb_channels 0: none yet
  AVSampleFormat fmt = AV_SAMPLE_FMT_NONE;
  SwrContext* swr_ctx = nullptr;  // owned
  int32_t st_idx = -1;
};

class TFFDecoder : public TCustomDecoder {
 public:
  explicit TFFDecoder(TComponent* AOwner);
  ~TFFDecoder() override;

  // Resets the selection and the decoding state, closes both decoders, then closes the file.
  void CloseFile() override;
  void UpdateStreamInfo() override;

  // Moves the read position: APTS in microseconds from the start, or a byte position with
  // sfByte. Without sfByte, 0 on a video stream targets half a frame before the start. The
  // direction (sfBackward: the key frame at or before the target, else at or after it) is
  // tried first, the other one when that fails. An input without time stamps (a raw elementary
  // stream) cannot be sought by time: it goes back to its start, from where DecodeFrameAt walks.
  // False with the reason in LastErrMsg.
  bool Seek(int64_t APTS, TSeekFlags ASeekFlags = {});
  // The next picture of the video stream AStreamIndex (-1: the selected or first one).
  bool Decode(int32_t AStreamIndex = -1);
  // The next picture or sound block of the selected streams, whichever comes first.
  TDecodeResult Decode(TDecodeType AType);
  // The first key frame after the current picture; false when there is none.
  bool DecodeNextKeyFrame(int32_t AStreamIndex = -1);
  // The last key frame before the current picture (the first picture of the file when the
  // current one is the first).
  bool DecodePreviousKeyFrame(int32_t AStreamIndex = -1);
  // The picture shown before the current one (the first picture of the file when the current
  // one is the first). The next Decode gives the current picture again.
  bool DecodePreviousFrame(int32_t AStreamIndex = -1);
  // Seeks to APTS (microseconds) and decodes forward to the picture shown at that time: the last
  // one whose time is not after APTS (the first picture when APTS lies before it, the last one
  // when it lies beyond the end). The next Decode gives the picture after it.
  bool DecodeFrameAt(int64_t APTS, int32_t AStreamIndex = -1);
  // The current picture in ABitmap (the converter's format), stood upright as its stream asks
  // (turned and mirrored by the stream's display matrix or "rotate" tag). Without a picture
  // false; when the conversion fails ABitmap is black at the upright size and the result false.
  bool CopyToBitmap(TBitmap& ABitmap);
  // The current picture converted by the picture converter and stood upright, or null; valid
  // until the next conversion or CloseFile.
  const TBitmapRecord* GetBitmapPtr();
  // The next block of sound of the audio stream AStreamIndex (-1: the selected or first one),
  // converted to the desired format, into WaveInfo.
  bool DecodeAudio(int32_t AStreamIndex = -1);
  // Copies up to ACount bytes of converted sound into ABuffer, decoding a block when none is
  // left. With ABuffer null nothing is consumed and the result is the number of bytes ready.
  // -1 at the end of the file or on failure.
  int32_t ReadAudio(uint8_t* ABuffer, int32_t ACount, int32_t AStreamIndex = -1);

  // --- properties ---
  int32_t BitmapBitsPixel() const { return FFormatConv.BitsPixel(); }
  void SetBitmapBitsPixel(int32_t AValue) { FFormatConv.SetBitsPixel(AValue); }
  // Deinterlace decoded pictures: even rows are kept, odd rows interpolated from their
  // neighbours. Planar 8-bit formats only; for any other the decoder reports "deinterlacing
  // failed." and switches the property off.
  bool Deinterlace() const { return FDeinterlace; }
  void SetDeinterlace(bool AValue) { FDeinterlace = AValue; }
  // The end of the file was reached and the decoders gave out everything they held. (The C
  // library's EOF macro rules out that name.)
  bool Eof() const { return FEOF; }
  const TFrameInfo& FrameInfo() const { return FPicture; }
  // The byte position of the file's input; -1 with "file not loaded." or "cannot get position".
  int64_t Position() const;
  const TWaveInfo& WaveInfo() const { return FWaveInfo; }
  int32_t DesireAudioChannels() const { return FDesireAudioChannels; }
  void SetDesireAudioChannels(int32_t AValue);
  int32_t DesireAudioSampleRate() const { return FDesireAudioSampleRate; }
  void SetDesireAudioSampleRate(int32_t AValue);
  AVSampleFormat DesireAudioSampleFormat() const { return FDesireAudioSampleFormat; }
  // The frame rate of the selected video stream, 0/0 when none is selected.
  AVRational FrameRate() const { return FFrameRate; }
  // Microseconds per picture of the selected stream (40000 when the rate is unknown).
  int64_t FrameDuration() const;
  int32_t SelectedVideoStream() const { return FDesireVideoIndex; }
  int32_t SelectedAudioStream() const { return FDesireAudioIndex; }

 protected:
  void ApplyScalerFlags(int64_t AFlags) override;

 private:
  // What one step of the packet loop gave.
  enum TStep { stVideo, stAudio, stEnd, stFail };
  // What reading one packet gave.
  enum TRead { rdPacket, rdEnd, rdFail };

  // --- state (Decoder.cpp) ---
  // The file, when decoding may read it: "file not loaded." (false) or, for a handle from
  // outside, "file cannot be seeked, handle is readonly." and an exception.
  AVFormatContext* CheckAccess();
  bool IsStillImageFormat() const;
  bool SelectVideoStream(int32_t AStreamIndex, bool AQuiet = false);
  bool SelectAudioStream(int32_t AStreamIndex, bool AQuiet = false);
  bool OpenVideoCodec();
  bool OpenAudioCodec();
  // Opens the decoder of stream AIndex into ACodec (closing another one first).
  bool OpenCodec(AVCodecContext*& ACodec, int32_t& ACodecStream, int32_t AIndex, bool AVideo);
  void CloseCodecs();
  void ResetFrameInfo();
  void ResetWaveInfo();
  void DiscardResampler();
  void DropPendingFrame();
  // "%s.%s: stream eof reached." when the end was reached and the decoders are drained.
  bool AtEndOfStream(const char* ALabel);
  AVStream* StreamAt(int32_t AIndex) const;
  // A stream time stamp as microseconds from the stream's start (AV_NOPTS_VALUE stays).
  int64_t StreamTimeToMicroseconds(int32_t AStreamIndex, int64_t ATime) const;

  // --- the packet loop and pictures (VideoDecoding.cpp) ---
  TRead ReadPacket(const char* ALabel);
  // Decodes until the video decoder (AVideo) gives a picture into FVideoFrame or the audio
  // decoder (AAudio) a sound block into WaveInfo; at the end of the file the decoders are
  // drained and then stEnd. The picture is not stored.
  TStep DecodeStep(bool AVideo, bool AAudio, const char* ALabel);
  // Hands the empty packet that drains a decoder to every open decoder that has not had it.
  void SendDrainPackets();
  // The selected video stream carries no time stamps (raw elementary streams).
  bool HasNoTimestamps() const;
  // Gives a picture without a stamp the time one frame after the picture before it, when that
  // one's time is known.
  void StampPicture(AVFrame* AFrame);
  // The time of a decoded picture in microseconds (AV_NOPTS_VALUE when it has none).
  int64_t FrameTime(const AVFrame* AFrame) const;
  // Copies AFrame (deinterlaced when asked) into FrameInfo.
  bool StorePicture(AVFrame* AFrame);
  bool DecodeVideo(int32_t AStreamIndex, const char* ALabel);
  // Decodes on from the read position and stores the last picture whose time is below ALimit
  // (AInclusive: not after it); the picture beyond is kept for the next Decode. When the first
  // picture lies beyond already, that one is stored. AHave: FVideoFrame already holds a picture
  // (stored) to start from.
  bool DecodeForwardTo(int64_t ALimit, bool AInclusive, bool AHave, const char* ALabel);
  // Seeks back from ATime until the first picture decoded after the seek is not after ATime (or
  // the start of the stream is passed); that picture is kept for the next Decode.
  bool SeekToPictureBefore(int64_t ATime);
  // The first key frame after the picture at AReference, found by decoding every picture on.
  bool WalkToNextKeyFrame(int64_t AReference);
  // The last key frame before AReference, found by decoding from the start (inputs without
  // stamps, where no seek by time exists).
  bool WalkToPreviousKeyFrame(int64_t AReference);

  // --- sound (AudioDecoding.cpp) ---
  // Decodes one packet of the audio stream (null: drain the decoder and the resampler) into a
  // new block: 1 with a block, 0 without one, negative on failure.
  int DecodeAudioPacket(AVPacket* APacket);
  // Converts AFrame into the desired format and appends it at AOffset of the audio buffer:
  // the number of bytes appended, or a negative error.
  int AppendAudioFrame(AVFrame* AFrame, int32_t AOffset);
  // Appends what the resampler still holds at AOffset (at the end of the stream).
  int FlushResampler(int32_t AOffset);
  int AppendAudioBytes(const uint8_t* AData, int32_t ASize, int32_t AOffset);
  bool GrowResampledBuffer(int64_t ASamples);

  // --- upright pictures (UprightPicture.cpp) ---
  // How the current picture's stream asks its pictures to stand.
  TOrientation PictureOrientation() const;
  // ABitmap stood upright for the current picture.
  void StandUpright(TBitmap& ABitmap) const;
  // The converter's picture ADIB, or an upright copy of it (kept in FUprightBitmap).
  const TBitmapRecord* StandUpright(const TBitmapRecord& ADIB);

  TFormatConverter FFormatConv;
  TBitmap FUprightBitmap;
  TBitmapRecord FUprightDIB;
  int32_t FSeekIndex = -1;
  int32_t FDesireVideoIndex = -1;
  AVRational FFrameRate{0, 0};
  bool FDeinterlace = false;
  TDecoderBuffer FDeintBuf;
  TAVPicture FDeintPicture;
  bool FEOF = false;
  bool FEOFpkt = false;
  TFrameInfo FPicture;
  TDecoderBuffer FPictureBuf;  // the current picture's own copy of its planes
  int64_t FLastPTS = AV_NOPTS_VALUE;
  TWaveInfo FWaveInfo;
  int32_t FDesireAudioChannels = 2;
  int32_t FDesireAudioSampleRate = 44100;
  AVSampleFormat FDesireAudioSampleFormat = AV_SAMPLE_FMT_S16;
  AVChannelLayout FDesireChannelLayout{};  // nb_channels 0: the default for the channel count
  int32_t FDesireAudioIndex = -1;
  AVCodecContext* FVideoCodec = nullptr;
  int32_t FVideoCodecStream = -1;
  AVCodecContext* FAudioCodec = nullptr;
  int32_t FAudioCodecStream = -1;
  AVFrame* FAudioDecodedFrame = nullptr;
  TDecoderBuffer FAudioBuffer;
  TDecoderBuffer FResampledBuffer;
  TAudioParam FAudioParam;
  int32_t FRemainsAudioSize = 0;

  // The packet being read, the last picture the video decoder gave, and a picture decoded
  // ahead that the next Decode hands out before decoding more.
  AVPacket* FPacket = nullptr;
  AVFrame* FVideoFrame = nullptr;
  AVFrame* FPendingFrame = nullptr;
  bool FHasPending = false;
  // The stream time of the last picture with a known time (AV_NOPTS_VALUE: unknown, as after a
  // seek into the middle of a stream without stamps), and the pictures decoded since then.
  int64_t FStampBase = AV_NOPTS_VALUE;
  int64_t FStampCount = 0;
  // Decoding starts at the beginning of the stream (a fresh file, or a seek to its start).
  bool FStampFromStart = true;
  // Draining at the end of the file: the empty packet was sent; the decoder has given its last.
  bool FVideoDrainSent = false;
  bool FVideoDrained = false;
  bool FAudioDrainSent = false;
  bool FAudioDrained = false;
};

}  // namespace tw
