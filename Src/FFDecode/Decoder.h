// The decoder component: reads the stream information of an input and decodes single frames.
// The player owns one and hands it its open demuxer, so the application can read the streams of
// the file that plays.
#pragma once
#include "FFBase/FFBaseComponent.h"

struct AVFormatContext;

namespace tw {

class TFFDecoder : public TFFBaseComponent {
 public:
  explicit TFFDecoder(TComponent* AOwner);
  ~TFFDecoder() override;

  // The demuxer context the decoder reads from. The decoder does not own it.
  AVFormatContext* FileHandle() const { return FFileHandle; }
  void SetFileHandle(AVFormatContext* AValue) { FFileHandle = AValue; }

 private:
  AVFormatContext* FFileHandle = nullptr;
};

}  // namespace tw
