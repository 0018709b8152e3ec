// The display probes against a real X server.
#include "platform/DisplayProbe.h"
#include "XSession.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// xcompmgr owns screen 0's selection; no compositor ever ran for a screen whose selection name
// nobody interned.
TEST(DisplayProbe, FindsTheCompositorOfARealSession) {
    if (!XSession::available())
        GTEST_SKIP() << XSession::missing();
    XSession x({.width = 640, .height = 480});
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    xcb_connection_t* connection = xcb_connect(x.display().toLocal8Bit().constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(connection));
    EXPECT_TRUE(DisplayProbe::compositorOwnsScreen(connection, 0));
    EXPECT_FALSE(DisplayProbe::compositorOwnsScreen(connection, 7));
    xcb_disconnect(connection);
}

// The program hands Qt no X display that does not answer.
TEST(DisplayProbe, AnXDisplayAnswersOnlyWhenItIsServed) {
    const XSession::Options bare{.width = 320, .height = 240, .windowManager = false, .compositor = false};
    if (!XSession::available(bare))
        GTEST_SKIP() << XSession::missing(bare);
    const QByteArray saved = qgetenv("DISPLAY");
    XSession x(bare);
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    qputenv("DISPLAY", x.display().toLocal8Bit());
    EXPECT_TRUE(DisplayProbe::xDisplayAnswers());
    qputenv("DISPLAY", ":64999"); // far above the numbers test sessions take
    EXPECT_FALSE(DisplayProbe::xDisplayAnswers());
    qunsetenv("DISPLAY");
    EXPECT_FALSE(DisplayProbe::xDisplayAnswers());
    if (!saved.isEmpty())
        qputenv("DISPLAY", saved);
}

} // namespace
