// The bound entry points of libass, the renderer of text subtitles. Each member has the type of
// libass's own declaration and the name of its function; all are null until a TAssLoader binds
// them. The library is never linked.
#pragma once

#include <ass/ass.h>

namespace tw {

struct TAssEntries {
#define TW_ASS_REQ(name) decltype(&::name) name = nullptr;
#define TW_ASS_OPT(name) decltype(&::name) name = nullptr;
#include "Ass/AssEntries.inc"
#undef TW_ASS_REQ
#undef TW_ASS_OPT
};

}  // namespace tw
