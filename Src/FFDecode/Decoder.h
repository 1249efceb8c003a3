// The decoder component: reads the stream information of an input and decodes single frames.
// The player owns one and hands it its open demuxer, so the application can read the streams of
// the file that plays.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "FFBase/FFBaseComponent.h"
#include "FFLoad/FFLoad.h"

struct AVFormatContext;

namespace tw {

class TFFOptions;

class TFFDecoder : public TFFBaseComponent {
 public:
  explicit TFFDecoder(TComponent* AOwner);
  ~TFFDecoder() override;

  // The demuxer context the decoder reads from. The decoder does not own it.
  AVFormatContext* FileHandle() const { return FFileHandle; }
  void SetFileHandle(AVFormatContext* AValue) { FFileHandle = AValue; }

  // --- media libraries ---
  // Whether the decoder's libraries (codec, format, utility, scaler, resampler) are loaded.
  bool AVLibLoaded() const;
  // Loads them from APath and starts the options afresh; false with the reason in LastErrMsg.
  bool LoadAVLib(const TPathFileName& APath);
  // Frees the options and releases the libraries; refused while the decoder reads an input.
  void UnloadAVLib();

  // --- options for the next open ---
  // Sets one media-library option; false with the reason in LastErrMsg ("libav not loaded."
  // without the libraries).
  bool opt_default(const std::string& opt, const std::string& arg);
  // Applies a command-line style option string ("-name value ..."); false if any option failed.
  bool DefaultOptions(const std::string& AOptions);

  std::string LastErrMsg() const;

 protected:
  // Sets LastErrMsg to AText and logs it with the decoder as sender at the logger level of the
  // media-library level ALevel (16 error, 24 warning).
  void ReportError(int ALevel, const std::string& AText);
  void SetLastErrMsg(const std::string& AValue);
  TFFOptions& Options() { return *FOptions; }

 private:
  AVFormatContext* FFileHandle = nullptr;
  std::unique_ptr<TFFOptions> FOptions;
  mutable std::mutex FTextLock;
  std::string FLastErrMsg;
};

}  // namespace tw
