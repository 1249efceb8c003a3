// The video filter description the main window hands to the player at each Open.
#pragma once
#include <string>

namespace tw {
class TPictureControls;
}

namespace tw::app {

// APath written as the value of a filter argument inside a filter graph description: escaped
// for the filter's argument list (":" "=" "\" "'") and then for the graph (",", ";", "[", "]",
// "\", "'"), a blank at either end escaped at both levels, so that the filter receives APath
// unchanged.
std::string EscapeFilterPath(const std::string& APath);

// The native equaliser and hue filters with the four cells' values and addresses when
// ANativeFilters (else nothing), wrapped, when AWaterMark, in the chain that overlays
// AProgramFolder + "watermark.png" ("/" put between when the folder lacks it) 10 pixels from
// the right and top edges:
// "movie=PATH [watermark]; [in] [watermark] overlay=main_w-overlay_w-10:10 , nativeeq=... [out]".
std::string VideoFilterDescription(bool ANativeFilters, const TPictureControls& ACells, bool AWaterMark,
                                   const std::string& AProgramFolder);

}  // namespace tw::app
