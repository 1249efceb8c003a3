/*
 * Routes name/value options to the media libraries and splits option strings into arguments.
 * opt_default looks a name up in the codec, format, scaler and resampler classes in that order and
 * stores the value in the matching TFFOptions dictionary or in the scaler object; a name both
 * codec and format know goes to both. The dictionaries live until uninit_opts frees them or
 * parse_options moves them into the parse context. TokenizeArguments runs twice, counting then
 * filling, and SplitArguments and ApplyOptionString size their buffers from the first pass. The
 * last error text is one mutex-guarded string shared by every caller.
 */
#include "FFUtils/Options.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"

namespace tw {

namespace {

// Longer names are cut to this many characters before the codec lookups.
constexpr size_t kMaxOptionNameLength = 127;

struct TOptionModule {
  std::mutex Lock;
  std::string LastError;
};

TOptionModule& Module() {
  // A function-local static, built on first use; C++11 makes that construction thread-safe, so no
  // setup call is needed.
  static TOptionModule m;
  return m;
}

// Everything opt_default reaches in the libraries.
bool OptionEntriesBound() {
  // opt_default checks all of these up front, so none of its calls below tests its entry again.
  return ff::avcodec_get_class && ff::avformat_get_class && ff::sws_get_class && ff::swr_get_class &&
         ff::av_opt_find && ff::av_opt_set && ff::av_opt_set_int && ff::av_dict_set && ff::av_log &&
         ff::swr_alloc && ff::swr_free && ff::sws_alloc_context;
}

// A "flags" value that starts with + or - adds to or removes from what is already set, so it is
// appended to the stored text; any other value replaces it.
int DictFlagsFor(const AVOption* AOption, const char* AArg) {
  // Example: "flags" = "+global_header" on an AV_OPT_TYPE_FLAGS option is appended to the stored
  // "flags" text; "flags" = "global_header" replaces it.
  return AOption->type == AV_OPT_TYPE_FLAGS && (AArg[0] == '+' || AArg[0] == '-') ? AV_DICT_APPEND : 0;
}

// Records the text and logs it, then hands AError back so a caller can fail in one statement.
int ReportSetError(const char* AOpt, int AError) {
  SetLastOptionError(FormatMessage("Error setting option \"%s\"", AOpt));
  ff::av_log(nullptr, AV_LOG_ERROR, "Error setting option \"%s\"\n", AOpt);
  return AError;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::string LastOptionError() {
  std::lock_guard<std::mutex> guard(Module().Lock);
  return Module().LastError;
}

void SetLastOptionError(const std::string& AText) {
  std::lock_guard<std::mutex> guard(Module().Lock);
  Module().LastError = AText;
}

TFFOptions::TFFOptions() = default;

// The parse context holds dictionaries and arrays of its own; they go with the options.
TFFOptions::~TFFOptions() { uninit_parse_context(); }

void TFFOptions::ReplaceDict(AVDictionary*& AField, AVDictionary* AValue) {
  // Storing the same pointer again would otherwise free the dictionary and keep the freed pointer.
  if (AField == AValue) return;
  if (AField && ff::av_dict_free) ff::av_dict_free(&AField);
  AField = AValue;
}

void TFFOptions::Setsws_opts(SwsContext* AValue) {
  if (Fsws_opts == AValue) return;
  if (Fsws_opts && ff::sws_freeContext) ff::sws_freeContext(Fsws_opts);
  Fsws_opts = AValue;
}

// Makes the scaler option object on demand and keeps it; false when the entries are unbound or the
// allocation fails. The current Fsws_flags is written at creation, so a later Setsws_flags affects
// only objects made afterwards.
bool TFFOptions::EnsureScalerOptions() {
  if (Fsws_opts) return true;
  if (!ff::sws_alloc_context || !ff::av_opt_set_int) return false;
  Fsws_opts = ff::sws_alloc_context();
  if (!Fsws_opts) return false;
  // A 16x16 4:2:0 to 4:2:0 scaler: never used to scale, it only carries the settings.
  ff::av_opt_set_int(Fsws_opts, "sws_flags", Fsws_flags, 0);
  ff::av_opt_set_int(Fsws_opts, "srcw", 16, 0);
  ff::av_opt_set_int(Fsws_opts, "srch", 16, 0);
  ff::av_opt_set_int(Fsws_opts, "dstw", 16, 0);
  ff::av_opt_set_int(Fsws_opts, "dsth", 16, 0);
  ff::av_opt_set_int(Fsws_opts, "src_format", AV_PIX_FMT_YUV420P, 0);
  ff::av_opt_set_int(Fsws_opts, "dst_format", AV_PIX_FMT_YUV420P, 0);
  return true;
}

void TFFOptions::init_opts() {
  uninit_opts();
  EnsureScalerOptions();
}

void TFFOptions::uninit_opts() {
  // Each field is nulled even when its freeing entry is unbound, so the pointer is let go rather
  // than freed twice later.
  if (Fsws_opts && ff::sws_freeContext) ff::sws_freeContext(Fsws_opts);
  Fsws_opts = nullptr;
  for (AVDictionary** dict : {&Fswr_opts, &Fformat_opts, &Fcodec_opts, &Fresample_opts}) {
    if (*dict && ff::av_dict_free) ff::av_dict_free(dict);
    *dict = nullptr;
  }
}

int TFFOptions::opt_default(const std::string& opt, const std::string& arg) {
  return opt_default(opt.c_str(), arg.c_str());
}

int TFFOptions::opt_default(const char* opt, const char* arg) {
  if (!opt) opt = "";
  if (!arg) arg = "";
  if (!OptionEntriesBound()) {
    SetLastOptionError("libav not loaded.");
    return AVERROR(ENOSYS);
  }

  // Done before any lookup: "debug" and "fdebug" raise the program's log level whether or not a
  // library then takes the option.
  if (std::strcmp(opt, "debug") == 0 || std::strcmp(opt, "fdebug") == 0) DefaultLogger()->SetLogLevel(llDebug);

  // The name without a stream specifier.
  std::string name(opt, std::strcspn(opt, ":"));
  if (name.size() > kMaxOptionNameLength) name.resize(kMaxOptionNameLength);

  const AVClass* cc = ff::avcodec_get_class();
  const AVClass* fc = ff::avformat_get_class();
  constexpr int kSearchAll = AV_OPT_SEARCH_CHILDREN | AV_OPT_SEARCH_FAKE_OBJ;
  bool consumed = false;

  // Searching children with a fake object also finds the options of the individual codecs, not
  // only those of the generic codec class.
  const AVOption* o = ff::av_opt_find(&cc, name.c_str(), nullptr, 0, kSearchAll);
  // "vb", "ab", "sb": a codec option for one stream type.
  if (!o && (opt[0] == 'a' || opt[0] == 's' || opt[0] == 'v') && name.size() > 1)
    o = ff::av_opt_find(&cc, name.c_str() + 1, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ);
  // The key is the whole opt, so "vb" found as "b" is stored under "vb", and a stream specifier
  // stays on the key.
  if (o) {
    ff::av_dict_set(&Fcodec_opts, opt, arg, DictFlagsFor(o, arg));
    consumed = true;
  }

  // Runs even after a codec hit, so a name both layers know lands in both dictionaries.
  o = ff::av_opt_find(&fc, opt, nullptr, 0, kSearchAll);
  if (o) {
    ff::av_dict_set(&Fformat_opts, opt, arg, DictFlagsFor(o, arg));
    if (consumed) ff::av_log(nullptr, AV_LOG_VERBOSE, "Routing %s to codec and muxer layer\n", opt);
    consumed = true;
  }

  // Scaler and resampler are tried only when neither codec nor format took the name.
  if (!consumed) {
    const AVClass* sc = ff::sws_get_class();
    if (ff::av_opt_find(&sc, opt, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ)) {
      if (!EnsureScalerOptions()) return ReportSetError(opt, AVERROR(ENOMEM));
      // Scaler values are set on the object itself, so a bad value is reported by this call.
      const int ret = ff::av_opt_set(Fsws_opts, opt, arg, 0);
      if (ret < 0) return ReportSetError(opt, ret);
      consumed = true;
    }
  }

  if (!consumed) {
    const AVClass* rc = ff::swr_get_class();
    if ((o = ff::av_opt_find(&rc, opt, nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ))) {
      // Try the value on a resampler of its own before keeping it.
      SwrContext* swr = ff::swr_alloc();
      if (!swr) return ReportSetError(opt, AVERROR(ENOMEM));
      const int ret = ff::av_opt_set(swr, opt, arg, 0);
      ff::swr_free(&swr);
      if (ret < 0) return ReportSetError(opt, ret);
      ff::av_dict_set(&Fswr_opts, opt, arg, DictFlagsFor(o, arg));
      consumed = true;
    }
  }

  return consumed ? 0 : AVERROR_OPTION_NOT_FOUND;
}

TTokenizeCount TokenizeArguments(std::string_view AText, const char** AArgv, char* ABuffer) {
  // Both passes run the same code and put only writes when filling, so the counting pass yields
  // exactly the pointers and bytes the filling pass writes.
  const bool fill = AArgv && ABuffer;
  // A C string ends at its first zero byte.
  const size_t len = std::min(AText.size(), AText.find('\0'));
  TTokenizeCount n;
  auto put = [&](char c) {
    if (fill) ABuffer[n.NumChars] = c;
    ++n.NumChars;
  };
  auto putBackslashes = [&](size_t ACount) {
    for (; ACount > 0; --ACount) put('\\');
  };

  size_t i = 0;
  for (;;) {
    while (i < len && IsBlank(AText[i])) ++i;
    if (i >= len) break;
    if (fill) AArgv[n.NumArgs] = ABuffer + n.NumChars;
    ++n.NumArgs;

    bool inQuote = false;
    for (;;) {
      // Example: three backslashes and a quote give one backslash and a literal quote; two
      // backslashes and a quote give one backslash and toggle quote mode.
      size_t slashes = 0;
      while (i < len && AText[i] == '\\') {
        ++i;
        ++slashes;
      }
      if (i < len && AText[i] == '"') {
        bool literal = true;
        if (slashes % 2 == 0) {
          if (inQuote && i + 1 < len && AText[i + 1] == '"')
            ++i;  // "" inside quotes: one literal quote
          else
            literal = false;
          inQuote = !inQuote;
        }
        putBackslashes(slashes / 2);
        if (literal) put('"');
        ++i;
        continue;
      }
      putBackslashes(slashes);
      // Backslashes not followed by a quote are copied whole; a blank ends the argument only
      // outside quotes, and the end of the text ends it even inside an unclosed quote.
      if (i >= len || (!inQuote && IsBlank(AText[i]))) break;
      put(AText[i]);
      ++i;
    }
    put('\0');
  }

  // The closing entry: an empty string.
  if (fill) AArgv[n.NumArgs] = ABuffer + n.NumChars;
  // Example: "-a b" counts 3 entries ("-a", "b", "") and 6 characters (3 + 2 + 1).
  ++n.NumArgs;
  put('\0');
  return n;
}

std::vector<std::string> SplitArguments(std::string_view AText) {
  // The first pass sizes the buffers; the second fills them, and the closing empty entry is
  // dropped from the result.
  const TTokenizeCount count = TokenizeArguments(AText, nullptr, nullptr);
  std::vector<const char*> argv(static_cast<size_t>(count.NumArgs));
  std::vector<char> chars(static_cast<size_t>(count.NumChars));
  TokenizeArguments(AText, argv.data(), chars.data());
  return std::vector<std::string>(argv.begin(), argv.end() - 1);
}

bool ApplyOptionString(TObject* ASender, const std::string& AOptions, const TOptDefaultCall& AOptDefault) {
  if (AOptions.empty()) return true;
  LogMsg(ASender, llInfo, "ParseOptions: " + AOptions);

  // One block: the pointer array, then the characters it points into.
  const TTokenizeCount count = TokenizeArguments(AOptions, nullptr, nullptr);
  const size_t entries = static_cast<size_t>(count.NumArgs);
  // Example: "-b 5" gives 3 entries and 6 characters, so 3 * 8 + 6 = 30 bytes with 8-byte
  // pointers.
  std::vector<char> block(entries * sizeof(const char*) + static_cast<size_t>(count.NumChars));
  const char** argv = reinterpret_cast<const char**>(block.data());
  TokenizeArguments(AOptions, argv, block.data() + entries * sizeof(const char*));

  const size_t argc = entries - 1;  // without the closing empty entry
  bool ok = true;
  for (size_t i = 0; i < argc;) {
    const char* arg = argv[i];
    // An option always takes the next word as its value, even one starting with "-": "-an -b 5"
    // hands ("an", "-b") over and then skips "5" as invalid.
    if (arg[0] == '-' && arg[1] != '\0') {
      const char* value = i + 1 < argc ? argv[i + 1] : "";
      if (!AOptDefault(arg + 1, value)) ok = false;
      i += 2;
      continue;
    }
    // Logged through the format library when its logger is bound, else through the program's log
    // with ASender.
    if (ff::av_log)
      ff::av_log(nullptr, AV_LOG_ERROR, "Invalid option found while parsing options, ignore\n");
    else
      LogMsg(ASender, llError, "Invalid option found while parsing options, ignore");
    ++i;
  }
  return ok;
}

}  // namespace tw
