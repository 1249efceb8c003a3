// The Audio and Subtitles menus: the items of the window's stream lists (cboAudio, cboSubtitle)
// as checkable menu items named by language and title where the file names them, else by their
// codec; the subtitle files loaded by the window under their file names, and "None". Choosing an
// item chooses it in its list, as the user does there, so both switch the stream the same way;
// the menus follow the lists whenever they change.
#pragma once
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>

class QActionGroup;
class QComboBox;
class QMenu;

namespace tw {
class TCustomDecoder;
}

namespace tw::app {

// What a stream is called in the menus: "Title (Language)", the title or the language alone
// (the language by its English name when the code is known, else as written), else ACodec.
QString TrackName(const std::string& ALanguage, const std::string& ATitle, const QString& ACodec);

// The name of the file's stream AStreamIndex from ADecoder's stream records (TrackName of its
// language, title and codec: for sound with its channels and rate); "" when there is none.
QString StreamTrackName(const TCustomDecoder* ADecoder, int32_t AStreamIndex);

class TTrackMenus : public QObject {
  Q_OBJECT
 public:
  // ANameOf tells what the file's stream AStreamIndex is called (see TrackName); an empty answer
  // shows the list's own item text.
  using TNameOf = std::function<QString(int32_t AStreamIndex)>;
  TTrackMenus(QMenu* AAudioMenu, QMenu* ASubtitleMenu, QComboBox* AAudioList, QComboBox* ASubtitleList,
              TNameOf ANameOf);

  // Builds both menus again from the lists now.
  void Rebuild();

 private:
  void Fill(QMenu* AMenu, QActionGroup*& AGroup, QComboBox* AList, const char* APrefix);
  void ScheduleRebuild();
  void UpdateChecks(QMenu* AMenu, QComboBox* AList);
  QString ItemName(const QString& AItem) const;

  QMenu* FAudioMenu;
  QMenu* FSubtitleMenu;
  QComboBox* FAudioList;
  QComboBox* FSubtitleList;
  TNameOf FNameOf;
  QActionGroup* FAudioGroup = nullptr;
  QActionGroup* FSubtitleGroup = nullptr;
  bool FRebuildPending = false;
};

}  // namespace tw::app
