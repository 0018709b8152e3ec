// The private X session helper itself: a display, a window manager, a compositor and a tray.
#include "XSession.h"

#include <csignal>
#include <gtest/gtest.h>

namespace {

// Another test may start its own server on the freed display number at once, so teardown is
// checked by process, not by whether the display still answers.
bool alive(qint64 pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) == 0; }

TEST(XSessionHelper, StartsAFullSessionAndEndsIt) {
    if (!XSession::available(true))
        GTEST_SKIP() << XSession::missing(true);
    QList<qint64> pids;
    {
        XSession x({.width = 800, .height = 600, .tray = true});
        ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
        pids = x.processIds();

        const auto info = x.run(QStringLiteral("xdpyinfo"));
        EXPECT_EQ(info.exitCode, 0) << info.err.toStdString();
        EXPECT_TRUE(info.out.contains("800x600 pixels")) << info.out.left(400).toStdString();
        EXPECT_TRUE(info.out.contains("Composite"));

        const auto wm = x.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTED")});
        EXPECT_TRUE(wm.out.contains("_NET_WM_STATE")) << wm.out.toStdString();

        const QImage shot = x.screenshot();
        EXPECT_EQ(shot.size(), QSize(800, 600));
    }
    ASSERT_FALSE(pids.isEmpty());
    for (const qint64 pid : pids)
        EXPECT_FALSE(alive(pid)) << "process " << pid << " still runs after teardown";
}

TEST(XSessionHelper, ABareServerHasNoWindowManagerNorCompositorAndStopsEarly) {
    const XSession::Options bare{
        .width = 320, .height = 200, .windowManager = false, .compositor = false, .whiteRoot = true};
    if (!XSession::available(bare))
        GTEST_SKIP() << XSession::missing(bare);
    XSession x(bare);
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    const QList<qint64> pids = x.processIds();
    ASSERT_EQ(pids.size(), 1) << "the display server alone";

    const auto wm =
        x.run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
    EXPECT_EQ(wm.exitCode, 0) << wm.err.toStdString();
    EXPECT_FALSE(wm.out.contains("window id")) << wm.out.toStdString();
    const QImage shot = x.screenshot();
    EXPECT_EQ(shot.size(), QSize(320, 200));
    EXPECT_EQ(shot.pixelColor(10, 10), QColor(Qt::white));

    x.stop();
    EXPECT_FALSE(x.isRunning());
    EXPECT_FALSE(alive(pids.front())) << "the server still runs after stop()";
    x.stop(); // and once more, as the destructor will
}

} // namespace
