#include "FFPlay/FilterDescription.h"

#include <cstring>

namespace tw {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct TFilterEntry {
  size_t Begin = 0;  // first character of its first input label or of its name
  size_t End = 0;    // past its last output label
  std::vector<std::string> InLabels;
  std::vector<std::string> OutLabels;
  std::string Name;  // without "@id"
  std::string Args;
  bool HasArgs = false;
};

struct TChain {
  size_t Begin = 0;
  size_t End = 0;  // at the ";" that ends it, or the end of the text
  std::vector<TFilterEntry> Filters;
};

// A reader of the filter-graph syntax, with the unescaping rules of libavfilter's tokens.
class TReader {
 public:
  explicit TReader(const std::string& AText) : FText(AText) {}

  size_t Pos() const { return FPos; }
  bool AtEnd() const { return FPos >= FText.size(); }
  char Peek() const { return AtEnd() ? '\0' : FText[FPos]; }
  void Skip() { ++FPos; }
  void SkipBlanks() {
    while (!AtEnd() && IsBlank(FText[FPos])) ++FPos;
  }

  // "[label]" sequences, blanks around them skipped.
  bool Labels(std::vector<std::string>& ALabels) {
    for (;;) {
      SkipBlanks();
      if (Peek() != '[') return true;
      const size_t close = FText.find(']', FPos + 1);
      if (close == std::string::npos) return false;
      ALabels.push_back(FText.substr(FPos + 1, close - FPos - 1));
      FPos = close + 1;
    }
  }

  // A token up to one of ATerms outside quotes: blanks before it skipped, '...' quotes and
  // backslash escapes taken away, trailing blanks outside quotes trimmed.
  std::string Token(const char* ATerms) {
    SkipBlanks();
    std::string out;
    size_t keep = 0;  // length up to the last character that must not be trimmed
    while (!AtEnd() && !std::strchr(ATerms, FText[FPos])) {
      const char c = FText[FPos++];
      if (c == '\\') {
        if (AtEnd()) break;
        out += FText[FPos++];
        keep = out.size();
      } else if (c == '\'') {
        while (!AtEnd() && FText[FPos] != '\'') out += FText[FPos++];
        if (!AtEnd()) ++FPos;
        keep = out.size();
      } else {
        out += c;
        if (!IsBlank(c)) keep = out.size();
      }
    }
    out.resize(keep);
    return out;
  }

 private:
  const std::string& FText;
  size_t FPos = 0;
};

bool ParseFilter(TReader& AReader, TFilterEntry& AEntry) {
  AReader.SkipBlanks();
  AEntry.Begin = AReader.Pos();
  if (!AReader.Labels(AEntry.InLabels)) return false;
  std::string name = AReader.Token("=,;[");
  if (name.empty()) return false;
  AEntry.Name = name.substr(0, name.find('@'));
  if (AReader.Peek() == '=') {
    AReader.Skip();
    AEntry.Args = AReader.Token("[],;");
    AEntry.HasArgs = true;
  }
  if (!AReader.Labels(AEntry.OutLabels)) return false;
  AEntry.End = AReader.Pos();
  AReader.SkipBlanks();
  return true;
}

bool ParseGraph(const std::string& AText, size_t AStart, std::vector<TChain>& AChains) {
  TReader reader(AText);
  while (reader.Pos() < AStart) reader.Skip();
  for (;;) {
    TChain chain;
    reader.SkipBlanks();
    chain.Begin = reader.Pos();
    for (;;) {
      TFilterEntry entry;
      if (!ParseFilter(reader, entry)) return false;
      chain.Filters.push_back(std::move(entry));
      if (reader.Peek() != ',') break;
      reader.Skip();
    }
    chain.End = reader.Pos();
    AChains.push_back(std::move(chain));
    if (reader.AtEnd()) return true;
    if (reader.Peek() != ';') return false;
    reader.Skip();
    reader.SkipBlanks();
    if (reader.AtEnd()) return true;
  }
}

std::string LabelText(const std::vector<std::string>& ALabels) {
  std::string text;
  for (const auto& label : ALabels) text += "[" + label + "]";
  return text;
}

}  // namespace

bool SplitNativeFilters(const std::string& ADescription, const std::function<bool(const std::string&)>& AIsNative,
                        TSplitDescription& AResult, std::string& AError) {
  AResult = TSplitDescription{};
  AResult.Graph = ADescription;
  AError.clear();

  // The scaler flags may open the description: "sws_flags=...;".
  size_t start = 0;
  {
    size_t i = 0;
    while (i < ADescription.size() && IsBlank(ADescription[i])) ++i;
    if (ADescription.compare(i, 10, "sws_flags=") == 0) {
      const size_t semicolon = ADescription.find(';', i);
      if (semicolon == std::string::npos) return true;
      start = semicolon + 1;
    }
  }
  std::vector<TChain> chains;
  if (!ParseGraph(ADescription, start, chains)) return true;  // libavfilter says what is wrong

  // Where the native entries stand: they must be the tail of one chain.
  int nativeChain = -1;
  size_t firstNative = 0;
  for (size_t c = 0; c < chains.size(); ++c) {
    const auto& filters = chains[c].Filters;
    for (size_t f = 0; f < filters.size(); ++f) {
      if (!AIsNative(filters[f].Name)) continue;
      if (nativeChain < 0) {
        nativeChain = static_cast<int>(c);
        firstNative = f;
      } else if (nativeChain != static_cast<int>(c)) {
        AError = filters[f].Name + " must stand at the end of the chain that ends the graph";
        return false;
      }
    }
  }
  if (nativeChain < 0) return true;

  const TChain& chain = chains[static_cast<size_t>(nativeChain)];
  const auto& filters = chain.Filters;
  for (size_t f = firstNative; f < filters.size(); ++f) {
    const TFilterEntry& entry = filters[f];
    if (!AIsNative(entry.Name)) {
      AError = filters[firstNative].Name + " must stand at the end of its chain";
      return false;
    }
    if ((!entry.InLabels.empty() && f != 0) || (!entry.OutLabels.empty() && f + 1 != filters.size())) {
      AError = entry.Name + " cannot take link labels of its own";
      return false;
    }
  }
  const TFilterEntry& last = filters.back();
  // An unlabelled end is the graph's output when it ends the last chain (libavfilter links the
  // output left open there to "out").
  const bool feedsOutput = last.OutLabels.empty() ? static_cast<size_t>(nativeChain) + 1 == chains.size()
                                                  : last.OutLabels.size() == 1 && last.OutLabels[0] == "out";
  if (!feedsOutput) {
    AError = filters[firstNative].Name + " must stand at the end of the chain that ends the graph";
    return false;
  }

  for (size_t f = firstNative; f < filters.size(); ++f)
    AResult.Natives.push_back(TNativeEntry{filters[f].Name, filters[f].Args, filters[f].HasArgs});

  // The graph without them: the chain keeps its other filters, and the last of those takes the
  // output label. A chain of native filters only becomes a null filter between its labels, or
  // nothing at all when it was the whole, unlabelled description.
  std::string replacement;
  size_t cutBegin;
  if (firstNative > 0) {
    cutBegin = filters[firstNative - 1].End;
    replacement = LabelText(last.OutLabels);
  } else {
    cutBegin = chain.Begin;
    const std::string in = LabelText(filters.front().InLabels);
    const std::string out = LabelText(last.OutLabels);
    if (!in.empty() || !out.empty() || chains.size() > 1) replacement = in + "null" + out;
  }
  std::string graph = ADescription.substr(0, cutBegin) + replacement + ADescription.substr(chain.End);
  // Nothing but blanks (and scaler flags with nothing to scale) is no graph at all.
  size_t i = start;
  while (i < graph.size() && IsBlank(graph[i])) ++i;
  if (i >= graph.size()) graph.clear();
  AResult.Graph = graph;
  return true;
}

}  // namespace tw
