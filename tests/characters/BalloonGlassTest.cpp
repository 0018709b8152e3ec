#include <gtest/gtest.h>

#include "XSession.h"
#include "characters/GlassSurface.h"

#include <xcb/xcb.h>

// The compositor probe against a real X server: xcompmgr owns screen 0's selection; no compositor
// ever ran for a screen whose selection name nobody interned.
TEST(GlassCompositorProbe, FindsTheCompositorOfARealSession) {
    if (!XSession::available())
        GTEST_SKIP() << XSession::missing();
    XSession x({.width = 640, .height = 480});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    xcb_connection_t* connection = xcb_connect(x.display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    EXPECT_TRUE(Glass::compositorOwnsScreen(connection, 0));
    EXPECT_FALSE(Glass::compositorOwnsScreen(connection, 7));
    xcb_disconnect(connection);
}

TEST(GlassSurface, MnemonicsAreEscaped) {
    EXPECT_EQ(Glass::escapeMnemonic("R&D && Ops"), "R&&D &&&& Ops");
    EXPECT_EQ(Glass::escapeMnemonic("plain"), "plain");
}
