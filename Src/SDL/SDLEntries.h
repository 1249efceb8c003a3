// The bound entry points of SDL 2. Each member has the type of SDL's own declaration and the
// name of the SDL function; all are null until a TSDLLoader binds them. Call them through a
// table (FSDL.SDL_PumpEvents()); the unqualified SDL functions are never linked.
#pragma once

#include <SDL.h>

namespace tw {

struct TSDLEntries {
#define TW_SDL_REQ(name) decltype(&::name) name = nullptr;
#define TW_SDL_OPT(name) decltype(&::name) name = nullptr;
#include "SDL/SDLEntries.inc"
#undef TW_SDL_REQ
#undef TW_SDL_OPT

  // All required entries are bound.
  bool Bound() const { return SDL_Init != nullptr; }
};

}  // namespace tw
