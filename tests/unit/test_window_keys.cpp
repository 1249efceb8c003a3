// The keys of tarnwick-play's window: what each key press and double click does to the player.
#include <gtest/gtest.h>

#include <SDL_keycode.h>

#include <string>
#include <vector>

#include "FFPlay/Player.h"
#include "Keys.h"

using namespace tw;
using namespace tw::play;

namespace {

// The player's operations the keys use, recording each call.
class TRecordingPlayer {
 public:
  // Each call as text: std::to_string prints doubles with six decimals and bools as 1 or 0, so a
  // seek of 10 reads "Seek delta 10.000000".
  std::vector<std::string> Calls;
  bool FullScreen = false;
  bool Muted = false;
  // 128 is the top the cases expect the volume to stop at.
  int32_t Volume = 128;
  // Starting at 0.3, z yielding 0.2 and x 0.4 shows a subtitle step of 0.1.
  double Delay = 0.3;

  void TogglePause() { Calls.push_back("TogglePause"); }
  void StepToNextFrame() { Calls.push_back("StepToNextFrame"); }
  void Stop(bool AWait) { Calls.push_back("Stop " + std::to_string(AWait)); }
  void Seek(double ADelta) { Calls.push_back("Seek delta " + std::to_string(ADelta)); }
  // The getters return the preset fields, so each case chooses the state the key sees.
  bool is_full_screen() const { return FullScreen; }
  void SetFullScreen(bool AValue) { Calls.push_back("FullScreen " + std::to_string(AValue)); }
  bool Mute() const { return Muted; }
  void SetMute(bool AValue) { Calls.push_back("Mute " + std::to_string(AValue)); }
  int32_t AudioVolume() const { return Volume; }
  void SetAudioVolume(int32_t AValue) { Calls.push_back("AudioVolume " + std::to_string(AValue)); }
  double SubtitleDelay() const { return Delay; }
  void SetSubtitleDelay(double AValue) { Calls.push_back("SubtitleDelay " + std::to_string(AValue)); }
  // Fixed at 1.0; the speed keys are tried on TRUDuzivu instead.
  double PlaybackSpeed() const { return 1.0; }
  void SetPlaybackSpeed(double AValue) { Calls.push_back("PlaybackSpeed " + std::to_string(AValue)); }
};

// Key, Modifiers and Repeat go to KeyCommand; FullScreen, Muted and Volume set the player before
// the press; Calls is the exact list expected, empty when the key must do nothing.
struct TKeyCase {
  const char* Name;
  int32_t Key;
  uint32_t Modifiers;
  bool Repeat;
  bool FullScreen;  // the window fills the screen
  bool Muted;
  int32_t Volume;
  std::vector<std::string> Calls;
};

}  // namespace

TEST(WindowKeys, EachKeyCallsItsPlayerOperation) {
  // The cases fix the steps: seeks of 10 and 60 s, a volume step of 8 held to 0..128 (128 → 120, 5
  // → 0, 64 → 72, 125 → 128), f and Escape decided by full screen, and Shift ignored while Ctrl,
  // Alt or Super leave the key unhandled.
  const TKeyCase cases[] = {
      {"space", SDLK_SPACE, 0, false, false, false, 128, {"TogglePause"}},
      {"right", SDLK_RIGHT, 0, false, false, false, 128, {"Seek delta 10.000000"}},
      {"left", SDLK_LEFT, 0, false, false, false, 128, {"Seek delta -10.000000"}},
      {"up", SDLK_UP, 0, false, false, false, 128, {"Seek delta 60.000000"}},
      {"down", SDLK_DOWN, 0, false, false, false, 128, {"Seek delta -60.000000"}},
      {"f into full screen", SDLK_f, 0, false, false, false, 128, {"FullScreen 1"}},
      {"f out of full screen", SDLK_f, 0, false, true, false, 128, {"FullScreen 0"}},
      {"escape in full screen leaves it", SDLK_ESCAPE, 0, false, true, false, 128, {"FullScreen 0"}},
      {"escape otherwise quits", SDLK_ESCAPE, 0, false, false, false, 128, {"Stop 0"}},
      {"q quits", SDLK_q, 0, false, true, false, 128, {"Stop 0"}},
      {"m mutes", SDLK_m, 0, false, false, false, 128, {"Mute 1"}},
      {"m unmutes", SDLK_m, 0, false, false, true, 128, {"Mute 0"}},
      {"9 lowers the volume", SDLK_9, 0, false, false, false, 128, {"AudioVolume 120"}},
      {"9 stops at silence", SDLK_9, 0, false, false, false, 5, {"AudioVolume 0"}},
      {"0 raises the volume", SDLK_0, 0, false, false, false, 64, {"AudioVolume 72"}},
      {"0 stops at full", SDLK_0, 0, false, false, false, 125, {"AudioVolume 128"}},
      {"s steps", SDLK_s, 0, false, false, false, 128, {"StepToNextFrame"}},
      {"z brings the subtitles earlier", SDLK_z, 0, false, false, false, 128, {"SubtitleDelay 0.200000"}},
      {"x makes them later", SDLK_x, 0, false, false, false, 128, {"SubtitleDelay 0.400000"}},
      {"held x", SDLK_x, 0, true, false, false, 128, {"SubtitleDelay 0.400000"}},
      {"shift does not matter", SDLK_RIGHT, kmShift, false, false, false, 128, {"Seek delta 10.000000"}},
      // A held key repeats seeking and the volume only.
      {"held right", SDLK_RIGHT, 0, true, false, false, 128, {"Seek delta 10.000000"}},
      {"held 0", SDLK_0, 0, true, false, false, 64, {"AudioVolume 72"}},
      {"held space", SDLK_SPACE, 0, true, false, false, 128, {}},
      {"held f", SDLK_f, 0, true, false, false, 128, {}},
      {"held q", SDLK_q, 0, true, false, false, 128, {}},
      // Shortcuts of the desktop are not ours.
      {"ctrl+q", SDLK_q, kmCtrl, false, false, false, 128, {}},
      {"alt+f", SDLK_f, kmAlt, false, false, false, 128, {}},
      {"super+right", SDLK_RIGHT, kmGui, false, false, false, 128, {}},
      {"an unbound key", SDLK_k, 0, false, false, false, 128, {}},
  };
  for (const TKeyCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TRecordingPlayer player;
    player.FullScreen = c.FullScreen;
    player.Muted = c.Muted;
    player.Volume = c.Volume;
    // The same full-screen value goes to KeyCommand and to the player, so the cases hold whichever
    // of the two the key code consults.
    ApplyKeyCommand(player, KeyCommand(c.Key, c.Modifiers, c.Repeat, c.FullScreen));
    EXPECT_EQ(player.Calls, c.Calls);
  }
}

TEST(WindowKeys, ADoubleClickWithTheLeftButtonTogglesFullScreen) {
  struct TCase {
    int32_t Button;
    bool FullScreen;
    std::vector<std::string> Calls;
  } cases[] = {{1, false, {"FullScreen 1"}}, {1, true, {"FullScreen 0"}}, {2, false, {}}, {3, false, {}}};
  // SDL numbers the left button 1, the middle 2 and the right 3; of these cases only button 1
  // acts.
  for (const auto& c : cases) {
    TRecordingPlayer player;
    player.FullScreen = c.FullScreen;
    ApplyKeyCommand(player, DblClickCommand(c.Button));
    EXPECT_EQ(player.Calls, c.Calls) << c.Button;
  }
}

// [ and ] step the player's speed by a tenth, held or not, within the player's range; presses
// add up to round figures.
TEST(WindowKeys, BracketsStepTheSpeed) {
  struct TCase {
    double From;
    int32_t Key;
    int Presses;
    double To;
  } cases[] = {
      {1.0, SDLK_RIGHTBRACKET, 1, 1.1}, {1.0, SDLK_LEFTBRACKET, 1, 0.9}, {1.0, SDLK_RIGHTBRACKET, 10, 2.0},
      {1.0, SDLK_LEFTBRACKET, 5, 0.5},  {1.95, SDLK_RIGHTBRACKET, 1, 2.0}, {2.0, SDLK_RIGHTBRACKET, 3, 2.0},
      {0.55, SDLK_LEFTBRACKET, 1, 0.5}, {0.5, SDLK_LEFTBRACKET, 2, 0.5},   {0.75, SDLK_RIGHTBRACKET, 2, 0.95},
  };
  // One TRUDuzivu, built with nullptr, serves all cases; each case sets its own starting speed
  // first.
  TRUDuzivu player(nullptr);
  // Speeds compare exactly, so steps must land on the same doubles as the literals: 0.75 with two
  // presses gives 0.95; 0.55 less 0.1 falls below 0.5 and stops at 0.5; 1.95 plus 0.1 stops at
  // 2.0.
  for (const auto& c : cases) {
    player.SetPlaybackSpeed(c.From);
    // Presses after the first are flagged as repeats, so a held bracket must step too.
    for (int i = 0; i < c.Presses; ++i) ApplyKeyCommand(player, KeyCommand(c.Key, 0, i > 0, false));
    EXPECT_EQ(player.PlaybackSpeed(), c.To) << c.From << " and " << c.Presses << " x key " << c.Key;
  }
  // With Ctrl the bracket gives no action, as with the other modifier cases above.
  EXPECT_EQ(KeyCommand(SDLK_RIGHTBRACKET, kmCtrl, false, false).Action, TKeyAction::None);
}

// The window's title is the file's name without its folder.
TEST(WindowKeys, WindowTitleIsTheFilesName) {
  struct TCase {
    const char* File;
    const char* Title;
  } cases[] = {
      {"colors.mp4", "colors.mp4"},
      {"/home/a/media/colors.mp4", "colors.mp4"},
      {"media/unicode-名前 ü.wav", "unicode-名前 ü.wav"},
      {"http://host/clips/a.mkv", "a.mkv"},
      {"file:/tmp/b.ogg", "b.ogg"},
      {"/tmp/folder/", "/tmp/folder/"},
      {"", ""},
  };
  // Everything after the last '/' is the title, for paths and URLs alike; a name ending in '/'
  // keeps the whole text, and empty stays empty.
  for (const auto& c : cases) EXPECT_EQ(WindowTitleOf(c.File), c.Title) << c.File;
}
