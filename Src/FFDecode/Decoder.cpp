#include "FFDecode/Decoder.h"

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFUtils/Options.h"

namespace tw {

TFFDecoder::TFFDecoder(TComponent* AOwner) : TFFBaseComponent(AOwner), FOptions(std::make_unique<TFFOptions>()) {}

TFFDecoder::~TFFDecoder() = default;

// ---------------------------------------------------------------------------------------------
// Libraries

bool TFFDecoder::AVLibLoaded() const { return FFLoader().Loaded(kDecoderLibraries); }

bool TFFDecoder::LoadAVLib(const TPathFileName& APath) {
  FFLoader().SetLibraryPath(APath);
  if (!FFLoader().Load(kDecoderLibraries)) {
    SetLastErrMsg(FFLoader().LastErrMsg());
    return false;
  }
  FOptions->init_opts();
  return true;
}

void TFFDecoder::UnloadAVLib() {
  if (FFileHandle) {
    ReportError(AV_LOG_ERROR, "The media libraries are in use and cannot be unloaded.");
    return;
  }
  // The option objects belong to the libraries and may not outlive them.
  FOptions->uninit_parse_context();
  FFLoader().Unload(kDecoderLibraries);
}

// ---------------------------------------------------------------------------------------------
// Options

bool TFFDecoder::opt_default(const std::string& opt, const std::string& arg) {
  if (!AVLibLoaded()) {
    ReportError(AV_LOG_ERROR, "libav not loaded.");
    return false;
  }
  const int ret = FOptions->opt_default(opt, arg);
  if (ret == 0) return true;
  // An unknown name leaves the module's text alone; say which name it was.
  if (ret == AVERROR_OPTION_NOT_FOUND)
    ReportError(AV_LOG_ERROR, FormatMessage("Option not found: %s", opt.c_str()));
  else
    SetLastErrMsg(LastOptionError());
  return false;
}

bool TFFDecoder::DefaultOptions(const std::string& AOptions) {
  return ApplyOptionString(this, AOptions, [this](const std::string& opt, const std::string& arg) {
    return opt_default(opt, arg);
  });
}

// ---------------------------------------------------------------------------------------------
// Errors

void TFFDecoder::ReportError(int ALevel, const std::string& AText) {
  SetLastErrMsg(AText);
  LogMsg(this, AVLevelToLogLevel(ALevel), AText);
}

void TFFDecoder::SetLastErrMsg(const std::string& AValue) {
  std::lock_guard<std::mutex> guard(FTextLock);
  FLastErrMsg = AValue;
}

std::string TFFDecoder::LastErrMsg() const {
  std::lock_guard<std::mutex> guard(FTextLock);
  return FLastErrMsg;
}

}  // namespace tw
