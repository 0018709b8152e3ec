#include "MenuInspect.h"
#include "TimeFixture.h"

#include "activity/DailyReport.h"
#include "platform/LinkOpener.h"
#include "stage/ClosureMenuItem.h"

#include <QAbstractButton>
#include <QMenu>
#include <QScreen>
#include <atomic>

using namespace timefix;
using menuinspect::find;
using menuinspect::titles;

namespace {

QString key(Qt::KeyboardModifiers modifiers, Qt::Key key) {
    return QKeySequence(QKeyCombination(modifiers, key)).toString();
}

const QString ctrlAlt1 = key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_1);

// ---- the characters submenu, over a folder of its own ----

struct CharactersCase {
    const char* name;
    QStringList ids;
    std::optional<QString> current;
    QStringList titles;
    QString next; // what "Next Agent" chooses; empty without one
};

class CharactersMenu : public ::testing::TestWithParam<CharactersCase> {};

TEST_P(CharactersMenu, ListsTheCharactersChecksTheCurrentAndChoosesTheNext) {
    const CharactersCase& c = GetParam();
    fixtures::Folder folder;
    for (const QString& id : c.ids) {
        QJsonObject def = fixtures::definition(id);
        def[QStringLiteral("name")] = id == u"odd" ? QStringLiteral("Odd & Co") : id.toUpper();
        fixtures::writeCharacter(folder.path(), id, def);
    }
    CharacterLibrary library(folder.path());
    QStringList chosen;
    std::unique_ptr<QMenu> menu(StageViewController::charactersMenu(
        library, c.current, [&](const QString& id) { chosen << id; }, nullptr));

    EXPECT_EQ(menu->title(), QStringLiteral("Agents"));
    EXPECT_EQ(titles(menu->actions()), c.titles);
    const QList<QAction*> items = menu->actions();
    for (qsizetype i = 0; i < c.ids.size(); ++i) {
        EXPECT_EQ(items.value(i)->isChecked(), c.current == c.ids.value(i)) << c.ids.value(i).toStdString();
        items.value(i)->trigger();
    }
    EXPECT_EQ(chosen, c.ids) << "each item chooses its own id";
    chosen.clear();
    if (c.next.isEmpty()) {
        EXPECT_EQ(find(items, "Next Agent"), nullptr);
    } else {
        QAction* next = find(items, "Next Agent");
        ASSERT_NE(next, nullptr);
        EXPECT_EQ(next->shortcut().toString(), key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Tab));
        next->trigger();
        EXPECT_EQ(chosen, QStringList{c.next});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, CharactersMenu,
                         ::testing::Values(CharactersCase{"OneCharacterHasNoNext", {"temsa"}, "temsa", {"Temsa"}, {}},
                                           CharactersCase{"NextAfterTheLastIsTheFirst",
                                                          {"dorak", "temsa", "rulo"},
                                                          "rulo",
                                                          {"Dorak", "Temsa", "Rulo", "---", "Next Agent"},
                                                          "dorak"},
                                           CharactersCase{"NextFollowsTheCurrent",
                                                          {"dorak", "temsa", "rulo"},
                                                          "dorak",
                                                          {"Dorak", "Temsa", "Rulo", "---", "Next Agent"},
                                                          "temsa"},
                                           CharactersCase{"NoCurrentStartsAtTheFirst",
                                                          {"dorak", "temsa"},
                                                          std::nullopt,
                                                          {"Dorak", "Temsa", "---", "Next Agent"},
                                                          "dorak"},
                                           CharactersCase{"AnUnknownCurrentStartsAtTheFirst",
                                                          {"dorak", "temsa"},
                                                          "gone",
                                                          {"Dorak", "Temsa", "---", "Next Agent"},
                                                          "dorak"},
                                           CharactersCase{"OtherCharactersGoByTheirNameAfterThePersonas",
                                                          {"yvra", "odd"},
                                                          "odd",
                                                          {"Yvra", "Odd & Co", "---", "Next Agent"},
                                                          "yvra"},
                                           CharactersCase{"NoCharactersLeaveItEmpty", {}, std::nullopt, {}, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CharactersMenuItems, PersonasCarryTheirNumberAndOthersNone) {
    fixtures::Folder folder({QStringLiteral("yvra"), QStringLiteral("dorak"), QStringLiteral("zeta")});
    CharacterLibrary library(folder.path());
    std::unique_ptr<QMenu> menu(StageViewController::charactersMenu(library, std::nullopt, {}, nullptr));
    const QList<QAction*> items = menu->actions();
    ASSERT_GE(items.size(), 3);
    EXPECT_EQ(items[0]->shortcut().toString(), ctrlAlt1);
    EXPECT_EQ(items[1]->shortcut().toString(), key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_4));
    EXPECT_TRUE(items[2]->shortcut().isEmpty());
    EXPECT_EQ(items[2]->text(), QStringLiteral("ZETA")) << "the definition's name";
    items[0]->trigger(); // no chooser given: nothing happens

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    std::unique_ptr<QMenu> estonian(StageViewController::charactersMenu(library, "dorak", {}, nullptr));
    EXPECT_EQ(estonian->title(), QStringLiteral("Agendid"));
    EXPECT_EQ(titles(estonian->actions()).last(), QStringLiteral("Järgmine agent"));
    Settings::remove(SettingsKey::language);
}

TEST(CharactersMenuItems, ACharacterThatDoesNotLoadGoesByItsId) {
    fixtures::Folder folder({QStringLiteral("dorak")});
    QDir().mkpath(folder.path() + "/broken");
    fixtures::writeFile(folder.path() + "/broken/character.json", "{not json");
    CharacterLibrary library(folder.path());
    std::unique_ptr<QMenu> menu(StageViewController::charactersMenu(library, std::nullopt, {}, nullptr));
    EXPECT_EQ(titles(menu->actions()), (QStringList{"Dorak", "broken", "---", "Next Agent"}));
}

// ---- the context menu ----

class Menus : public StageTime {
protected:
    void SetUp() override {
        StageTime::SetUp();
        StageRequests& requests = stage->requests();
        QObject::connect(&requests, &StageRequests::settingsRequested, [this] { ++settingsOpened; });
        QObject::connect(&requests, &StageRequests::reportRequested, [this](QDate d) { reportDays << d; });
        QObject::connect(&requests, &StageRequests::reportsFolderRequested, [this] { ++foldersOpened; });
        QObject::connect(&requests, &StageRequests::quitRequested, [this] { ++quits; });
    }

    void TearDown() override {
        menu.reset();
        StageTime::TearDown();
    }

    void onStageNow(const QString& id) {
        stage->bringOn(id);
        scheduler.advance(2s);
        ASSERT_EQ(onStage(), id);
    }

    QStringList contextTitles() {
        menu.reset(stage->contextMenu(nullptr));
        return menu ? titles(menu->actions()) : QStringList{QStringLiteral("(no menu)")};
    }
    QAction* item(const QString& title) { return menu ? find(menu->actions(), title) : nullptr; }

    // The tail every context menu ends with, after the persona's own groups.
    static QStringList tail(const QString& current) {
        QStringList agents;
        for (const char* id : {"dorak", "temsa", "rulo", "yvra"}) {
            QString name = QString::fromLatin1(id);
            name[0] = name[0].toUpper();
            agents << name;
        }
        Q_UNUSED(current);
        return {"---",
                "Choose Agent",
                "[" + agents.join(" | ") + " | --- | Next Agent]",
                "Settings…",
                "Hide",
                "---",
                "Quit Onyra Corvale Agents"};
    }

    std::unique_ptr<QMenu> menu;
    int settingsOpened = 0;
    int foldersOpened = 0;
    int quits = 0;
    QList<QDate> reportDays;
};

TEST_F(Menus, DorakOffersTheApprovalsAndToAnAdministratorTheBoardReportFirst) {
    readTracker();
    EXPECT_EQ(onStage(), QStringLiteral("dorak"));
    EXPECT_EQ(contextTitles(),
              QStringList({"Chat with Dorak…", "New Conversation", "---", "Approvals ↗"}) + tail("dorak"))
        << "yvra is usable: no report items here";

    administrator(true);
    TimeTracker::shared().forgetWorkspace(); // the role is re-read only after a while
    readTracker();
    EXPECT_EQ(contextTitles(),
              QStringList({"Chat with Dorak…", "New Conversation", "---", "Dorak's Report", "Approvals ↗"}) +
                  tail("dorak"));

    RecordedLinks links;
    item("Approvals ↗")->trigger();
    EXPECT_EQ(links.links, QList<QUrl>{QUrl(server.baseUrl() + "/approvals")});

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    const QStringList et = contextTitles();
    EXPECT_EQ(et.mid(0, 5), (QStringList{"Vestle Dorakiga…", "Uus vestlus", "---", "Doraki raport", "Kinnitused ↗"}));
    EXPECT_EQ(et.mid(6), (QStringList{"Vali agent", "[Dorak | Temsa | Rulo | Yvra | --- | Järgmine agent]", "Seaded…",
                                      "Peida", "---", "Sulge Onyra Corvale Agents"}));
}

TEST_F(Menus, ReportItemsMoveToTheOtherPersonasOnlyWhenYvraIsNotUsable) {
    onStageNow("temsa");
    EXPECT_EQ(contextTitles(),
              QStringList({"Chat with Temsa…", "New Conversation", "---", "Clients ↗"}) + tail("temsa"))
        << "enabled personas not read yet: yvra counts as usable";

    agents(R"({"agents":[{"id":"dorak"},{"id":"temsa"}]})");
    readTracker();
    EXPECT_EQ(contextTitles(), QStringList({"Chat with Temsa…", "New Conversation", "---", "Clients ↗", "---",
                                            "Today's Report", "Open Reports Folder"}) +
                                   tail("temsa"));

    clock.setNow(QDateTime(QDate(2026, 3, 4), QTime(9, 30)));
    item("Today's Report")->trigger();
    item("Open Reports Folder")->trigger();
    EXPECT_EQ(reportDays, QList<QDate>{QDate(2026, 3, 4)});
    EXPECT_EQ(foldersOpened, 1);

    // The report items and Quit keep working without the stage; the others do nothing.
    QAction* report = item("Today's Report");
    QAction* hide = item("Hide");
    QAction* quit = item("Quit Onyra Corvale Agents");
    stage.reset();
    report->trigger();
    hide->trigger();
    quit->trigger();
    EXPECT_EQ(reportDays.size(), 2);
    EXPECT_EQ(quits, 1);
}

TEST_F(Menus, RuloOffersTheProjects) {
    onStageNow("rulo");
    EXPECT_EQ(contextTitles(),
              QStringList({"Chat with Rulo…", "New Conversation", "---", "Projects ↗"}) + tail("rulo"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(contextTitles().mid(0, 4), (QStringList{"Vestle Ruloega…", "Uus vestlus", "---", "Projektid ↗"}));
}

TEST_F(Menus, YvraCarriesTheTimeItemsAndAlwaysTheReportItems) {
    timer(true, false);
    readTracker();
    onStageNow("yvra");
    const QStringList all = contextTitles();
    EXPECT_EQ(all.mid(0, 13), (QStringList{"Chat with Yvra…", "New Conversation", "---", "Start Timer",
                                           "[Pine House · Design | R&D | --- | Without a Project | Other Project…]",
                                           "Log Time…", "Log Today's Time…", "---", "I'm Sick…", "Request Time Off…",
                                           "---", "Today's Report", "Open Reports Folder"}));
    EXPECT_EQ(all.mid(13), tail("yvra"));

    // Without a workspace yvra has no time items, but the reports are local.
    qunsetenv("CORVALE_DESKTOP_KEY");
    EXPECT_EQ(contextTitles(),
              QStringList({"Chat with Yvra…", "New Conversation", "---", "Today's Report", "Open Reports Folder"}) +
                  tail("yvra"));
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(contextTitles().mid(0, 5),
              (QStringList{"Vestle Yvraiga…", "Uus vestlus", "---", "Tänane aruanne", "Ava aruannete kaust"}));
}

TEST_F(Menus, TheFixedItemsChatResetChooseOpenSettingsHideAndQuit) {
    contextTitles();
    QAction* chat = item("Chat with Dorak…");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->shortcut().toString(), key(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space));
    for (const char* title : {"New Conversation", "Settings…", "Hide", "Approvals ↗", "Quit Onyra Corvale Agents"})
        EXPECT_TRUE(item(title)->shortcut().isEmpty()) << title;

    chat->trigger();
    ASSERT_NE(balloon(), nullptr);
    EXPECT_FALSE(state().inputHidden);

    // A remembered thread is forgotten by a new conversation, which opens the chat afresh.
    ChatSession::remember(QStringLiteral("th-old"), CorvaleAgent::dorak, clock);
    stage->chatSession().setThreadId(QStringLiteral("th-old"));
    stage->closeChat();
    item("New Conversation")->trigger();
    EXPECT_FALSE(stage->chatSession().threadId().has_value());
    EXPECT_FALSE(ChatSession::recentThread(CorvaleAgent::dorak, clock).has_value());
    EXPECT_EQ(stage->chatSession().agent(), CorvaleAgent::dorak);
    ASSERT_NE(balloon(), nullptr);

    item("Settings…")->trigger();
    EXPECT_EQ(settingsOpened, 1);
    item("Quit Onyra Corvale Agents")->trigger();
    EXPECT_EQ(quits, 1);

    QAction* choose = item("Choose Agent");
    ASSERT_NE(choose->menu(), nullptr);
    EXPECT_TRUE(find(choose->menu()->actions(), "Dorak")->isChecked());
    find(choose->menu()->actions(), "Rulo")->trigger();
    scheduler.advance(3s);
    EXPECT_EQ(onStage(), QStringLiteral("rulo"));

    contextTitles();
    item("Hide")->trigger();
    scheduler.advance(1s);
    EXPECT_TRUE(stage->player().isHidden());
    EXPECT_FALSE(window->isVisible());
}

TEST_F(Menus, ARightClickPopsUpAFreshMenuAndNoneWithoutACharacter) {
    stage->showContextMenu(QPoint(320, 220));
    QPointer<QMenu> first = stage->openContextMenu();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(titles(first->actions()).value(0), QStringLiteral("Chat with Dorak…"));
    stage->showContextMenu(QPoint(320, 220));
    EXPECT_NE(stage->openContextMenu(), first.data());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the earlier menu is not kept";
    stage->openContextMenu()->close();
}

TEST_F(StageTest, ARightClickWhileNoCharacterIsLoadedShowsNoMenu) {
    ASSERT_FALSE(stage->player().sheet());
    stage->showContextMenu(QPoint(10, 10));
    EXPECT_EQ(stage->openContextMenu(), nullptr);
    EXPECT_EQ(stage->contextMenu(nullptr), nullptr);
}

// ---- the board report ----

class BoardReport : public Menus {
protected:
    void SetUp() override {
        Menus::SetUp();
        administrator(true);
        readTracker();
    }
    void board(int status, const QByteArray& body) { server.onJson("GET", "/api/dorak/board", status, body); }
    void fetch() {
        const int before = server.count("GET", "/api/dorak/board");
        contextTitles();
        item("Dorak's Report")->trigger();
        ASSERT_TRUE(until([&] { return server.count("GET", "/api/dorak/board") > before; }));
    }
};

TEST_F(BoardReport, AWorkspaceWithoutAReportSaysSo) {
    board(200, R"({"boardReport":null})");
    fetch();
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_EQ(state().message,
              QStringLiteral("I haven't written a report yet — run the first one in Corvale, on my page."));
    EXPECT_EQ(stage->reportPanel(), nullptr);
}

TEST_F(BoardReport, AFailedFetchSaysTheError) {
    board(500, R"({"detail":"The board is being rebuilt"})");
    fetch();
    ASSERT_TRUE(until([&] { return balloon() != nullptr; }));
    EXPECT_TRUE(state().message.contains(u"The board is being rebuilt")) << state().message.toStdString();
    EXPECT_EQ(stage->reportPanel(), nullptr);
}

TEST_F(BoardReport, AReportOpensOnePanelThatASecondReplacesAndItsButtonsClose) {
    board(200, R"({"boardReport":{"healthScore":72,"healthLine":"Steady","narrative":"All good."}})");
    stage->openChat(false);
    fetch();
    ASSERT_TRUE(until([&] { return stage->reportPanel() != nullptr; }));
    EXPECT_EQ(balloon(), nullptr) << "the chat closes for the report";
    QPointer<DorakReportPanel> first = stage->reportPanel();
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->parentWidget(), window.get());

    fetch();
    ASSERT_TRUE(until([&] { return stage->reportPanel() != nullptr && stage->reportPanel() != first.data(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "replaced, not added";
    EXPECT_EQ(window->findChildren<DorakReportPanel*>().size(), 1);

    QPointer<DorakReportPanel> second = stage->reportPanel();
    second->onClose();
    EXPECT_EQ(stage->reportPanel(), nullptr);

    fetch();
    ASSERT_TRUE(until([&] { return stage->reportPanel() != nullptr; }));
    RecordedLinks links;
    auto* open = stage->reportPanel()->findChild<QAbstractButton*>(QStringLiteral("openButton"));
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(links.links, QList<QUrl>{QUrl(server.baseUrl() + "/agents/dorak")});
    EXPECT_EQ(stage->reportPanel(), nullptr);
}

TEST_F(BoardReport, ThePanelFollowsTheCharacterAndAHiddenOneComesBackForIt) {
    std::atomic_bool release = false;
    server.onHandler("GET", "/api/dorak/board", [&release](const RecordedRequest&) {
        CannedReply reply = CannedReply::json(R"({"boardReport":{"healthScore":72,"healthLine":"Steady"}})");
        reply.after = [&release] { return release.load(); };
        return reply;
    });
    fetch();
    stage->player().delegate()->playerWantsToDisappear(stage->player());
    scheduler.advance(1s);
    ASSERT_TRUE(stage->player().isHidden());
    release = true;
    ASSERT_TRUE(until([&] { return stage->reportPanel() != nullptr; }));
    EXPECT_FALSE(stage->player().isHidden()) << "the panel never stands beside nothing";
    EXPECT_TRUE(window->isVisible());

    DorakReportPanel* panel = stage->reportPanel();
    const auto beside = [&] {
        return panelFrameBeside(window->frameGeometry(), window->screen()->availableGeometry(), panel->size());
    };
    // Dragged, moved by a link, resized: the panel stays beside the character every time.
    window->move(520, 330);
    QCoreApplication::processEvents();
    EXPECT_EQ(panel->geometry(), beside()) << "dragged";
    stage->move(QPointF(40, 300));
    EXPECT_EQ(panel->geometry(), beside()) << "moved";
    Settings::setValue(SettingsKey::scale, 2.0);
    stage->settingsDidChange();
    EXPECT_EQ(window->width(), 200);
    EXPECT_EQ(panel->geometry(), beside()) << "resized";
    Settings::remove(SettingsKey::scale);
}

// ---- daily report announcements ----

TEST_F(Menus, AReportOrIntakeResultBringsTheHiddenCharacterOn) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    const auto hide = [&] {
        stage->player().delegate()->playerWantsToDisappear(stage->player());
        scheduler.advance(1s);
        ASSERT_TRUE(stage->player().isHidden());
    };
    hide();
    stage->showReport(DailyReport::Report{folder.path() + "/x.md", QStringLiteral("A focused day")}, day);
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(state().message, QStringLiteral("A focused day"));

    hide();
    stage->finishReceiving(
        {.documents = {CorvaleDocument{QStringLiteral("d1"), QStringLiteral("a.pdf"), QStringLiteral("Uploads")}}}, {});
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(state().message.startsWith(QStringLiteral("Saved 1 file in Corvale → Uploads.")));
}

TEST_F(Menus, AReportWhoseProgressWasReplacedWaitsForTheBalloon) {
    stage->showReportProgress(day);
    stage->openChat(false);
    const QString greeting = state().message;
    stage->showReport(DailyReport::Report{folder.path() + "/x.md", QStringLiteral("A focused day")}, day);
    EXPECT_EQ(state().message, greeting);
    stage->closeChat();
    scheduler.advance(10ms);
    EXPECT_EQ(state().message, QStringLiteral("A focused day"));
}

TEST_F(Menus, AReportInProgressShowsItsDayAndTheResultOpensTheFile) {
    const QDate reportDay(2026, 3, 1);
    stage->player().setHidden(true);
    window->hide();
    stage->showReportProgress(reportDay);
    ASSERT_NE(balloon(), nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(state().title, QStringLiteral("Daily report"));
    EXPECT_EQ(state().message, DailyReport::writingMessage(reportDay, clock));
    EXPECT_EQ(state().status, BalloonStatus::working);
    EXPECT_FALSE(state().clickable);
    EXPECT_FALSE(stage->hasPendingAction());

    const QString path = folder.path() + "/2026-03-01.md";
    fixtures::writeFile(path, "# 1 March\n");
    stage->showReport(DailyReport::Report{path, QStringLiteral("A focused day")}, reportDay);
    EXPECT_EQ(state().title, QStringLiteral("Daily report"));
    EXPECT_EQ(state().message, QStringLiteral("A focused day"));
    EXPECT_EQ(state().status, BalloonStatus::success);
    EXPECT_EQ(state().hint, DailyReport::openHint(reportDay, clock));
    EXPECT_TRUE(state().clickable);

    RecordedLinks links;
    emit balloon()->messageClicked();
    EXPECT_EQ(links.links, QList<QUrl>{QUrl::fromLocalFile(path)});
    EXPECT_EQ(balloon(), nullptr) << "the click closes the chat";
}

TEST_F(Menus, AFailedReportShowsTheErrorAndLeavesNoClickAction) {
    stage->showReport(DailyReport::Report{folder.path() + "/x.md", QStringLiteral("Earlier")}, day);
    ASSERT_TRUE(stage->hasPendingAction());
    stage->showReport(std::unexpected(DailyReport::ReportError::noActivity()), day);
    EXPECT_EQ(state().message, DailyReport::ReportError::noActivity().description());
    EXPECT_EQ(state().status, BalloonStatus::failure);
    EXPECT_FALSE(state().clickable);
    EXPECT_FALSE(stage->hasPendingAction());
}

} // namespace
