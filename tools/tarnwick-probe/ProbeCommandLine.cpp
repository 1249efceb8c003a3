/*
 * Turns tarnwick-probe's arguments into a TProbeCommandLine. A fixed table of the program's own
 * options pairs each name with a setter that checks and stores its value. Option specs passed in
 * by the caller have their values stored unchecked in Extra, where ExtraValue looks them up later.
 * ParseProbeCommandLine walks argv once, sorting each argument into an option name, a value or a
 * file, and stops at the first error. ProbeUsageText builds the help text, with the caller's usage
 * lines inserted into the Output section.
 */
#include "ProbeCommandLine.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <limits>

namespace tw::probe {

namespace {

// Used only to check a name; the level is stored in the spelling the user gave.
constexpr const char* kLogLevels[] = {"quiet", "panic", "fatal", "error", "warning", "info", "verbose", "debug"};

bool ParseInteger(const std::string& AText, int64_t& AValue) {
  if (AText.empty()) return false;
  const char* first = AText.data();
  const char* last = first + AText.size();
  // The whole text must be the number: a leading "-" is accepted, while "+", blanks and trailing
  // characters are not.
  const auto [ptr, ec] = std::from_chars(first, last, AValue);
  return ec == std::errc() && ptr == last;
}

bool IsLogLevel(const std::string& AValue) {
  int64_t number = 0;
  // Any integer passes, negative ones included. Names match regardless of case, so "Warning" is
  // accepted.
  if (ParseInteger(AValue, number)) return true;
  std::string lower;
  for (char c : AValue) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const char* name : kLogLevels)
    if (lower == name) return true;
  return false;
}

using TSetter = std::function<bool(TProbeCommandLine&, const std::string&, std::string&)>;

struct TOption {
  const char* Name;
  bool TakesValue;
  TSetter Set;
};

// The setter ignores the value and sets the given bool member to true, so repeating the flag has
// no further effect.
TOption Flag(const char* AName, bool TProbeCommandLine::*AMember) {
  return {AName, false, [AMember](TProbeCommandLine& c, const std::string&, std::string&) {
            c.*AMember = true;
            return true;
          }};
}

TOption NonEmpty(const char* AName, const char* AWhat,
                 std::function<void(TProbeCommandLine&, const std::string&)> AStore) {
  return {AName, true, [AWhat, AStore](TProbeCommandLine& c, const std::string& v, std::string& e) {
            if (v.empty()) {
              e = std::string("expected ") + AWhat + ", got an empty text";
              return false;
            }
            AStore(c, v);
            return true;
          }};
}

// Built once on first use. The lookup in ParseProbeCommandLine does not stop at the first match,
// so a repeated name resolves to the last entry.
const std::vector<TOption>& Options() {
  static const std::vector<TOption> options = {
      Flag("--help", &TProbeCommandLine::ShowHelp),
      Flag("-h", &TProbeCommandLine::ShowHelp),
      Flag("--version", &TProbeCommandLine::ShowVersion),
      Flag("--json", &TProbeCommandLine::Json),
      NonEmpty("--lib-dir", "a folder",
               [](TProbeCommandLine& c, const std::string& v) {
                 c.LibDir = v;
                 c.LibDirGiven = true;
               }),
      NonEmpty("--format", "a format name", [](TProbeCommandLine& c, const std::string& v) { c.Format = v; }),
      {"--opt", true,
       [](TProbeCommandLine& c, const std::string& v, std::string& e) {
         const size_t eq = v.find('=');
         // Splits at the first '=': "a=b=c" gives name "a" and value "b=c". An empty name is
         // rejected, while an empty value such as "a=" is accepted.
         if (eq == std::string::npos || eq == 0) {
           e = "expected NAME=VALUE, got " + v;
           return false;
         }
         c.LibOptions.emplace_back(v.substr(0, eq), v.substr(eq + 1));
         return true;
       }},
      {"--read-timeout", true,
       [](TProbeCommandLine& c, const std::string& v, std::string& e) {
         int64_t ms = 0;
         // Accepts 0 to INT32_MAX, so the narrowing cast below cannot lose bits.
         if (!ParseInteger(v, ms) || ms < 0 || ms > std::numeric_limits<int32_t>::max()) {
           e = "expected 0 or more, got " + v;
           return false;
         }
         c.ReadTimeout = static_cast<int32_t>(ms);
         return true;
       }},
      {"--log-level", true,
       [](TProbeCommandLine& c, const std::string& v, std::string& e) {
         if (!IsLogLevel(v)) {
           e = "expected quiet, panic, fatal, error, warning, info, verbose or debug (or a number), got " + v;
           return false;
         }
         c.LogLevel = v;
         return true;
       }},
  };
  return options;
}

}  // namespace

// When the option was given more than once, the last value wins; the result is empty when it was
// never given.
std::optional<std::string> TProbeCommandLine::ExtraValue(const std::string& AName) const {
  std::optional<std::string> value;
  for (const auto& [name, v] : Extra)
    if (name == AName) value = v;
  return value;
}

bool ParseProbeCommandLine(int argc, const char* const* argv, const std::vector<TExtraOptionSpec>& AExtra,
                           TProbeCommandLine& ACmd, std::string& AError) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and anything not starting with '-' count as files, and after "--" every argument
    // does.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
      files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only long options take "=VALUE": "--format=mp4" gives name "--format" and value "mp4", while
    // "-h=1" stays one name and is rejected as unknown.
    if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const TOption* own = nullptr;
    for (const TOption& option : Options())
      if (name == option.Name) own = &option;
    const TExtraOptionSpec* extra = nullptr;
    for (const TExtraOptionSpec& modeOption : AExtra)
      if (name == modeOption.Name) extra = &modeOption;
    if (!own && !extra) {
      AError = "unknown option " + name;
      return false;
    }
    // When the value is not written inline, the next argument is taken even if it starts with '-',
    // so "--format --json" sets the format to "--json".
    const bool takesValue = own ? own->TakesValue : extra->TakesValue;
    std::string value;
    if (takesValue) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        AError = name + ": needs a value";
        return false;
      }
    } else if (inlineValue) {
      AError = name + ": takes no value";
      return false;
    }
    // A name found in both tables goes to Extra; mode values are stored unchecked and repeats are
    // kept.
    if (extra) {
      ACmd.Extra.emplace_back(name, value);
      continue;
    }
    std::string error;
    if (!own->Set(ACmd, value, error)) {
      AError = name + ": " + error;
      return false;
    }
  }
  // The error names only the first two files.
  if (files.size() > 1) {
    AError = "only one FILE can be probed, got " + files[0] + " and " + files[1];
    return false;
  }
  if (!files.empty()) ACmd.File = files[0];
  // FILE may be left out only with --help or --version.
  if (files.empty() && !ACmd.ShowHelp && !ACmd.ShowVersion) {
    AError = "missing FILE";
    return false;
  }
  return true;
}

// AExtraUsage is inserted as it stands after the --json lines, so it must bring its own line feeds
// and indentation.
std::string ProbeUsageText(const std::string& AExtraUsage) {
  return "Usage: tarnwick-probe [options] FILE\n"
         "       tarnwick-probe --version [--lib-dir DIR]\n"
         "\n"
         "Opens FILE, reads its stream information and prints it: the file, its format and size,\n"
         "its metadata, duration and bit rate, chapters, programs and one line per stream. Log\n"
         "lines go to standard error. Exit status: 0 when FILE was read, 1 when it cannot be\n"
         "opened or read (the reason is the last line on standard error), 2 for a bad command line.\n"
         "\n"
         "Output:\n"
         "  --json               the information records as JSON: the file, its programs and\n"
         "                       each stream\n" +
         AExtraUsage +
         "\n"
         "Input:\n"
         "  --format NAME        read FILE as the input format NAME instead of probing it\n"
         "  --opt NAME=VALUE     a media-library option for opening FILE (repeatable)\n"
         "  --read-timeout MS    give up a blocking open or read after MS milliseconds (0: never)\n"
         "\n"
         "Program:\n"
         "  --lib-dir DIR        load the media libraries from DIR first (default: LibAV beside\n"
         "                       the program), then through the system's search order\n"
         "  --log-level LEVEL    quiet, panic, fatal, error, warning, info, verbose or debug\n"
         "  --version            print the program's version and the loaded media libraries\n"
         "  --help               this text\n";
}

}  // namespace tw::probe
