#include "AppFixture.h"

#include "app/UrlCommands.h"

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QUrlQuery>

using namespace std::chrono_literals;

namespace {

// ---- reading a link ----

struct CommandCase {
    const char* name;
    const char* url;
    const char* command;
};

class LinkCommandName : public ::testing::TestWithParam<CommandCase> {};

TEST_P(LinkCommandName, IsTheHostElseThePathInLowerCase) {
    EXPECT_EQ(LinkCommands::command(QUrl(QString::fromUtf8(GetParam().url))), QString::fromUtf8(GetParam().command));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkCommandName,
                         ::testing::Values(CommandCase{"Host", "onyracorvale://show", "show"},
                                           CommandCase{"Capitals", "ONYRACORVALE://SHOW", "show"},
                                           CommandCase{"PathWithSlashes", "onyracorvale:///show/", "show"},
                                           CommandCase{"BarePath", "onyracorvale:Say?text=a", "say"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkParameters, LaterItemsWinNamesKeepTheirCaseAndBareItemsAreEmpty) {
    const auto p = LinkCommands::parameters(QUrl(QStringLiteral("onyracorvale://say?text=a&TEXT=x&text=b&bare")));
    EXPECT_EQ(p.value(QStringLiteral("text")), QStringLiteral("b"));
    EXPECT_EQ(p.value(QStringLiteral("TEXT")), QStringLiteral("x"));
    ASSERT_TRUE(p.contains(QStringLiteral("bare")));
    EXPECT_EQ(p.value(QStringLiteral("bare")), QString());
    EXPECT_EQ(LinkCommands::parameters(QUrl(QStringLiteral("onyracorvale://show"))).size(), 0);
}

struct WorkspaceCase {
    const char* name;
    const char* address;
    bool accepted;
};

class ConnectAddress : public ::testing::TestWithParam<WorkspaceCase> {};

TEST_P(ConnectAddress, IsHttpsOrPlainHttpToThisComputerOnly) {
    EXPECT_EQ(LinkCommands::isAcceptedWorkspace(QString::fromUtf8(GetParam().address)), GetParam().accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ConnectAddress,
    ::testing::Values(WorkspaceCase{"Empty", "", true}, WorkspaceCase{"Https", "https://corvale.example.com", true},
                      WorkspaceCase{"Localhost", "http://localhost", true},
                      WorkspaceCase{"LocalhostPort", "http://localhost:8080/corvale", true},
                      WorkspaceCase{"Loopback", "http://127.0.0.1:9000", true},
                      WorkspaceCase{"OtherHttp", "http://corvale.example.com", false},
                      WorkspaceCase{"CapitalScheme", "HTTPS://corvale.example.com", false},
                      WorkspaceCase{"LocalhostPrefixOfAnotherHost", "http://localhost.example.net", false},
                      WorkspaceCase{"LoopbackPrefixOfAnotherHost", "http://127.0.0.1.example.net", false},
                      WorkspaceCase{"LocalhostAsUserName", "http://localhost@example.net", false},
                      WorkspaceCase{"LoopbackAsUserName", "http://127.0.0.1:80@example.net/", false},
                      WorkspaceCase{"OtherScheme", "ftp://localhost", false}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- commands on stage ----

class UrlCommands : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        launch();
        steps.clear();
        frames.clear();
    }
    bool appShows(const QString& animation) {
        return stage().characterView()->cell() == stagefix::cells().value(animation);
    }
    void run(const char* url) {
        LinkCommands::run(QUrl(QString::fromUtf8(url)), *app);
        QCoreApplication::processEvents();
    }
    StageViewController& stage() { return *app->stage(); }
    bool hidden() { return stage().player().isHidden(); }
};

TEST_F(UrlCommands, ForeignSchemesAndNoStageDoNothing) {
    run("https://say?text=hello");
    EXPECT_EQ(appBalloon(), nullptr);
    AppDelegate bare(appServices());
    LinkCommands::run(QUrl(QStringLiteral("onyracorvale://say?text=hello")), bare);
    EXPECT_EQ(bare.stage(), nullptr);
}

TEST_F(UrlCommands, HideAndShowTheCharacter) {
    run("onyracorvale://hide");
    scheduler.advance(2s);
    EXPECT_TRUE(hidden());
    run("ONYRACORVALE:///SHOW/");
    scheduler.advance(2s);
    EXPECT_FALSE(hidden());
}

TEST_F(UrlCommands, SayTakesTheLastTextAndNeedsOne) {
    run("onyracorvale://say?text=");
    run("onyracorvale://say?TEXT=loud");
    EXPECT_EQ(appBalloon(), nullptr);
    run("onyracorvale://say?text=a&text=%25s%25n%20%3Cb%3Eb%3C/b%3E");
    EXPECT_EQ(balloonText(), QStringLiteral("%s%n <b>b</b>"));
    EXPECT_FALSE(stage().isAutoDismissArmed());
}

TEST_F(UrlCommands, NotifyClosesAfterItsSecondsOrTenOrStays) {
    run("onyracorvale://notify");
    EXPECT_EQ(appBalloon(), nullptr);

    struct Case {
        const char* url;
        std::optional<std::chrono::milliseconds> closesAfter;
    };
    for (const Case& c :
         {Case{"onyracorvale://notify?text=a", 10s}, Case{"onyracorvale://notify?text=a&seconds=x", 10s},
          Case{"onyracorvale://notify?text=a&seconds=2.5", 2500ms},
          Case{"onyracorvale://notify?text=a&seconds=0", std::nullopt},
          Case{"onyracorvale://notify?text=a&seconds=-3", std::nullopt}}) {
        SCOPED_TRACE(c.url);
        // Not through the event loop: the offscreen platform gives the new balloon the keyboard, which keeps it.
        LinkCommands::run(QUrl(QString::fromUtf8(c.url)), *app);
        ASSERT_NE(appBalloon(), nullptr);
        EXPECT_EQ(appBalloon()->state().status, BalloonStatus::notice);
        EXPECT_EQ(appBalloon()->state().hint, std::nullopt);
        EXPECT_EQ(stage().isAutoDismissArmed(), c.closesAfter.has_value());
        if (c.closesAfter) {
            scheduler.advance(*c.closesAfter - 100ms);
            EXPECT_TRUE(stage().isAutoDismissArmed());
            scheduler.advance(200ms);
            EXPECT_FALSE(stage().isAutoDismissArmed());
        }
        stage().closeChat();
        scheduler.advance(1s);
    }
}

TEST_F(UrlCommands, NotifyWithAnAddressOffersToOpenIt) {
    run("onyracorvale://notify?text=Look&url=https://corvale.example.com/tasks/7");
    ASSERT_NE(appBalloon(), nullptr);
    EXPECT_EQ(appBalloon()->state().hint,
              std::optional<QString>(QStringLiteral("Click to open corvale.example.com ›")));
    run("onyracorvale://notify?text=Look&url=%20not%20a%20url");
    ASSERT_NE(appBalloon(), nullptr);
    EXPECT_EQ(appBalloon()->state().hint, std::nullopt);
    // The value is the address it encodes, a space in a file name included.
    run("onyracorvale://notify?text=Look&url=file:///home/me/Report%20Q1.pdf");
    ASSERT_NE(appBalloon(), nullptr);
    EXPECT_EQ(appBalloon()->state().hint, std::optional<QString>(QStringLiteral("Click to open Report Q1.pdf ›")));
}

TEST_F(UrlCommands, AskPutsTheQuestionBeforeTheUserAndSendsNothing) {
    run("onyracorvale://ask?q=&text=hello");
    EXPECT_EQ(appBalloon(), nullptr);

    FakeWorkspace workspace;
    workspace.connect();
    for (const char* url : {"onyracorvale://ask?text=What%20is%20due", "onyracorvale://ask?q=Delete%20it&text=other"}) {
        SCOPED_TRACE(url);
        run(url);
        ASSERT_NE(appBalloon(), nullptr);
        EXPECT_EQ(appBalloon()->state().input,
                  QString::fromUtf8(QUrlQuery(QUrl(QString::fromUtf8(url))).hasQueryItem(QStringLiteral("q"))
                                        ? "Delete it"
                                        : "What is due"));
        EXPECT_EQ(stage().chatSession().currentTurnId(), std::nullopt);
    }
    // Only the user's Return sends it.
    scheduler.advance(2s);
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace.requests().size(), 0u);
    appBalloon()->submitAction();
    EXPECT_TRUE(FakeServer::waitUntil([&] {
        for (const RecordedRequest& r : workspace.requests())
            if (r.path.startsWith(u"/api/chat"))
                return true;
        return false;
    }));
}

TEST_F(UrlCommands, AnimateAndPlayPickTheAnimationItemFirst) {
    run("onyracorvale://animate?animation=Wave&name=Joke");
    EXPECT_TRUE(appShows(QStringLiteral("Wave")));
    scheduler.advance(2s);
    run("onyracorvale://play?name=Searching");
    EXPECT_TRUE(appShows(QStringLiteral("Searching")));
    scheduler.advance(2s);
    run("onyracorvale://play?animation=");
    EXPECT_FALSE(stage().player().isPlaying());
}

TEST_F(UrlCommands, AgentBringsOnTheLowerCasedName) {
    run("onyracorvale://agent");
    scheduler.advance(3s);
    EXPECT_EQ(appOnStage(), QStringLiteral("dorak"));
    run("onyracorvale://agent?name=TEMSA");
    scheduler.advance(3s);
    EXPECT_EQ(appOnStage(), QStringLiteral("temsa"));
}

TEST_F(UrlCommands, MovePlacesTheTopLeftCornerFromTheFirstScreensTopLeft) {
    run("onyracorvale://move?x=40");
    run("onyracorvale://move?x=40&y=down");
    EXPECT_TRUE(frames.empty());
    const QRect screen = QGuiApplication::screens().first()->geometry();
    run("onyracorvale://move?x=0&y=0");
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().target.topLeft(), screen.topLeft());
    run("onyracorvale://move?x=40&y=60.25");
    EXPECT_EQ(frames.back().target.topLeft(), screen.topLeft() + QPoint(40, 60));
    EXPECT_EQ(frames.back().target.size(), app->window()->size());
}

TEST_F(UrlCommands, MoveKeepsTheWholeWindowOnAScreen) {
    const QRect screen = QGuiApplication::screens().first()->geometry();
    const QSize size = app->window()->size();
    for (const char* url : {"onyracorvale://move?x=1e308&y=1e308", "onyracorvale://move?x=-1e308&y=-1e308",
                            "onyracorvale://move?x=2147483647&y=-2147483648", "onyracorvale://move?x=99999&y=10",
                            "onyracorvale://move?x=-40&y=5e9"}) {
        SCOPED_TRACE(url);
        frames.clear();
        run(url);
        ASSERT_FALSE(frames.empty());
        EXPECT_EQ(frames.back().target.size(), size);
        EXPECT_TRUE(screen.contains(frames.back().target))
            << frames.back().target.x() << "," << frames.back().target.y();
    }
}

TEST_F(UrlCommands, ReportWritesTodaysReportByHand) {
    run("onyracorvale://report");
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !app->reports().isGenerating(); }));
    const QString day = clock.now().date().toString(Qt::ISODate);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("progress ") + day, QStringLiteral("failure ") + day}));
}

QStringList logged;
void keepLog(QtMsgType, const QMessageLogContext&, const QString& text) { logged << text; }

TEST_F(UrlCommands, AnUnknownCommandIsLoggedAsPlainText) {
    logged.clear();
    const auto previous = qInstallMessageHandler(keepLog);
    run("onyracorvale:%25s%25n%25x?text=a");
    qInstallMessageHandler(previous);
    EXPECT_EQ(logged, QStringList{QStringLiteral("Unknown onyracorvale:// command: %s%n%x")});
    EXPECT_EQ(appBalloon(), nullptr);
}

// ---- connect ----

class ConnectCommand : public UrlCommands {
protected:
    void SetUp() override {
        UrlCommands::SetUp();
        workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ada","email":"ada@example.com"})");
        Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://old.example.com"));
    }
    std::optional<QString> key() const { return Keychain::read(QString::fromLatin1(Keychain::desktopKeyAccount)); }
    FakeWorkspace workspace{{"cdk_secret"}};
};

TEST_F(ConnectCommand, AConfirmedConnectSavesReconnectsAndSaysWhoIsConnected) {
    app->announcedKeyEnded = true;
    const QString url =
        QStringLiteral("onyracorvale://connect?key=cdk_secret&url=%20") + workspace.baseUrl() + QStringLiteral("%20");
    LinkCommands::run(QUrl(url), *app);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, QStringLiteral("Connect to Corvale?"));
    EXPECT_EQ(questions[0].information, QStringLiteral("Onyra Corvale Agents will chat and show notifications as you "
                                                       "in the workspace at ") +
                                            workspace.baseUrl() + QStringLiteral("."));
    EXPECT_EQ(questions[0].accept, QStringLiteral("Connect"));
    EXPECT_EQ(questions[0].reject, QStringLiteral("Cancel"));

    ASSERT_TRUE(FakeServer::waitUntil([&] { return balloonText().startsWith(u"Connected"); }));
    EXPECT_EQ(balloonText(), QStringLiteral("Connected to Corvale as Ada. Press Ctrl+Alt+Space to chat."));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), workspace.baseUrl());
    EXPECT_EQ(key(), std::optional<QString>(QStringLiteral("cdk_secret")));
    EXPECT_FALSE(app->announcedKeyEnded);
    EXPECT_EQ(steps, (QStringList{QStringLiteral("restart events"), QStringLiteral("refresh language"),
                                  QStringLiteral("forget workspace")}));
    EXPECT_EQ(workspace.count("GET", "/api/auth/me"), 1);
}

TEST_F(ConnectCommand, AnOpenSettingsWindowShowsTheNewAddressAndKey) {
    workspace.requireAuth({"cdk_new"});
    QCoro::waitFor(Keychain::save(QStringLiteral("cdk_old"), QString::fromLatin1(Keychain::desktopKeyAccount)));
    app->openSettings();
    auto* address = app->settingsWindow()->findChild<QLineEdit*>(QStringLiteral("workspaceField"));
    auto* typed = app->settingsWindow()->findChild<QLineEdit*>(QStringLiteral("keyField"));
    ASSERT_NE(address, nullptr);
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->text(), QStringLiteral("cdk_old"));
    run(("onyracorvale://connect?key=cdk_new&url=" + workspace.baseUrl().toStdString()).c_str());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return balloonText().startsWith(u"Connected"); }));
    EXPECT_EQ(address->text(), workspace.baseUrl());
    EXPECT_EQ(typed->text(), QStringLiteral("cdk_new"));
    EXPECT_EQ(app->settingsModel()->corvaleKey(), QStringLiteral("cdk_new"));
}

TEST_F(ConnectCommand, WithoutAnAddressItAsksAboutTheCurrentOneAndKeepsIt) {
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    answer = false;
    run("onyracorvale://connect?key=cdk_secret");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].message, QStringLiteral("Kas ühendada Corvalega?"));
    EXPECT_EQ(questions[0].information,
              QStringLiteral("Onyra Corvale Agents vestleb ja näitab teavitusi sinu nimel tööruumis "
                             "https://old.example.com."));
    EXPECT_EQ(questions[0].accept, QStringLiteral("Ühenda"));
    EXPECT_EQ(questions[0].reject, QStringLiteral("Tühista"));
}

TEST_F(ConnectCommand, DecliningChangesNothing) {
    answer = false;
    run("onyracorvale://connect?key=cdk_secret&url=https://new.example.com");
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), QStringLiteral("https://old.example.com"));
    EXPECT_EQ(key(), std::nullopt);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(appBalloon(), nullptr);
}

TEST_F(ConnectCommand, NoKeyOrARefusedAddressEndsItWithoutAQuestion) {
    QCoro::waitFor(Keychain::save(QStringLiteral("cdk_kept"), QString::fromLatin1(Keychain::desktopKeyAccount)));
    for (const char* url : {"onyracorvale://connect", "onyracorvale://connect?key=",
                            // A blank key would remove the stored one.
                            "onyracorvale://connect?key=%20%20", "onyracorvale://connect?key=%0A%09",
                            "onyracorvale://connect?key=cdk_secret&url=http://corvale.example.com",
                            "onyracorvale://connect?key=cdk_secret&url=HTTPS://corvale.example.com",
                            "onyracorvale://connect?key=cdk_secret&url=http://localhost.example.net",
                            // What the alert would not show plainly: line breaks, bidirectional and invisible marks.
                            "onyracorvale://connect?key=cdk_secret&url=https://evil.example%0A%0A%0A%0Acorvale.com",
                            "onyracorvale://connect?key=cdk_secret&url=https://evil.example/%E2%80%AEmoc.elavroc",
                            "onyracorvale://connect?key=cdk_secret&url=https://corvale%E2%80%8B.example.com",
                            "onyracorvale://connect?key=cdk_secret&url=https://corvale.example.com/%E2%81%A7x",
                            "onyracorvale://connect?key=cdk_secret&url=https://a%1B%5B2Jb.example.com",
                            // No host to name.
                            "onyracorvale://connect?key=cdk_secret&url=https://",
                            "onyracorvale://connect?key=cdk_secret&url=https:///path"}) {
        SCOPED_TRACE(url);
        run(url);
    }
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(key(), std::optional<QString>(QStringLiteral("cdk_kept")));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), QStringLiteral("https://old.example.com"));
}

TEST_F(ConnectCommand, AFailedKeySaveChangesNeitherTheKeyNorTheAddress) {
    QCoro::waitFor(Keychain::save(QStringLiteral("cdk_old"), QString::fromLatin1(Keychain::desktopKeyAccount)));
    keys.failure = QStringLiteral("The keyring is locked.");
    run(("onyracorvale://connect?key=cdk_new&url=" + workspace.baseUrl().toStdString()).c_str());
    ASSERT_EQ(questions.size(), 1u);
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !balloonText().isEmpty(); }));
    EXPECT_TRUE(balloonText().startsWith(u"Couldn't connect to Corvale: ")) << balloonText().toStdString();
    EXPECT_TRUE(balloonText().endsWith(u"The keyring is locked.")) << balloonText().toStdString();
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), QStringLiteral("https://old.example.com"));
    EXPECT_EQ(key(), std::optional<QString>(QStringLiteral("cdk_old")));
    EXPECT_TRUE(steps.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace.requests().size(), 0u);
}

TEST_F(ConnectCommand, AKeyFromTheEnvironmentIsNeverSentToTheLinksWorkspace) {
    qputenv("CORVALE_DESKTOP_KEY", "cdk_environment");
    run(("onyracorvale://connect?key=cdk_new&url=" + workspace.baseUrl().toStdString()).c_str());
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(balloonText(), QStringLiteral("The desktop key comes from the environment variable CORVALE_DESKTOP_KEY, "
                                            "so a connect link changes nothing."));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), QStringLiteral("https://old.example.com"));
    EXPECT_EQ(key(), std::nullopt);
    EXPECT_TRUE(steps.isEmpty());
    QCoreApplication::processEvents();
    EXPECT_EQ(workspace.requests().size(), 0u);
}

TEST_F(ConnectCommand, LinksWaitWhileTheQuestionIsOpenAndRunAfterItsAnswer) {
    holdAnswers = true;
    const QRect screen = QGuiApplication::screens().first()->geometry();
    app->open({QUrl(QStringLiteral("onyracorvale://connect?key=cdk_secret&url=https://new.example.com")),
               QUrl(QStringLiteral("onyracorvale://connect?key=cdk_other&url=https://other.example.com")),
               QUrl(QStringLiteral("onyracorvale://move?x=30&y=20")),
               QUrl(QStringLiteral("onyracorvale://say?text=Over%20the%20alert"))});
    // Nothing runs inside the caller (a socket's handler).
    EXPECT_TRUE(questions.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(app->isConfirming());
    app->open({QUrl(QStringLiteral("onyracorvale://say?text=Later"))});
    QCoreApplication::processEvents();
    scheduler.advance(1s);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_TRUE(frames.empty());
    EXPECT_EQ(appBalloon(), nullptr);

    // One question at a time: the second connect asks only once the first is answered.
    answerWith(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_TRUE(questions[1].server.contains(u"other.example.com"));
    EXPECT_TRUE(frames.empty());
    answerWith(false);
    QCoreApplication::processEvents();
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().target.topLeft(), screen.topLeft() + QPoint(30, 20));
    EXPECT_EQ(balloonText(), QStringLiteral("Later"));
    EXPECT_EQ(key(), std::nullopt);
}

TEST_F(ConnectCommand, TheQuestionNamesTheServerAndShortensALongAddressInTheMiddle) {
    answer = false;
    const QString tail = QStringLiteral("/the-end-of-the-path");
    const QString address = QStringLiteral("https://corvale.example.com:8443/") + QString(300, u'x') + tail;
    LinkCommands::run(QUrl(QStringLiteral("onyracorvale://connect?key=cdk_secret&url=") + address), *app);
    ASSERT_EQ(questions.size(), 1u);
    const AppDelegate::Confirmation& q = questions[0];
    EXPECT_EQ(q.server, QStringLiteral("Server: corvale.example.com:8443"));
    EXPECT_LE(q.address.size(), 80);
    EXPECT_TRUE(q.address.startsWith(u"https://corvale.example.com:8443/xxx"));
    EXPECT_TRUE(q.address.endsWith(tail));
    EXPECT_TRUE(q.address.contains(u'…'));
    EXPECT_TRUE(q.information.endsWith(q.address + u'.'));

    // Hidden characters in an address shown from elsewhere are written out.
    EXPECT_EQ(LinkCommands::visibleText(QStringLiteral("a\u202Eb\nc")), QStringLiteral("a\\u202Eb\\u000Ac"));
}

// A host written with look-alike letters is shown as the app will reach it, in the question's server line and in
// its sentence alike.
struct LookAlikeCase {
    const char* name;
    const char* link;   // the url item, percent-encoded as in the link; none: the stored address is asked about
    const char* stored; // the stored workspace address
    const char* server;
    const char* address;
};

class ConnectLookAlike : public ConnectCommand, public ::testing::WithParamInterface<LookAlikeCase> {};

TEST_P(ConnectLookAlike, ShowsTheHostInItsAsciiForm) {
    const LookAlikeCase& c = GetParam();
    answer = false;
    Settings::setValue(SettingsKey::corvaleURL, QString::fromUtf8(c.stored));
    QString link = QStringLiteral("onyracorvale://connect?key=cdk_secret");
    if (c.link)
        link += QStringLiteral("&url=") + QString::fromUtf8(c.link);
    LinkCommands::run(QUrl(link), *app);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].server, QString::fromUtf8(c.server));
    EXPECT_EQ(questions[0].address, QString::fromUtf8(c.address));
    EXPECT_TRUE(questions[0].information.endsWith(QString::fromUtf8(c.address) + u'.'));
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, ConnectLookAlike,
    ::testing::Values(
        LookAlikeCase{"CyrillicLetter", "https://corv%D0%B0le.example.com/", "https://old.example.com",
                      "Server: xn--corvle-6nf.example.com", "https://xn--corvle-6nf.example.com/"},
        LookAlikeCase{"LooksLikeTheDefault", "https://onyr%D0%B0.app/corvale", "https://old.example.com",
                      "Server: xn--onyr-83d.app", "https://xn--onyr-83d.app/corvale"},
        LookAlikeCase{"WithUserAndPort", "https://me@corv%D0%B0le.example.com:8443/%D0%B0", "https://old.example.com",
                      "Server: xn--corvle-6nf.example.com:8443", "https://me@xn--corvle-6nf.example.com:8443/\u0430"},
        LookAlikeCase{"FullWidthLetterIsTheAsciiHost", "https://%EF%BD%83orvale.example.com/",
                      "https://old.example.com", "Server: corvale.example.com", "https://corvale.example.com/"},
        LookAlikeCase{"StoredAddress", nullptr, "https://corv\u0430le.example.com",
                      "Server: xn--corvle-6nf.example.com", "https://xn--corvle-6nf.example.com"},
        LookAlikeCase{"PlainAsciiAsWritten", "https://Corvale.example.com/%C3%A4", "https://old.example.com",
                      "Server: corvale.example.com", "https://Corvale.example.com/ä"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConnectCommand, BehindTheOpenQuestionWaitsOnlyTheNewestConnect) {
    holdAnswers = true;
    QList<QUrl> links;
    for (int i = 1; i <= 5; ++i)
        links << QUrl(QStringLiteral("onyracorvale://connect?key=cdk_%1&url=https://w%1.example.com").arg(i));
    // Two at once, then one by one while the first question is open.
    app->open(links.mid(0, 2) + QList<QUrl>{QUrl(QStringLiteral("onyracorvale://say?text=Still%20here"))});
    QCoreApplication::processEvents();
    for (const QUrl& link : links.mid(2)) {
        app->open({link});
        QCoreApplication::processEvents();
    }
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].server, QStringLiteral("Server: w1.example.com"));
    answerWith(false);
    QCoreApplication::processEvents();
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(questions[1].server, QStringLiteral("Server: w5.example.com"));
    answerWith(false);
    QCoreApplication::processEvents();
    EXPECT_EQ(questions.size(), 2u);
    // Other links are not dropped with the connect links.
    EXPECT_EQ(balloonText(), QStringLiteral("Still here"));
}

TEST_F(ConnectCommand, AFailedTestIsSaidAndTheKeyNeverShows) {
    FakeServer refusing;
    refusing.onJson("POST", "/api/auth/desktop/token", 401, R"({"detail":"no"})");
    run(("onyracorvale://connect?key=cdk_topsecret&url=" + refusing.baseUrl().toStdString()).c_str());
    ASSERT_TRUE(FakeServer::waitUntil([&] { return balloonText().startsWith(u"Couldn't"); }));
    EXPECT_TRUE(balloonText().startsWith(QStringLiteral("Couldn't connect to Corvale: ")));
    EXPECT_FALSE(balloonText().contains(u"cdk_topsecret"));
    EXPECT_FALSE(questions[0].information.contains(u"cdk_topsecret"));
    EXPECT_EQ(key(), std::optional<QString>(QStringLiteral("cdk_topsecret")));
}

TEST(ConnectAlert, ShowsItsTextsPlainlyWithTheAddressAndTheTitleUncut) {
    const QString address =
        QStringLiteral("https://corvale.example.com/<a href=\"file:///etc\">here</a><b>x</b>/") + QString(20, u'y');
    const AppDelegate::Confirmation question{
        QStringLiteral("Connect to Corvale?"),
        QStringLiteral("Onyra Corvale Agents will chat and show notifications as you in the workspace at ") + address +
            u'.',
        QStringLiteral("Connect"),
        QStringLiteral("Cancel"),
        address,
        QStringLiteral("Server: corvale.example.com")};
    const auto box = AppDelegate::confirmationBox(question);
    box->show();
    QCoreApplication::processEvents();
    int texts = 0;
    for (const QLabel* label : box->findChildren<QLabel*>()) {
        if (label->text().isEmpty())
            continue; // the icon
        ++texts;
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
    }
    EXPECT_EQ(texts, 3);
    const auto* information = box->findChild<QLabel*>(QStringLiteral("confirmationInformation"));
    const auto* server = box->findChild<QLabel*>(QStringLiteral("confirmationServer"));
    ASSERT_NE(information, nullptr);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(server->text(), QStringLiteral("Server: corvale.example.com"));
    // The address fits on one line of the information, and the title beside the title bar's buttons.
    EXPECT_GE(information->width(), information->fontMetrics().horizontalAdvance(address + u'.'));
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(QStringLiteral("Onyra Corvale Agents")) + 150);

    QPushButton* preferred = nullptr;
    for (QPushButton* b : box->findChildren<QPushButton*>())
        if (b->isDefault())
            preferred = b;
    ASSERT_NE(preferred, nullptr);
    EXPECT_EQ(preferred->text(), QStringLiteral("Connect"));
    preferred->click();
    EXPECT_EQ(box->result(), QDialog::Accepted);
}

} // namespace
