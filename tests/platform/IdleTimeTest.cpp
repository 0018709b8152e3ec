#include "platform/IdleTime.h"
#include "support/XSession.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A bare server: nothing on it but the test moves the pointer.
constexpr XSession::Options bareServer{.width = 640, .height = 480, .windowManager = false, .compositor = false};

TEST(IdleTime, NoServerGivesNoAnswer) { EXPECT_FALSE(IdleTime::forX11Display(":4711")->secondsSinceLastInput()); }

TEST(IdleTime, CountsFromTheLastInputOnARealXServer) {
    if (!XSession::available(bareServer))
        GTEST_SKIP() << XSession::missing(bareServer);
    XSession x(bareServer);
    ASSERT_TRUE(x.isRunning()) << x.error().toStdString();
    auto idle = IdleTime::forX11Display(x.display().toLocal8Bit());
    const auto first = idle->secondsSinceLastInput();
    ASSERT_TRUE(first);
    QThread::msleep(1100);
    const auto later = idle->secondsSinceLastInput();
    ASSERT_TRUE(later);
    EXPECT_GE(*later, *first + 1.0);

    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return;
    const auto moved = x.run(QStringLiteral("xdotool"),
                             {QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("30")}, 5000);
    ASSERT_TRUE(moved.finished);
    const auto after = idle->secondsSinceLastInput();
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *later);
}

} // namespace
