/*
 * Checks a new base component's defaults, the conversion of seek flags into the library's bit
 * mask, and that deleting an owner deletes the components it still owns.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "FFBase/FFBaseComponent.h"
#include "Platform/MainThread.h"
#include "Platform/Sync.h"
#include "Platform/Thread.h"

using namespace tw;
using namespace tw::platform;

TEST(BaseComponent, NewComponentDefaults) {
  TFFBaseComponent c(nullptr);
  EXPECT_EQ(c.Version(), "5.2");
  EXPECT_EQ(c.ReadTimeout(), 30000);
  EXPECT_EQ(c.WriteTimeout(), 30000);
  EXPECT_EQ(c.About(), "");
}

TEST(BaseComponent, SeekFlagsConvertToLibraryFlags) {
  struct Case {
    TSeekFlags flags;
    int expected;
  } cases[] = {
      {{}, 0},
      {{sfBackward, sfAny}, 5},
      {{sfByte}, 2},
      {{sfFrame}, 8},
      {{sfBackward, sfByte, sfAny, sfFrame}, 15},
      {TSeekFlags::FromByte(0xF3), 3},  // bits above the four flags are dropped
  };
  // Each flag is one bit (backward 1, byte 2, any 4, frame 8), so 0xF3 keeps only its low bits
  // 0x3: backward and byte.
  for (const auto& c : cases) EXPECT_EQ(SeekFlagsToAV(c.flags), c.expected) << int(c.flags.Byte());
}

TEST(BaseComponent, OwnerFreesOwnedComponents) {
  static int freed = 0;
  struct Probe : TComponent {
    using TComponent::TComponent;
    ~Probe() override { ++freed; }
  };
  // The counter is static so the local class's destructor can reach it, and it is reset because it
  // outlives a single run of the test.
  freed = 0;
  auto* owner = new TComponent(nullptr);
  new Probe(owner);
  auto* second = new Probe(owner);
  delete second;  // a component freed early leaves its owner's list
  EXPECT_EQ(owner->ComponentCount(), 1);
  delete owner;
  EXPECT_EQ(freed, 2);
}
