// Helpers of the option tests: dictionary contents and the log lines of an action.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FFLoad/FFEntries.h"
#include "FFLog/FFLog.h"

namespace tw::optest {

inline const char* DictValue(AVDictionary* ADict, const char* AKey) {
  const AVDictionaryEntry* e = ff::av_dict_get(ADict, AKey, nullptr, 0);
  return e ? e->value : nullptr;
}

// "key=value;key=value" in the dictionary's order; "" for an empty or missing dictionary.
inline std::string DictText(const AVDictionary* ADict) {
  std::string text;
  const AVDictionaryEntry* e = nullptr;
  while ((e = ff::av_dict_get(ADict, "", e, AV_DICT_IGNORE_SUFFIX))) {
    if (!text.empty()) text += ';';
    text += std::string(e->key) + "=" + e->value;
  }
  return text;
}

struct TLoggedLine {
  TObject* Sender;
  std::string Text;  // "Level: message"
};

// The lines the logger delivers while AAction runs, at least down to AMinLevel.
inline std::vector<TLoggedLine> LoggedDuring(const std::function<void()>& AAction, TLogLevel AMinLevel = llInfo) {
  std::vector<TLoggedLine> lines;
  std::mutex lock;
  const TLogEvent previous = DefaultLogger()->OnLog();
  const TLogLevel previousLevel = DefaultLogger()->LogLevel();
  if (previousLevel < AMinLevel) DefaultLogger()->SetLogLevel(AMinLevel);
  DefaultLogger()->SetOnLog([&](TObject* ASender, int32_t, TLogLevel ALevel, const std::string& AMsg) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back({ASender, std::string(LogLevelName(ALevel)) + ": " + AMsg});
  });
  // The handler captures locals: restore the logger even when AAction throws.
  struct TRestore {
    TLogEvent Handler;
    TLogLevel Level;
    ~TRestore() {
      DefaultLogger()->SetOnLog(Handler);
      DefaultLogger()->SetLogLevel(Level);
    }
  } restore{previous, previousLevel};
  AAction();
  return lines;
}

inline std::vector<std::string> LogLinesDuring(const std::function<void()>& AAction) {
  std::vector<std::string> texts;
  for (auto& l : LoggedDuring(AAction)) texts.push_back(std::move(l.Text));
  return texts;
}

inline bool Contains(const std::vector<std::string>& ALines, const std::string& AText) {
  for (const auto& l : ALines)
    if (l.find(AText) != std::string::npos) return true;
  return false;
}

inline std::string Joined(const std::vector<std::string>& ALines) {
  std::string all;
  for (const auto& l : ALines) all += "\n  " + l;
  return all;
}

}  // namespace tw::optest
