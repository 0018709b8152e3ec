#include "MenuInspect.h"
#include "TimeFixture.h"

#include "platform/LinkOpener.h"
#include "stage/ClosureMenuItem.h"

#include <QMenu>

using namespace timefix;
using menuinspect::find;
using menuinspect::titles;

namespace {

class TimeMenu : public StageTime {
protected:
    QList<QAction*> yvraActions() { return stage->yvraActions(&menu); }
    QMenu menu;
};

TEST_F(TimeMenu, ARunningTimerOffersToStopItAndTheMenuRefreshesTheMirror) {
    readTracker();
    const int statesBefore = server.count("GET", "/api/time/state");
    const QList<QAction*> items = yvraActions();
    EXPECT_EQ(titles(items), (QStringList{"Stop Timer — Pine House · Design · 1:15", "Log Time…", "Log Today's Time…",
                                          "---", "I'm Sick…", "Request Time Off…"}));
    for (QAction* item : items) {
        EXPECT_TRUE(item->shortcut().isEmpty());
        EXPECT_EQ(item->parent(), &menu);
    }
    EXPECT_TRUE(FakeServer::waitUntil([&] { return server.count("GET", "/api/time/state") > statesBefore; }))
        << "opening the menu starts a refresh";

    find(items, "Stop Timer — Pine House · Design · 1:15")->trigger();
    EXPECT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", "/api/time/entries/e1/stop") == 1; }));

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(titles(yvraActions()).value(0), QStringLiteral("Peata taimer — Pine House · Design · 1:15"));
}

TEST_F(TimeMenu, ARunningTimerWithoutAStartEndsItsTitleWithTheDot) {
    timer(true, true, false);
    readTracker();
    EXPECT_EQ(titles(yvraActions()).value(0), QStringLiteral("Stop Timer — Pine House · Design · "));
}

TEST_F(TimeMenu, WithoutARunningTimerTheStartSubmenuListsTheRecentEntries) {
    timer(true, false);
    readTracker();
    const QList<QAction*> items = yvraActions();
    EXPECT_EQ(titles(items), (QStringList{"Start Timer",
                                          "[Pine House · Design | R&D | --- | Without a Project | Other "
                                          "Project…]",
                                          "Log Time…", "Log Today's Time…", "---", "I'm Sick…", "Request Time Off…"}));
    QMenu* start = items.value(0)->menu();
    ASSERT_NE(start, nullptr);
    EXPECT_TRUE(stage->timerStartMenu(&menu)->title().isEmpty());
    EXPECT_EQ(start->actions().value(1)->text(), QStringLiteral("R&&D")) << "a project's & is no mnemonic";

    start->actions().value(0)->trigger();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", "/api/time/entries") == 1; }));
    EXPECT_EQ(server.requests("POST", "/api/time/entries").value(0).json().object().value(u"project_id"),
              QStringLiteral("p1"));
    find(start->actions(), "Without a Project")->trigger();
    ASSERT_TRUE(FakeServer::waitUntil([&] { return server.count("POST", "/api/time/entries") == 2; }));
    EXPECT_FALSE(server.requests("POST", "/api/time/entries").value(1).json().object().contains(u"project_id"));

    find(start->actions(), "Other Project…")->trigger();
    scheduler.advance(2s);
    EXPECT_EQ(onStage(), QStringLiteral("yvra"));
    EXPECT_EQ(state().message, QStringLiteral("Which project shall I start the timer on?"));
}

TEST_F(TimeMenu, TheDialogueItemsOpenTheirDialogues) {
    recordToday(100);
    readTracker();
    const QList<QAction*> items = yvraActions();
    find(items, "Log Today's Time…")->trigger();
    scheduler.advance(2s);
    EXPECT_EQ(state().message,
              QStringLiteral("There's too little on this computer today to suggest anything — tell me what to log."));
    find(items, "I'm Sick…")->trigger();
    scheduler.advance(1s);
    EXPECT_EQ(state().chipRows.value(0), (QStringList{"Confirm", "Cancel"}));
    find(items, "Request Time Off…")->trigger();
    scheduler.advance(1s);
    EXPECT_EQ(state().placeholder, QStringLiteral("e.g. Friday, and Monday–Wednesday next week"));
    find(items, "Log Time…")->trigger();
    scheduler.advance(1s);
    EXPECT_EQ(state().placeholder, QStringLiteral("e.g. 40 min to Pine House yesterday"));
}

TEST_F(TimeMenu, TrackingOffOffersAnAdministratorTheWorkspaceSettings) {
    timer(false, false);
    administrator(true);
    readTracker();
    const QList<QAction*> items = yvraActions();
    EXPECT_EQ(titles(items), (QStringList{"Turn On Time Tracking ↗", "---", "I'm Sick…", "Request Time Off…"}));
    RecordedLinks links;
    items.value(0)->trigger();
    EXPECT_EQ(links.links, QList<QUrl>{QUrl(server.baseUrl() + "/admin?tab=settings")});

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    EXPECT_EQ(titles(yvraActions()),
              (QStringList{"Lülita ajaarvestus sisse ↗", "---", "Olen haige…", "Taotle puhkust…"}));
}

TEST_F(TimeMenu, TrackingOffForAnotherUserOrNotReadYetLeavesTheAbsenceItems) {
    EXPECT_EQ(titles(yvraActions()), (QStringList{"I'm Sick…", "Request Time Off…"})) << "state not read yet";
    timer(false, false);
    readTracker();
    EXPECT_EQ(titles(yvraActions()), (QStringList{"I'm Sick…", "Request Time Off…"}));
}

TEST_F(TimeMenu, NothingWithoutAWorkspaceOrWithYvraSwitchedOff) {
    qunsetenv("CORVALE_DESKTOP_KEY");
    EXPECT_TRUE(yvraActions().isEmpty());
    server.connect();
    agents(R"({"agents":[{"id":"dorak"}]})");
    readTracker();
    EXPECT_TRUE(yvraActions().isEmpty());
    QMenu* start = stage->timerStartMenu(&menu);
    EXPECT_EQ(titles(start->actions()), (QStringList{"Pine House · Design", "R&D", "---", "Without a Project"}))
        << "no other project while yvra cannot ask";
}

TEST_F(TimeMenu, WithoutRecentEntriesTheStartMenuOpensWithoutAProject) {
    QMenu* start = stage->timerStartMenu(&menu);
    EXPECT_EQ(titles(start->actions()), (QStringList{"Without a Project", "Other Project…"}));
    EXPECT_EQ(start->parent(), &menu);
}

TEST_F(TimeMenu, ItemsOutlivingTheStageDoNothing) {
    timer(true, false);
    readTracker();
    const QList<QAction*> items = yvraActions();
    QMenu* start = items.value(0)->menu();
    stage.reset();
    server.clearRequests();
    for (QAction* item : items)
        item->trigger();
    for (QAction* item : start->actions())
        item->trigger();
    ASSERT_TRUE(settle::sent(server));
    for (const RecordedRequest& r : server.requests())
        EXPECT_NE(r.method, "POST") << r.target.toStdString();
}

} // namespace
