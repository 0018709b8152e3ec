// The recorder against a real X server: EWMH for the window in front, XScreenSaver for idle time.
#include "TestHelpers.h"
#include "support/FakeClock.h"

#include "activity/ActivityRecorder.h"
#include "platform/FrontmostAppX11.h"
#include "platform/IdleTime.h"
#include "support/XSession.h"

#include <cstring>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

// A bare server: the test names the window in front itself, so no window manager may do it too.
constexpr XSession::Options bareServer{.width = 64, .height = 64, .windowManager = false, .compositor = false};

TEST(RecorderX11, RecordsTheWindowInFrontOfARealXServer) {
    if (!XSession::available(bareServer))
        GTEST_SKIP() << XSession::missing(bareServer);
    XSession x(bareServer);
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    const QByteArray display = x.display().toLocal8Bit();
    resetActivityState();
    Settings::setValue(SettingsKey::recordWindowTitles, true);

    xcb_connection_t* c = xcb_connect(display.constData(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, strlen(name), name), nullptr);
        const xcb_atom_t a = reply->atom;
        free(reply);
        return a;
    };
    auto open = [&](const QByteArray& wmClass, const QString& title) {
        const xcb_window_t w = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, wmClass.size(),
                            wmClass.constData());
        const QByteArray name = title.toUtf8();
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, name.size(),
                            name.constData());
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    };

    FakeClock clock(QDateTime(QDate(2026, 3, 2), QTime(9, 0)));
    X11FrontmostApp front(display);
    auto idle = IdleTime::forX11Display(display);
    ActivityRecorder recorder(clock, front, *idle);

    open(QByteArray("cvsheets\0CvSheets\0", 18), QStringLiteral("  Budget 2026 \u2014 Q1  "));
    recorder.sample();
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    open(QByteArray("cvterm\0CvTerm\0", 14), QStringLiteral("build"));
    clock.advance(std::chrono::seconds(20));
    recorder.sample();
    xcb_disconnect(c);

    const auto spans = recorder.spans(QDate(2026, 3, 2));
    ASSERT_EQ(spans.size(), 2);
    EXPECT_EQ(spans[0].app, QStringLiteral("CvSheets"));
    EXPECT_EQ(spans[0].bundleID, QStringLiteral("CvSheets"));
    EXPECT_EQ(spans[0].title, QStringLiteral("Budget 2026 \u2014 Q1"));
    EXPECT_EQ(spans[0].duration(), 40);
    EXPECT_EQ(spans[1].app, QStringLiteral("CvTerm"));
    EXPECT_EQ(spans[1], *recorder.current());
}

} // namespace
