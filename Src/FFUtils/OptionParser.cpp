/*
 * Turns a command line into the parse context of TFFOptions. Each word starting with "-" is
 * matched first against the application's definition table, then handed to opt_default as a
 * library option, then tried as "-noNAME" for a boolean entry. Table options are copied into the
 * file or global group, whose arrays grow through GrowArray with the utility library's allocator.
 * Library options collect in the TFFOptions dictionaries and move into the file group when the
 * parse ends. init_parse_context must run between parses, since parse_options refuses a file group
 * that already holds dictionaries.
 */
#include "FFUtils/OptionParser.h"

#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"
#include "FFUtils/Options.h"

namespace tw {

void* GrowArray(void* AArray, size_t AElemSize, int32_t& ACount, int32_t AWanted) {
  if (AElemSize == 0) throw std::invalid_argument("GrowArray: element size 0.");
  if (ACount < 0) throw std::invalid_argument("GrowArray: negative count.");
  // Tested before the early return, so an oversized request throws even when nothing would grow.
  // Example: with 24-byte elements, INT32_MAX / 24 = 89478485, so 89478484 is the largest AWanted
  // allowed. A negative AWanted skips this test and returns at the next line, since ACount is not
  // negative here.
  if (AWanted >= 0 && static_cast<size_t>(AWanted) >= static_cast<size_t>(INT32_MAX) / AElemSize)
    throw std::length_error("Array too big.");
  if (ACount >= AWanted) return AArray;

  // AWanted * AElemSize < 2^31 - 1 from the test above.
  const size_t oldBytes = static_cast<size_t>(ACount) * AElemSize;
  const size_t newBytes = static_cast<size_t>(AWanted) * AElemSize;
  // An unbound allocator counts as a failed allocation; like realloc, av_realloc leaves AArray in
  // place on failure, so the caller's array and count stay usable after the throw.
  void* grown = ff::av_realloc ? ff::av_realloc(AArray, newBytes) : nullptr;
  if (!grown) throw std::runtime_error("Could not alloc buffer.");
  // Only the bytes past the old elements are zeroed. Example: ACount 2 to AWanted 3 with 24-byte
  // elements clears bytes 48 to 71.
  std::memset(static_cast<char*>(grown) + oldBytes, 0, newBytes - oldBytes);
  ACount = AWanted;
  return grown;
}

namespace {

// parse_options checks these before anything else, so AddOption can call av_strdup, av_realloc and
// av_free without testing them.
bool ParserEntriesBound() {
  return ff::av_log && ff::av_realloc && ff::av_strdup && ff::av_free && ff::av_freep && ff::av_dict_free &&
         ff::sws_freeContext;
}

// Frees each key and value copy, then the array, the four dictionaries and the scaler object. Each
// entry is tested on its own because this also runs from the destructor, when the libraries may be
// only partly bound.
void FreeGroup(TOptionGroup& AGroup) {
  if (AGroup.opts && ff::av_free) {
    for (int32_t i = 0; i < AGroup.nb_opts; ++i) {
      ff::av_free(AGroup.opts[i].key);
      ff::av_free(AGroup.opts[i].val);
    }
    ff::av_freep(&AGroup.opts);
  }
  if (ff::av_dict_free) {
    ff::av_dict_free(&AGroup.codec_opts);
    ff::av_dict_free(&AGroup.format_opts);
    ff::av_dict_free(&AGroup.resample_opts);
    ff::av_dict_free(&AGroup.swr_opts);
  }
  if (AGroup.sws_opts && ff::sws_freeContext) ff::sws_freeContext(AGroup.sws_opts);
  // Whatever could not be freed (libraries gone) is let go rather than freed twice later.
  AGroup = {};
}

// The entry of ADefs whose name equals AName up to the first ":" of AName, or null.
const TOptionDef* FindOption(const TOptionDef* ADefs, const char* AName) {
  if (!ADefs) return nullptr;
  // Example: "b:v" matches the entry "b"; "b" does not match an entry "bv", since the lengths must
  // agree as well.
  const size_t len = std::strcspn(AName, ":");
  for (const TOptionDef* d = ADefs; d->name; ++d)
    if (std::strlen(d->name) == len && std::strncmp(d->name, AName, len) == 0) return d;
  return nullptr;
}

char* DuplicateText(const char* AText) {
  char* copy = ff::av_strdup(AText);
  if (!copy) throw std::runtime_error("Could not alloc buffer.");
  return copy;
}

// Appends {ADef, AKey, AVal} to the group the option belongs to.
void AddOption(TOptionParseContext& AContext, const TOptionDef* ADef, const char* AKey, const char* AVal) {
  // Any one of the file-or-stream bits sends the option to file_opts.
  TOptionGroup& g = (ADef->flags & kOptionFileOrStreamBits) ? AContext.file_opts : AContext.global_opts;
  // Copy the texts first, so a failure leaves the group as it was.
  char* key = DuplicateText(AKey);
  char* val = nullptr;
  try {
    val = DuplicateText(AVal);
    // GrowArray writes its count argument; a local copy is handed in and written back only after
    // it returned, so a throw leaves nb_opts as it was.
    int32_t count = g.nb_opts;
    g.opts = GrowArray(g.opts, count, g.nb_opts + 1);
    g.nb_opts = count;
  } catch (...) {
    ff::av_free(key);
    ff::av_free(val);
    throw;
  }
  // The new slot is the last one, zero-filled by GrowArray; key and val now belong to the group
  // and are freed by FreeGroup.
  g.opts[g.nb_opts - 1] = TOption{ADef, key, val};
}

// Null argv entries and null help texts read as empty strings.
const char* OrEmpty(const char* AText) { return AText ? AText : ""; }

}  // namespace

void TFFOptions::init_parse_context() {
  // Frees what a previous parse left before Foctx is zeroed, so those pointers are not lost;
  // init_opts then rebuilds the scaler object that uninit_opts freed.
  uninit_parse_context();
  Foctx = {};
  init_opts();
}

void TFFOptions::uninit_parse_context() {
  FreeGroup(Foctx.file_opts);
  FreeGroup(Foctx.global_opts);
  uninit_opts();
}

int TFFOptions::parse_options(void*, int argc, const char* const* argv, const TOptionDef* AOptions, std::string&,
                              bool AReturnOnInvalidOption) {
  if (!ParserEntriesBound()) {
    SetLastOptionError("libav not loaded.");
    return AVERROR(ENOSYS);
  }
  // The options found here end in the file group; a second parse into the same context would
  // have to drop or merge the first one's.
  const TOptionGroup& file = Foctx.file_opts;
  // These fields are filled by the hand-over at the end of each parse; opts and nb_opts are not
  // looked at.
  if (file.codec_opts || file.format_opts || file.resample_opts || file.sws_opts || file.swr_opts)
    throw std::logic_error("parse_options: the parse context already holds options; call init_parse_context first.");
  // A null argv reads as an empty command line.
  if (!argv) argc = 0;

  ff::av_log(nullptr, AV_LOG_DEBUG, "Parsing the options.\n");
  for (int i = 0; i < argc;) {
    const char* word = OrEmpty(argv[i]);
    const char* next = i + 1 < argc ? OrEmpty(argv[i + 1]) : nullptr;
    ff::av_log(nullptr, AV_LOG_DEBUG, "Reading option \"%s\" ... ", word);

    // A word not starting with "-", and a lone "-", is no option: with AReturnOnInvalidOption the
    // parse stops with EINVAL, otherwise the word is logged and skipped.
    if (word[0] != '-' || word[1] == '\0') {
      if (AReturnOnInvalidOption) {
        if (word[0] != '\0') {
          SetLastOptionError(std::string("Failed to parse options on ") + word);
          ff::av_log(nullptr, AV_LOG_ERROR, "Failed to parse options on %s\n", word);
        } else {
          SetLastOptionError("Failed to parse options");
          ff::av_log(nullptr, AV_LOG_ERROR, "Failed to parse options\n");
        }
        return AVERROR(EINVAL);
      }
      if (word[0] != '\0')
        ff::av_log(nullptr, AV_LOG_ERROR, "Invalid option %s found while parsing options, ignore\n", word);
      else
        ff::av_log(nullptr, AV_LOG_ERROR, "Invalid option found while parsing options, ignore\n");
      ++i;
      continue;
    }

    const char* opt = word + 1;
    // Table entries win over library options of the same name. Example: an entry "ss" with
    // kOptionHasArgument turns "-ss 5" into {ss, "5"} and moves i by 2; an entry without the flag
    // gets "1" and moves i by 1.
    if (const TOptionDef* def = FindOption(AOptions, opt)) {
      const char* arg = "1";
      if (def->flags & kOptionHasArgument) {
        if (!next) {
          ff::av_log(nullptr, AV_LOG_ERROR, "Missing argument for option \"%s\".\n", opt);
          // Options added before this point stay in their groups.
          return AVERROR(EINVAL);
        }
        arg = next;
      }
      AddOption(Foctx, def, opt, arg);
      ff::av_log(nullptr, AV_LOG_DEBUG, "matched as option \"%s\" (%s) with argument \"%s\".\n", def->name,
                 OrEmpty(def->help), arg);
      i += (def->flags & kOptionHasArgument) ? 2 : 1;
      continue;
    }

    // A library option always takes the next word as its value, so a last word with nothing after
    // it skips this step and goes on to the negation test.
    if (next) {
      const int ret = opt_default(opt, next);
      if (ret >= 0) {
        ff::av_log(nullptr, AV_LOG_DEBUG, "matched as AVOption \"%s\" with argument \"%s\".\n", opt, next);
        i += 2;
        continue;
      }
      // AVERROR_OPTION_NOT_FOUND lets the word fall through to the "no" test; any other failure
      // ends the parse with that error.
      if (ret != AVERROR_OPTION_NOT_FOUND) {
        ff::av_log(nullptr, AV_LOG_ERROR, "Error parsing option \"%s\" with argument \"%s\".\n", opt, next);
        return ret;
      }
    }

    // Example: "-nostats" looks up "stats"; when that entry has kOptionBoolean, {def, "nostats",
    // "0"} is added, the key keeping the "no" as written.
    if (std::strncmp(opt, "no", 2) == 0) {
      const TOptionDef* def = FindOption(AOptions, opt + 2);
      if (def && (def->flags & kOptionBoolean)) {
        AddOption(Foctx, def, opt, "0");
        ff::av_log(nullptr, AV_LOG_DEBUG, "matched as option \"%s\" (%s) with argument 0.\n", def->name,
                   OrEmpty(def->help));
        ++i;
        continue;
      }
    }

    ff::av_log(nullptr, AV_LOG_ERROR, "Unrecognized option \"%s\".\n", opt);
    if (AReturnOnInvalidOption) return AVERROR_OPTION_NOT_FOUND;
    // Only the unknown word is skipped, so a value that followed it is read as the next word.
    ++i;
  }

  // Hand the collected library options to the file group and start afresh.
  TOptionGroup& g = Foctx.file_opts;
  // The dictionaries and scaler object change owner here; the fields are nulled before init_opts,
  // which would otherwise free what the file group now holds.
  g.sws_opts = Fsws_opts;
  g.swr_opts = Fswr_opts;
  g.codec_opts = Fcodec_opts;
  g.format_opts = Fformat_opts;
  g.resample_opts = Fresample_opts;
  Fsws_opts = nullptr;
  Fswr_opts = Fcodec_opts = Fformat_opts = Fresample_opts = nullptr;
  // Gives later opt_default calls a fresh scaler object to write into.
  init_opts();
  ff::av_log(nullptr, AV_LOG_DEBUG, "Finished parsing the options.\n");
  return 0;
}

}  // namespace tw
