#include <gtest/gtest.h>

#include "characters/GlassSurface.h"

TEST(GlassSurface, MnemonicsAreEscaped) {
    EXPECT_EQ(Glass::escapeMnemonic("R&D && Ops"), "R&&D &&&& Ops");
    EXPECT_EQ(Glass::escapeMnemonic("plain"), "plain");
}
