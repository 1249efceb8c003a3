/*
 * Turns SDL key presses and double clicks into TKeyCommand values without touching the player;
 * ApplyKeyCommand carries them out separately.
 */
#include "Keys.h"

#include <SDL_keycode.h>

#include "FFPlay/Player.h"

namespace tw::play {

TKeyCommand KeyCommand(int32_t AKey, uint32_t AModifiers, bool ARepeat, bool AFullScreen) {
  // Any Ctrl, Alt or system modifier cancels every binding; Shift is not checked, so shifted keys
  // still act.
  if (AModifiers & (kmCtrl | kmAlt | kmGui)) return {};
  auto seek = [](double ASeconds) { return TKeyCommand{TKeyAction::Seek, ASeconds}; };
  // Keys that follow a held key.
  switch (AKey) {
    case SDLK_RIGHT: return seek(10);
    case SDLK_LEFT: return seek(-10);
    case SDLK_UP: return seek(60);
    case SDLK_DOWN: return seek(-60);
    case SDLK_9: return {TKeyAction::VolumeDown};
    case SDLK_0: return {TKeyAction::VolumeUp};
    case SDLK_z: return {TKeyAction::SubDelay, -kSubDelayStep};
    case SDLK_x: return {TKeyAction::SubDelay, kSubDelayStep};
    case SDLK_LEFTBRACKET: return {TKeyAction::Speed, -kSpeedStep};
    case SDLK_RIGHTBRACKET: return {TKeyAction::Speed, kSpeedStep};
    default: break;
  }
  // Repeats are dropped only from here on, so pause, full screen and mute do not flip back and
  // forth while a key is held.
  if (ARepeat) return {};
  switch (AKey) {
    case SDLK_SPACE: return {TKeyAction::TogglePause};
    case SDLK_f: return {TKeyAction::ToggleFullScreen};
    case SDLK_m: return {TKeyAction::ToggleMute};
    case SDLK_s: return {TKeyAction::Step};
    case SDLK_q: return {TKeyAction::Quit};
    // Escape first leaves full screen; a second press then quits.
    case SDLK_ESCAPE: return {AFullScreen ? TKeyAction::LeaveFullScreen : TKeyAction::Quit};
    default: return {};
  }
}

TKeyCommand DblClickCommand(int32_t AButton) {
  // Button 1 is the left one; any other button gives None.
  return AButton == 1 ? TKeyCommand{TKeyAction::ToggleFullScreen} : TKeyCommand{};
}

}  // namespace tw::play
