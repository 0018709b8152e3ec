// The private X session helper itself: a display, a window manager, a compositor and a tray.
#include "XSession.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

bool answers(const QString& display) {
    xcb_connection_t* c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    const bool ok = !xcb_connection_has_error(c);
    xcb_disconnect(c);
    return ok;
}

TEST(XSessionHelper, StartsAFullSessionAndEndsIt) {
    if (!XSession::available(true))
        GTEST_SKIP() << XSession::missing(true);
    QString display;
    {
        XSession x({.width = 800, .height = 600, .tray = true});
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        display = x.display();

        const auto info = x.run(QStringLiteral("xdpyinfo"));
        EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
        EXPECT_TRUE(info.out.contains("800x600 pixels")) << info.out.left(400).toStdString();
        EXPECT_TRUE(info.out.contains("Composite"));

        const auto wm = x.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
        EXPECT_TRUE(wm.out.contains("_NET_WM_STATE")) << wm.out.toStdString();

        const QImage shot = x.screenshot();
        EXPECT_EQ(shot.size(), QSize(800, 600));
    }
    EXPECT_FALSE(answers(display)) << "display " << display.toStdString() << " still answers after teardown";
}

} // namespace
