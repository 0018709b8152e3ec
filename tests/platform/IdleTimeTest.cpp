#include "platform/IdleTime.h"

#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

namespace {

// A private X server for the test: Xvfb picks a free display and tells its number.
class Xvfb {
public:
    Xvfb() {
        if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
            return;
        m_process.start(QStringLiteral("Xvfb"),
                        {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                         QStringLiteral("0"), QStringLiteral("640x480x24"), QStringLiteral("-nolisten"),
                         QStringLiteral("tcp")});
        if (!m_process.waitForStarted(5000))
            return;
        QByteArray out;
        while (!out.contains('\n') && m_process.waitForReadyRead(10000))
            out += m_process.readAllStandardOutput();
        if (out.trimmed().isEmpty())
            return;
        m_display = ':' + out.trimmed();
    }
    ~Xvfb() {
        m_process.terminate();
        m_process.waitForFinished(5000);
    }
    const QByteArray& display() const { return m_display; }

private:
    QProcess m_process;
    QByteArray m_display;
};

TEST(IdleTime, NoServerGivesNoAnswer) { EXPECT_FALSE(IdleTime::forX11Display(":4711")->secondsSinceLastInput()); }

TEST(IdleTime, CountsFromTheLastInputOnARealXServer) {
    Xvfb x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "Xvfb is not available";
    auto idle = IdleTime::forX11Display(x.display());
    const auto first = idle->secondsSinceLastInput();
    ASSERT_TRUE(first);
    QThread::msleep(1100);
    const auto later = idle->secondsSinceLastInput();
    ASSERT_TRUE(later);
    EXPECT_GE(*later, *first + 1.0);

    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty())
        return;
    QProcess tool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(x.display()));
    tool.setProcessEnvironment(env);
    tool.start(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("20"), QStringLiteral("30")});
    ASSERT_TRUE(tool.waitForFinished(5000));
    const auto after = idle->secondsSinceLastInput();
    ASSERT_TRUE(after);
    EXPECT_LT(*after, *later);
}

} // namespace
