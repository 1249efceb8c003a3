// The player's own SDL events: work handed to the play thread, which alone touches the window,
// its renderer and textures. They are SDL user events registered with SDL_RegisterEvents;
// user.data1 carries the playback (TVideoState*) the event is meant for, user.code the kind.
#pragma once
#include <SDL_events.h>

#include <cstdint>
#include <optional>

namespace tw {

struct TSDLEntries;

enum class TPlayerEvent { AllocPicture, Quit, Refresh };
constexpr int kPlayerEventCount = 3;

// Registers the player's event types with the loaded SDL, once for as long as that library stays
// loaded; later calls only answer whether the types are registered. False when SDL has no
// event numbers left.
bool RegisterPlayerEvents(const TSDLEntries& ASDL);

// The SDL event type of AEvent; (uint32_t)-1 while the types are not registered (no real event
// carries it).
uint32_t PlayerEventType(TPlayerEvent AEvent);
// The range of the player's event types, for SDL_PeepEvents; both (uint32_t)-1 while not
// registered.
uint32_t FirstPlayerEventType();
uint32_t LastPlayerEventType();

// Which of the player's events AEvent is, if any.
std::optional<TPlayerEvent> PlayerEventOf(const SDL_Event& AEvent);
// The playback an event of the player is meant for (user.data1).
inline void* PlayerEventPlayback(const SDL_Event& AEvent) { return AEvent.user.data1; }

// Pushes AEvent for APlayback (user.data1); false when the types are not registered or SDL
// refused it (queue full, or SDL's events not initialised).
bool PushPlayerEvent(const TSDLEntries& ASDL, TPlayerEvent AEvent, void* APlayback);

// Forgets the registration; called when the SDL library is released by its last loader.
void ForgetPlayerEvents();

}  // namespace tw
