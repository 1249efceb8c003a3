// The media-player interface's Rate: the main window's playback speed, read and set over the bus.
#include <algorithm>
#include <cmath>

#include "FFPlay/Player.h"
#include "player/Mpris.h"
#include "player/MprisAdaptors.h"
#include "player/PlayerFrm.h"

namespace tw::app {

double TMpris::Rate() const { return FWindow.PlaybackSpeed(); }

void TMpris::SetRate(double AValue) {
  if (std::isnan(AValue)) return;
  if (AValue == 0.0) {
    // The interface asks a rate of 0 to be taken as Pause.
    if (HasTrack()) FWindow.Player().Pause();
    return;
  }
  // The window tells the change (SpeedChanged), and PropertiesChanged follows from it.
  FWindow.SetPlaybackSpeed(std::clamp(AValue, TCustomPlayer::kMinPlaybackSpeed, TCustomPlayer::kMaxPlaybackSpeed));
}

double TMprisPlayerAdaptor::rate() const { return FOwner.Rate(); }
void TMprisPlayerAdaptor::setRate(double AValue) { FOwner.SetRate(AValue); }
double TMprisPlayerAdaptor::minimumRate() { return TCustomPlayer::kMinPlaybackSpeed; }
double TMprisPlayerAdaptor::maximumRate() { return TCustomPlayer::kMaxPlaybackSpeed; }

}  // namespace tw::app
