#include "stage/ClosureMenuItem.h"
#include "stage/StageTimeKeeping.h"
#include "stage/StageViewController.h"

#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"
#include "workspace/TimeTracker.h"

#include <QMenu>

namespace {

QAction* separator(QObject* parent) {
    auto* item = new QAction(parent);
    item->setSeparator(true);
    return item;
}

// An item whose action reaches the stage only while it exists.
ClosureMenuItem* stageItem(const QString& title, StageTimeKeeping* stage, QObject* parent,
                           std::function<void(StageTimeKeeping&)> action) {
    return new ClosureMenuItem(
        title, QKeySequence(),
        [stage = QPointer<StageTimeKeeping>(stage), action = std::move(action)] {
            if (stage)
                action(*stage);
        },
        parent);
}

} // namespace

QList<QAction*> StageTimeKeeping::yvraActions(QWidget* parent) {
    QList<QAction*> items;
    if (!isTimePersonaUsable() || !CorvaleClient::isConfigured())
        return items;
    TimeTracker& tracker = TimeTracker::shared();
    // Shows at the next opening; this one shows what was known before.
    tracker.refresh();

    const auto& state = tracker.state();
    if (state && state->enabled) {
        if (state->active) {
            items << stageItem(tr2(QStringLiteral("Stop Timer — "), QStringLiteral("Peata taimer — ")) +
                                   state->active->label() + QStringLiteral(" · ") +
                                   tracker.elapsed().value_or(QString()),
                               this, parent, [](StageTimeKeeping& stage) { stage.stopTimer(); });
        } else {
            auto* start = new QAction(tr2(QStringLiteral("Start Timer"), QStringLiteral("Käivita taimer")), parent);
            start->setMenu(timerStartMenu(parent));
            items << start;
        }
        items << stageItem(tr2(QStringLiteral("Log Time…"), QStringLiteral("Logi aega…")), this, parent,
                           [](StageTimeKeeping& stage) { stage.logTime(); });
        items << stageItem(tr2(QStringLiteral("Log Today's Time…"), QStringLiteral("Logi tänane aeg…")), this, parent,
                           [](StageTimeKeeping& stage) { stage.offerTodaysTime(true); });
        items << separator(parent);
    } else if (state && tracker.isAdministrator()) {
        items << ClosureMenuItem::corvaleLink(
            tr2(QStringLiteral("Turn On Time Tracking"), QStringLiteral("Lülita ajaarvestus sisse")) +
                QStringLiteral(" ↗"),
            QStringLiteral("/admin?tab=settings"), parent);
        items << separator(parent);
    }
    items << stageItem(tr2(QStringLiteral("I'm Sick…"), QStringLiteral("Olen haige…")), this, parent,
                       [](StageTimeKeeping& stage) { stage.confirmSickToday(); });
    items << stageItem(tr2(QStringLiteral("Request Time Off…"), QStringLiteral("Taotle puhkust…")), this, parent,
                       [](StageTimeKeeping& stage) { stage.requestTimeOff(); });
    return items;
}

QMenu* StageTimeKeeping::timerStartMenu(QWidget* parent) {
    auto* menu = new QMenu(parent);
    const QList<TimeEntry>& recent = TimeTracker::shared().recent();
    for (const TimeEntry& entry : recent)
        menu->addAction(
            stageItem(entry.label(), this, menu, [entry](StageTimeKeeping& stage) { stage.startTimer(entry); }));
    if (!recent.isEmpty())
        menu->addSeparator();
    menu->addAction(stageItem(tr2(QStringLiteral("Without a Project"), QStringLiteral("Projektita")), this, menu,
                              [](StageTimeKeeping& stage) { stage.startTimer(std::nullopt); }));
    if (isTimePersonaUsable())
        menu->addAction(stageItem(tr2(QStringLiteral("Other Project…"), QStringLiteral("Muu projekt…")), this, menu,
                                  [](StageTimeKeeping& stage) { stage.startTimerByAsking(); }));
    return menu;
}
