// The real program's answers that need no desktop: its options, and the end it comes to where no display can
// be reached. Every run has a home of its own and no display, so none of them can start the app for real.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocalServer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

class CommandLine : public ::testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(program))
            GTEST_SKIP() << "the app is not built";
        ASSERT_TRUE(home.isValid());
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
        env.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
        for (const char* name : {"DISPLAY", "QT_QPA_PLATFORM", "LC_ALL", "LANGUAGE", "CORVALE_DESKTOP_KEY"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("no-such-wayland"));
    }

    Outcome run(const QStringList& arguments) {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        Outcome result;
        if (!process.waitForFinished(20'000)) {
            process.kill();
            process.waitForFinished();
            result.err = QStringLiteral("(still running)");
            return result;
        }
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = QString::fromUtf8(process.readAllStandardOutput());
        result.err = QString::fromUtf8(process.readAllStandardError());
        return result;
    }

    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../app/onyra-corvale-agents");
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
};

TEST_F(CommandLine, OptionsAreAnsweredWithoutStartingTheApp) {
    const QString version = QStringLiteral("Onyra Corvale Agents " CORVALE_VERSION "\n");
    const struct {
        QStringList arguments;
        int exitCode;
        QStringList out; // what standard output holds
        QString err;     // what standard error holds
    } cases[] = {
        {{"--help"}, 0, {"Usage: onyra-corvale-agents", "onyracorvale:", "--help", "--version"}, {}},
        {{"-h", "onyracorvale://say?text=hi"}, 0, {"Usage: onyra-corvale-agents"}, {}},
        {{"--version"}, 0, {version}, {}},
        {{"--frobnicate"}, 2, {}, "unknown option: --frobnicate"},
        {{"onyracorvale://say?text=hi", "-x"}, 2, {}, "unknown option: -x"},
    };
    for (const auto& c : cases) {
        const Outcome r = run(c.arguments);
        const std::string label = c.arguments.join(u' ').toStdString();
        EXPECT_EQ(r.exitCode, c.exitCode) << label << ": " << r.err.toStdString();
        for (const QString& text : c.out)
            EXPECT_TRUE(r.out.contains(text)) << label << ": " << r.out.toStdString();
        if (c.out.isEmpty()) {
            EXPECT_TRUE(r.out.isEmpty()) << label << ": " << r.out.toStdString();
        }
        if (c.err.isEmpty()) {
            EXPECT_TRUE(r.err.isEmpty()) << label << ": " << r.err.toStdString();
        } else {
            EXPECT_TRUE(r.err.contains(c.err)) << label << ": " << r.err.toStdString();
        }
    }
    EXPECT_EQ(run({"--version"}).out, version) << "the version alone, on one line";
}

// No X display and no Wayland session the app can use: it says why and ends with status 1.
TEST_F(CommandLine, WithoutADisplayItSaysWhyAndEnds) {
    const Outcome none = run({});
    EXPECT_EQ(none.exitCode, 1) << none.err.toStdString();
    EXPECT_TRUE(none.err.contains("no X display can be reached")) << none.err.toStdString();

    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":64999")); // far above the numbers test sessions take
    EXPECT_EQ(run({QStringLiteral("onyracorvale://say?text=hi")}).exitCode, 1);

    // A Wayland socket that answers, for a Qt without its Wayland platform.
    if (!QDir(QLibraryInfo::path(QLibraryInfo::PluginsPath) + QStringLiteral("/platforms"))
             .entryList({QStringLiteral("libqwayland*.so")})
             .isEmpty())
        GTEST_SKIP() << "Qt's Wayland platform is installed here";
    QLocalServer wayland;
    ASSERT_TRUE(wayland.listen(home.path() + QStringLiteral("/wayland-test")));
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-test"));
    env.insert(QStringLiteral("QT_PLUGIN_PATH"), home.path()); // and no plugin folder outside Qt's own
    const Outcome plain = run({});
    EXPECT_EQ(plain.exitCode, 1) << plain.err.toStdString();
    EXPECT_TRUE(plain.err.contains("qt6-wayland")) << plain.err.toStdString();
}

} // namespace
