#include "app/HotKeys.h"
#include "platform/GlobalHotKeys.h"
#include "support/FakeServer.h"
#include "support/XSession.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTimer>
#include <cstdio>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

namespace {

constexpr auto childFlag = "CORVALE_HOTKEYS_CHILD";
constexpr quint32 keySpace = 0x20, keyTab = 0xff09, key1 = 0x31;

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The child, on the private display: grabs Ctrl+Alt with Space, Tab and 1, says which it got, then reports presses.
TEST(HotKeysX11Child, Run) {
    if (qEnvironmentVariableIsEmpty(childFlag))
        GTEST_SKIP() << "runs only as the child of the X hot-key test";
    auto keys = X11GlobalHotKeys::forApplication();
    ASSERT_NE(keys, nullptr);
    QStringList got;
    std::vector<std::unique_ptr<HotKey>> held;
    for (const auto& [name, sym] : {std::pair{"space", keySpace}, std::pair{"tab", keyTab}, std::pair{"1", key1}}) {
        auto key = HotKey::make(*keys, sym, GlobalHotKeys::controlAlt,
                                [n = QString::fromLatin1(name)] { say(QStringLiteral("pressed ") + n); });
        got << QString::fromLatin1(name) + (key ? QStringLiteral("=ok") : QStringLiteral("=taken"));
        if (key)
            held.push_back(std::move(key));
    }
    say(QStringLiteral("grabbed ") + got.join(u' '));
    QTimer::singleShot(20'000, qApp, &QCoreApplication::quit);
    QCoreApplication::exec();
}

// Another program on the display that holds Ctrl+Alt+Tab.
struct Holder {
    explicit Holder(const QString& display) : connection(xcb_connect(display.toLocal8Bit().constData(), nullptr)) {}
    ~Holder() { xcb_disconnect(connection); }
    bool grab(quint8 keyCode) {
        xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        auto cookie = xcb_grab_key_checked(connection, 1, root, GlobalHotKeys::controlAlt, keyCode, XCB_GRAB_MODE_ASYNC,
                                           XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        free(error);
        return !error;
    }
    xcb_connection_t* connection;
};

TEST(HotKeysX11, CtrlAltCombinationsArriveWithTheLockKeysOnAndATakenOneIsSkipped) {
    if (!XSession::available())
        GTEST_SKIP() << XSession::missing();
    XSession x;
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();

    // The Tab key's code on this display.
    Holder holder(x.display());
    const xcb_setup_t* setup = xcb_get_setup(holder.connection);
    auto* mapping = xcb_get_keyboard_mapping_reply(
        holder.connection,
        xcb_get_keyboard_mapping(holder.connection, setup->min_keycode, setup->max_keycode - setup->min_keycode + 1),
        nullptr);
    ASSERT_NE(mapping, nullptr);
    quint8 tabCode = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping);
    for (int i = 0; i <= setup->max_keycode - setup->min_keycode && !tabCode; ++i)
        if (syms[i * mapping->keysyms_per_keycode] == keyTab)
            tabCode = static_cast<quint8>(setup->min_keycode + i);
    free(mapping);
    ASSERT_NE(tabCode, 0);
    // Fails only when the window manager holds the combination already, which serves as well.
    holder.grab(tabCode);
    xcb_flush(holder.connection);

    qputenv(childFlag, "1");
    QProcess* child =
        x.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=HotKeysX11Child.Run")});
    qunsetenv(childFlag);
    QByteArray out;
    auto saw = [&](const QByteArray& text) {
        return FakeServer::waitUntil(
            [&] {
                child->waitForReadyRead(50);
                out += child->readAllStandardOutput();
                return out.contains(text);
            },
            15'000);
    };
    ASSERT_TRUE(saw("grabbed")) << out.constData() << child->readAllStandardError().constData();
    EXPECT_TRUE(out.contains("grabbed space=ok tab=taken 1=ok")) << out.constData();

    ASSERT_TRUE(x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+space")}).finished);
    EXPECT_TRUE(saw("pressed space")) << out.constData();
    // Shift makes it another combination.
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+shift+1")});
    // With Num Lock on the combination still arrives.
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+alt+1")});
    x.run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
    EXPECT_TRUE(saw("pressed 1")) << out.constData();
    EXPECT_EQ(out.count("pressed 1"), 1) << out.constData();
    EXPECT_FALSE(out.contains("pressed tab"));
    child->kill();
    child->waitForFinished();
}

} // namespace
