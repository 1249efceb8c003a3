#include <gtest/gtest.h>

#include <string>

#include "FFPlay/Player.h"
#include "SDL/SDLLoader.h"

using namespace tw;

namespace {

const std::string kGood = std::string(TW_FIXTURE_DIR) + "/good-sdl";
const std::string kGoodCopy = std::string(TW_FIXTURE_DIR) + "/good-sdl-copy";
const std::string kPartial = std::string(TW_FIXTURE_DIR) + "/partial-sdl";
const std::string kLib = "libSDL2-2.0.so.0";

class TSDLTestPlayer : public TCustomPlayer {
 public:
  TSDLTestPlayer() : TCustomPlayer(nullptr) {}
  using TCustomPlayer::FSDL;
};

}  // namespace

TEST(SDLLoaderFixture, BindsEveryEntryAndReadsTheVersion) {
  TSDLLoader l;
  ASSERT_TRUE(l.Load(kGood, kLib)) << l.LastErrMsg();
  EXPECT_TRUE(l.Loaded());
  EXPECT_EQ(l.LibFile(), kGood + "/" + kLib);
  const TSDL_version v = l.SDLVersion();
  EXPECT_EQ(v.major, 2);
  EXPECT_EQ(v.minor, 99);
  EXPECT_EQ(v.patch, 7);
  // First, last and optional entries of the table.
  EXPECT_NE(l.Entries().SDL_Init, nullptr);
  EXPECT_NE(l.Entries().SDL_GetTicks, nullptr);
  EXPECT_NE(l.Entries().SDL_ResetHint, nullptr);

  l.Unload();
  EXPECT_FALSE(l.Loaded());
  EXPECT_EQ(l.LibFile(), "");
  EXPECT_EQ(l.SDLVersion().major, 0);
  EXPECT_EQ(l.Entries().SDL_Init, nullptr);
  EXPECT_EQ(l.Entries().SDL_GetTicks, nullptr);
}

// Which loader asks for which name after `first` loaded kGood/kLib.
struct TSecondLoad {
  const char* What;
  bool SameLoader;
  std::string Folder;
  std::string File;
  bool Result;
  std::string Message;  // empty: success
};

TEST(SDLLoaderFixture, OneLibraryFileIsHeldByOneLoader) {
  const std::string full = kGood + "/" + kLib;
  const TSecondLoad cases[] = {
      {"the same name again", true, kGood, kLib, true, ""},
      {"with a trailing delimiter", true, kGood + "/", kLib, true, ""},
      {"SDL.dll stands for the default name", true, kGood, "SDL.dll", true, ""},
      {"another loader", false, kGood, kLib, false, full + " alreay loaded in another instance."},
      {"another loader, SDL.dll", false, kGood, "sdl.DLL", false, full + " alreay loaded in another instance."},
      {"file name in other letter case", true, kGood, "LIBSDL2-2.0.SO.0", false,
       kGood + "/LIBSDL2-2.0.SO.0 alreay loaded in another instance."},
      {"folder in other letter case", false, std::string(TW_FIXTURE_DIR) + "/GOOD-SDL", kLib, false,
       std::string(TW_FIXTURE_DIR) + "/GOOD-SDL/" + kLib + " alreay loaded in another instance."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TSDLLoader first, other;
    ASSERT_TRUE(first.Load(kGood, kLib)) << first.LastErrMsg();
    const auto init = first.Entries().SDL_Init;
    TSDLLoader& second = c.SameLoader ? first : other;
    EXPECT_EQ(second.Load(c.Folder, c.File), c.Result);
    if (c.Message.empty()) {
      EXPECT_EQ(second.LibFile(), full);
    } else {
      EXPECT_EQ(second.LastErrMsg(), c.Message);
    }
    // A refusal leaves the first loader's library as it was.
    EXPECT_TRUE(first.Loaded());
    EXPECT_EQ(first.LibFile(), full);
    EXPECT_EQ(first.Entries().SDL_Init, init);
    if (!c.SameLoader) {
      EXPECT_FALSE(other.Loaded());
      EXPECT_EQ(other.Entries().SDL_Init, nullptr);
    }
  }
}

TEST(SDLLoaderFixture, FileIsFreeAgainOnceReleased) {
  TSDLLoader a, b;
  ASSERT_TRUE(a.Load(kGood, kLib)) << a.LastErrMsg();
  // Loading another file releases the first one; another loader may then take it.
  ASSERT_TRUE(a.Load(kGoodCopy, kLib)) << a.LastErrMsg();
  EXPECT_EQ(a.LibFile(), kGoodCopy + "/" + kLib);
  EXPECT_TRUE(b.Load(kGood, kLib)) << b.LastErrMsg();
  EXPECT_FALSE(b.Load(kGoodCopy, kLib));
  EXPECT_EQ(b.LibFile(), kGood + "/" + kLib);  // a refusal keeps what b held
  a.Unload();
  EXPECT_TRUE(b.Load(kGoodCopy, kLib)) << b.LastErrMsg();
  EXPECT_EQ(b.LibFile(), kGoodCopy + "/" + kLib);
  EXPECT_TRUE(a.Load(kGood, kLib)) << a.LastErrMsg();  // b let go of it for the copy
}

TEST(SDLLoaderFixture, LibraryLackingAnEntryIsReleasedAndTheEntryNamed) {
  TSDLLoader l;
  EXPECT_FALSE(l.Load(kPartial, kLib));
  EXPECT_NE(l.LastErrMsg().find("Load function SDL_RenderPresent@" + kPartial + "/" + kLib + " error: "),
            std::string::npos)
      << l.LastErrMsg();
  EXPECT_FALSE(l.Loaded());
  EXPECT_EQ(l.LibFile(), "");
  EXPECT_EQ(l.SDLVersion().major, 0);
  EXPECT_EQ(l.Entries().SDL_Init, nullptr);  // bound before the missing one, cleared again

  // The released name is not kept as loaded: another loader meets the same fault, not a refusal.
  TSDLLoader other;
  EXPECT_FALSE(other.Load(kPartial, kLib));
  EXPECT_NE(other.LastErrMsg().find("SDL_RenderPresent"), std::string::npos) << other.LastErrMsg();
  EXPECT_TRUE(l.Load(kGood, kLib)) << l.LastErrMsg();
}

TEST(SDLLoaderFixture, MissingLibraryNamesItsFile) {
  TSDLLoader l;
  EXPECT_FALSE(l.Load(std::string(TW_FIXTURE_DIR) + "/no-such-folder", "libSDL2-none.so.0"));
  EXPECT_EQ(l.LastErrMsg().rfind("Load library libSDL2-none.so.0 error: ", 0), 0u) << l.LastErrMsg();
  EXPECT_FALSE(l.Loaded());
}

TEST(SDLLoaderFixture, PlayerCopiesWhatItsLoaderHolds) {
  TSDLTestPlayer a, b;
  ASSERT_TRUE(a.LoadSDLLib(kGood, kLib)) << a.LastErrMsg();
  EXPECT_TRUE(a.SDLLibLoaded());
  EXPECT_NE(a.FSDL.SDL_Init, nullptr);
  EXPECT_NE(a.FSDL.SDL_GetTicks, nullptr);

  // Refused for b: b has nothing; its message is the loader's.
  EXPECT_FALSE(b.LoadSDLLib(kGood, kLib));
  EXPECT_EQ(b.LastErrMsg(), kGood + "/" + kLib + " alreay loaded in another instance.");
  EXPECT_EQ(b.FSDL.SDL_Init, nullptr);

  // Refused for a (another case of its own name): a's loader keeps its library, and so do a's
  // copies, which must never be cleared under a library that stays loaded.
  const auto init = a.FSDL.SDL_Init;
  EXPECT_FALSE(a.LoadSDLLib(kGood, "LibSDL2-2.0.so.0"));
  EXPECT_TRUE(a.SDLLibLoaded());
  EXPECT_EQ(a.FSDL.SDL_Init, init);

  // A library lacking an entry: released, copies cleared.
  EXPECT_FALSE(a.LoadSDLLib(kPartial, kLib));
  EXPECT_NE(a.LastErrMsg().find("SDL_RenderPresent"), std::string::npos) << a.LastErrMsg();
  EXPECT_FALSE(a.SDLLibLoaded());
  EXPECT_EQ(a.FSDL.SDL_Init, nullptr);

  ASSERT_TRUE(b.LoadSDLLib(kGood, kLib)) << b.LastErrMsg();
  b.UnloadSDLLib();
  EXPECT_FALSE(b.SDLLibLoaded());
  EXPECT_EQ(b.FSDL.SDL_Init, nullptr);
}
