// Option settings for the media libraries: name/value pairs sorted into the codec, format,
// scaler and resampler settings they belong to, kept until a file or stream is opened.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "FFBase/Component.h"
#include "FFUtils/OptionParser.h"

struct AVDictionary;
struct SwsContext;

namespace tw {

class TFFOptions : public TObject {
 public:
  TFFOptions();
  ~TFFOptions() override;

  // Scaler flags used when the scaler option object is made (4: bicubic).
  uint32_t sws_flags() const { return Fsws_flags; }
  void Setsws_flags(uint32_t AValue) { Fsws_flags = AValue; }
  // The setters take ownership of the new object and free the one held before.
  SwsContext* sws_opts() const { return Fsws_opts; }
  void Setsws_opts(SwsContext* AValue);
  AVDictionary* swr_opts() const { return Fswr_opts; }
  void Setswr_opts(AVDictionary* AValue) { ReplaceDict(Fswr_opts, AValue); }
  AVDictionary* format_opts() const { return Fformat_opts; }
  void Setformat_opts(AVDictionary* AValue) { ReplaceDict(Fformat_opts, AValue); }
  // Keys may carry a stream specifier after ":".
  AVDictionary* codec_opts() const { return Fcodec_opts; }
  void Setcodec_opts(AVDictionary* AValue) { ReplaceDict(Fcodec_opts, AValue); }
  AVDictionary* resample_opts() const { return Fresample_opts; }
  void Setresample_opts(AVDictionary* AValue) { ReplaceDict(Fresample_opts, AValue); }

  // Frees everything, then makes an empty scaler option object. Needs the libraries.
  void init_opts();
  // Frees the scaler object and the dictionaries (as far as the libraries are bound).
  void uninit_opts();

  // Sets one option: 0 when one of the libraries took it, else a negative media-library error
  // code (AVERROR_OPTION_NOT_FOUND when no library knows the name). Failures set the module's
  // last option error text.
  int opt_default(const char* opt, const char* arg);
  int opt_default(const std::string& opt, const std::string& arg);

  // Empties the parse context (and the options), then makes a fresh scaler option object.
  void init_parse_context();
  // Frees everything the parse context holds, then the options (uninit_opts).
  void uninit_parse_context();
  // Parses a command line (argc arguments in argv, without a program name) against the
  // definition table AOptions. Options of the table go into the parse context's global or file
  // group; other "-name value" pairs go through opt_default. At the end the option dictionaries
  // and the scaler object move into the file group and the options start afresh. Returns 0, or
  // a negative error code: AVERROR(EINVAL) for a missing argument or, with
  // AReturnOnInvalidOption, a word that is no option; AVERROR_OPTION_NOT_FOUND for an unknown
  // option with AReturnOnInvalidOption; the error of a value opt_default rejected. optctx and
  // inout are not used. Throws std::logic_error when the file group already holds option
  // dictionaries (call init_parse_context between parses), and GrowArray's errors when memory
  // runs out.
  int parse_options(void* optctx, int argc, const char* const* argv, const TOptionDef* AOptions,
                    std::string& inout, bool AReturnOnInvalidOption);
  // The result of parse_options.
  const TOptionParseContext* OptionParseContext() const { return &Foctx; }

 private:
  static void ReplaceDict(AVDictionary*& AField, AVDictionary* AValue);
  bool EnsureScalerOptions();

  uint32_t Fsws_flags = 4;
  SwsContext* Fsws_opts = nullptr;
  AVDictionary* Fswr_opts = nullptr;
  AVDictionary* Fformat_opts = nullptr;
  AVDictionary* Fcodec_opts = nullptr;
  AVDictionary* Fresample_opts = nullptr;
  TOptionParseContext Foctx = {};
};

// The text of the last option failure; empty until one happened, never cleared.
std::string LastOptionError();
// Sets it (for the option routines).
void SetLastOptionError(const std::string& AText);

// Splits a command line into arguments by the usual rules: blanks and tabs separate arguments
// outside double quotes; 2n backslashes before a quote give n backslashes and the quote switches
// quote mode (inside quote mode "" gives one literal quote); 2n+1 backslashes before a quote give
// n backslashes and a literal quote; other backslashes are literal.
//
// The same pass counts and fills. With AArgv and ABuffer null it only counts. Otherwise AArgv
// (NumArgs entries) receives pointers into ABuffer (NumChars bytes), each argument terminated by
// a zero byte; the last entry points to an empty string and is included in NumArgs, and every
// byte written, terminators included, is included in NumChars.
struct TTokenizeCount {
  int NumArgs = 0;
  int NumChars = 0;
};
TTokenizeCount TokenizeArguments(std::string_view AText, const char** AArgv, char* ABuffer);

// The arguments of AText as strings (without the closing empty entry).
std::vector<std::string> SplitArguments(std::string_view AText);

// Applies an option string of the form "-name value -name value ...", as the components'
// DefaultOptions do: logs "ParseOptions: " and the string at info level with ASender, splits it
// with TokenizeArguments and hands each option name (without "-") and the argument after it (""
// when there is none) to AOptDefault. A word that is not an option name is logged and skipped.
// A failing option does not stop the walk; the answer is true only if every call succeeded (an
// empty string answers true).
using TOptDefaultCall = std::function<bool(const std::string& opt, const std::string& arg)>;
bool ApplyOptionString(TObject* ASender, const std::string& AOptions, const TOptDefaultCall& AOptDefault);

}  // namespace tw
