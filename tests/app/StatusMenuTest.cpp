#include "stage/TimeFixture.h"
#include "stage/MenuInspect.h"

#include "app/StatusMenu.h"
#include "stage/ClosureMenuItem.h"

#include <QMenu>
#include <QSystemTrayIcon>

using namespace timefix;
using menuinspect::find;
using menuinspect::titles;

namespace {


const QString agentsSubmenu = QStringLiteral("[Dorak | Temsa | Rulo | Yvra | --- | Next Agent]");
const QStringList tail{"---",          "Agents",      agentsSubmenu, "Hide Agent", "---",
                       "Open Corvale", "Mute Sounds", "Settings…",   "---",        "Quit Onyra Corvale Agents"};

struct Counters {
    int corvale = 0;
    int settings = 0;
    int quits = 0;
};

StatusMenu::Hooks hooks(Counters& counters, std::function<StageViewController*()> stage) {
    StatusMenu::Hooks h;
    h.stage = std::move(stage);
    h.openCorvale = [&counters] { ++counters.corvale; };
    h.openSettings = [&counters] { ++counters.settings; };
    h.quit = [&counters] { ++counters.quits; };
    return h;
}

class StatusMenuTest : public StageTime {
protected:
    void SetUp() override {
        StageTime::SetUp();
        status = std::make_unique<StatusMenu>(hooks(counters, [this] { return stage.get(); }), TimeTracker::shared());
    }
    void TearDown() override {
        status.reset();
        StageTime::TearDown();
    }

    // The menu as it opens.
    QStringList open() {
        emit status->menu().aboutToShow();
        return titles(status->menu().actions());
    }
    QAction* item(const QString& title) { return find(status->menu().actions(), title); }

    // A running timer on an entry whose label is exactly `label` (no task).
    void runningOn(const QString& label) {
        QJsonObject state{{"enabled", true}, {"review", QJsonArray{}}};
        const QDateTime serverNow = QDateTime::currentDateTimeUtc().addSecs(600);
        state["server_now"] = serverNow.toString(Qt::ISODate);
        state["active"] = QJsonObject{
            {"id", "e1"}, {"project_name", label}, {"started_at", serverNow.addSecs(-75 * 60).toString(Qt::ISODate)}};
        stateBody = QJsonDocument(state).toJson();
    }

    Counters counters;
    std::unique_ptr<StatusMenu> status;
};

TEST_F(StatusMenuTest, WithoutAWorkspaceTheMenuHasNoTimerItemAndNoTitle) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    EXPECT_EQ(open(), QStringList({"Chat…", "New Conversation"}) + tail);
    EXPECT_TRUE(status->title().isEmpty());
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_EQ(status->menu().title(), QStringLiteral("Onyra Corvale Agents"));
    EXPECT_EQ(status->item().contextMenu(), &status->menu());
    EXPECT_FALSE(status->item().icon().isNull());
}

struct LabelCase {
    const char* name;
    QString label;
    QString shown;
};

class StatusMenuTitle : public StatusMenuTest, public ::testing::WithParamInterface<LabelCase> {};

TEST_P(StatusMenuTitle, ARunningTimerShowsItsShortLabelAndTheFullOneInTheToolTipAndTheStopItem) {
    runningOn(GetParam().label);
    readTracker();
    EXPECT_EQ(status->title(), QStringLiteral(" 1:15 · ") + GetParam().shown);
    EXPECT_EQ(status->toolTip(), QStringLiteral("1:15 · ") + GetParam().shown + "\nTimer: " + GetParam().label);
    EXPECT_EQ(open(),
              QStringList({"Chat…", "New Conversation", "---", "Stop Timer — " + GetParam().label + " · 1:15"}) + tail);
}

INSTANTIATE_TEST_SUITE_P(
    Labels, StatusMenuTitle,
    ::testing::Values(LabelCase{"NineteenCharactersAreCut", "Pine House Redesign", "Pine House Redesi…"},
                      LabelCase{"EighteenCharactersStayWhole", "Pine House Redesig", "Pine House Redesig"},
                      LabelCase{"AnAmpersandStaysPlain", "R&D", "R&D"},
                      // Characters as the user sees them, not UTF-16 units: an emoji counts once and is never split.
                      LabelCase{"EighteenWithAnEmojiStayWhole", "🚀 Pine House Redes", "🚀 Pine House Redes"},
                      LabelCase{"TheCutKeepsAnEmojiWhole", "Pine House Redes🚀xy", "Pine House Redes🚀…"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(StatusMenuTest, StoppingTheTimerEmptiesTheTitleAtTheNextRedraw) {
    readTracker();
    EXPECT_FALSE(status->title().isEmpty());
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    status->showTimer();
    EXPECT_TRUE(status->toolTip().endsWith(u"\nTaimer: Pine House · Design"));
    Settings::remove(SettingsKey::language);

    open();
    timer(true, false); // what the workspace says once the timer is stopped
    item("Stop Timer — Pine House · Design · 1:15")->trigger();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", "/api/time/entries/e1/stop") == 1; }));
    readTracker();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return !TimeTracker::shared().isRunning(); }));
    EXPECT_TRUE(status->title().isEmpty());
    EXPECT_TRUE(status->toolTip().isEmpty());
    EXPECT_EQ(open(), QStringList({"Chat…", "New Conversation", "---", "Start Timer",
                                   "[Pine House · Design | R&D | --- | Without a Project | Other Project…]"}) +
                          tail);
}

TEST_F(StatusMenuTest, OpeningTheMenuRefreshesTheTrackerAndTrackingOffHidesTheTimerItem) {
    timer(false, false);
    readTracker();
    const int before = refreshes;
    EXPECT_EQ(open(), QStringList({"Chat…", "New Conversation"}) + tail);
    EXPECT_TRUE(FakeServer::waitUntil([&] { return refreshes > before; })) << "each opening starts a refresh";
}

TEST_F(StatusMenuTest, TheItemsReachTheStageAndTheApp) {
    open();
    EXPECT_EQ(item("Chat…")->shortcut(),
              QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space)));
    EXPECT_EQ(item("Settings…")->shortcut(), QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)));
    EXPECT_EQ(item("Quit Onyra Corvale Agents")->shortcut(),
              QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)));

    item("Chat…")->trigger();
    ASSERT_NE(balloon(), nullptr);
    EXPECT_FALSE(state().inputHidden);

    ChatSession::remember(QStringLiteral("th-old"), CorvaleAgent::dorak, clock);
    stage->chatSession().setThreadId(QStringLiteral("th-old"));
    item("New Conversation")->trigger();
    EXPECT_FALSE(stage->chatSession().threadId().has_value());
    EXPECT_FALSE(ChatSession::recentThread(CorvaleAgent::dorak, clock).has_value());

    item("Open Corvale")->trigger();
    item("Settings…")->trigger();
    item("Quit Onyra Corvale Agents")->trigger();
    EXPECT_EQ(counters.corvale, 1);
    EXPECT_EQ(counters.settings, 1);
    EXPECT_EQ(counters.quits, 1);

    QAction* agents = item("Agents");
    EXPECT_TRUE(find(agents->menu()->actions(), "Dorak")->isChecked());
    find(agents->menu()->actions(), "Temsa")->trigger();
    scheduler.advance(3s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));

    open();
    item("Hide Agent")->trigger();
    scheduler.advance(1s);
    EXPECT_TRUE(stage->player().isHidden());
    const QStringList hidden = open();
    EXPECT_EQ(hidden.value(hidden.indexOf("Agents") + 2), QStringLiteral("Show Agent"));
    item("Show Agent")->trigger();
    scheduler.advance(1s);
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(window->isVisible());
}

TEST_F(StatusMenuTest, MuteStopsTheSpeechAtOnceAndShowsAtTheNextOpening) {
    open();
    QAction* mute = item("Mute Sounds");
    EXPECT_FALSE(mute->isChecked());
    stage->player().speech().say(QStringLiteral("Hello"), QLocale());
    const int stops = speech->stops;
    mute->trigger();
    EXPECT_TRUE(stage->player().isMuted());
    EXPECT_TRUE(Settings::value(SettingsKey::isMuted));
    EXPECT_GT(speech->stops, stops);
    EXPECT_FALSE(speech->speaking);

    open();
    EXPECT_TRUE(item("Mute Sounds")->isChecked());
    item("Mute Sounds")->trigger();
    EXPECT_FALSE(stage->player().isMuted());
    EXPECT_FALSE(Settings::value(SettingsKey::isMuted));
    open();
    EXPECT_FALSE(item("Mute Sounds")->isChecked());
}

TEST_F(StatusMenuTest, ItemsDoNothingOnceTheStageIsGone) {
    open();
    const QList<QAction*> items = status->menu().actions();
    stage.reset();
    for (const char* title : {"Chat…", "New Conversation", "Hide Agent", "Mute Sounds"})
        find(items, title)->trigger();
    EXPECT_FALSE(Settings::value(SettingsKey::isMuted));
    const QStringList titlesNow = open();
    EXPECT_EQ(titlesNow.value(titlesNow.indexOf("Agents") + 2), QStringLiteral("Show Agent"));
    item("Show Agent")->trigger();
}

TEST_F(StatusMenuTest, TheMenuSpeaksEstonian) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(open(), (QStringList{"Vestle…", "Uus vestlus", "---", "Agendid",
                                   "[Dorak | Temsa | Rulo | Yvra | --- | Järgmine agent]", "Peida agent", "---",
                                   "Ava Corvale", "Vaigista helid", "Seaded…", "---", "Sulge Onyra Corvale Agents"}));
}

// A stage that has not brought on a character yet.
class StatusMenuBeforeACharacter : public stagefix::StageTest {};

TEST_F(StatusMenuBeforeACharacter, TheAgentsSubmenuChecksTheLastUsedOneAndShowBringsItOn) {
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("temsa"));
    Counters counters;
    StatusMenu status(hooks(counters, [this] { return stage.get(); }), TimeTracker::shared());
    emit status.menu().aboutToShow();
    const QList<QAction*> items = status.menu().actions();
    QAction* agents = find(items, "Agents");
    ASSERT_NE(agents, nullptr);
    EXPECT_TRUE(find(agents->menu()->actions(), "Temsa")->isChecked());
    EXPECT_FALSE(find(agents->menu()->actions(), "Dorak")->isChecked());
    find(items, "Show Agent")->trigger();
    scheduler.advance(1s);
    EXPECT_EQ(onStage(), QStringLiteral("temsa"));
}

} // namespace
