#include "stage/StageMenus.h"
#include "stage/ClosureMenuItem.h"
#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/CharacterWindow.h"
#include "characters/DorakReportPanel.h"
#include "platform/Clock.h"
#include "platform/LinkOpener.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"
#include "workspace/TimeTracker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMenu>
#include <QMetaMethod>
#include <QScreen>

namespace {

// An item whose action reaches the stage only while it exists.
ClosureMenuItem* stageItem(const QString& title, const QKeySequence& key, StageViewController* stage, QObject* parent,
                           std::function<void(StageViewController&)> action) {
    return new ClosureMenuItem(
        title, key,
        [stage = QPointer<StageViewController>(stage), action = std::move(action)] {
            if (stage)
                action(*stage);
        },
        parent);
}

QKeySequence withCtrlAlt(Qt::Key key) {
    return QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, key));
}

} // namespace

StageMenus::StageMenus(StageViewController& stage) : m_stage(stage) {}

StageMenus::~StageMenus() { delete m_reportPanel.data(); }

// ---- what the stage hands over ----

QMenu* StageViewController::charactersMenu(CharacterLibrary& library, const std::optional<QString>& current,
                                           std::function<void(const QString&)> choose, QWidget* parent) {
    return StageMenus::charactersMenu(library, current, std::move(choose), parent);
}
QList<QAction*> StageViewController::ownActions(CorvaleAgent agent, QWidget* parent) {
    return m_menus->ownActions(agent, parent);
}
QList<QAction*> StageViewController::reportActions(CorvaleAgent agent, QWidget* parent) {
    return m_menus->reportActions(agent, parent);
}
QMenu* StageViewController::contextMenu(QWidget* parent) { return m_menus->contextMenu(parent); }
void StageViewController::showContextMenu(QPoint globalPosition) { m_menus->showContextMenu(globalPosition); }
QMenu* StageViewController::openContextMenu() const { return m_menus->openContextMenu(); }
DorakReportPanel* StageViewController::reportPanel() const { return m_menus->reportPanel(); }
void StageViewController::showDorakReport() { m_menus->showDorakReport(); }
void StageViewController::showReportProgress(QDate day) { m_menus->showReportProgress(day); }
void StageViewController::showReport(const DailyReport::Result& result, QDate day) { m_menus->showReport(result, day); }

// ---- menus ----

QMenu* StageMenus::charactersMenu(CharacterLibrary& library, const std::optional<QString>& current,
                                  std::function<void(const QString&)> choose, QWidget* parent) {
    auto* menu = new QMenu(tr2(QStringLiteral("Agents"), QStringLiteral("Agendid")), parent);
    const QStringList ids = library.available();
    const auto chooser = std::make_shared<std::function<void(const QString&)>>(std::move(choose));
    const auto pick = [chooser](const QString& id) {
        return [chooser, id] {
            if (*chooser)
                (*chooser)(id);
        };
    };
    for (const QString& id : ids) {
        ClosureMenuItem* item = nullptr;
        if (const auto agent = CorvaleAgents::fromRaw(id)) {
            const int number = static_cast<int>(*agent) + 1;
            item = new ClosureMenuItem(CorvaleAgents::capitalisedName(*agent),
                                       withCtrlAlt(static_cast<Qt::Key>(Qt::Key_0 + number)), pick(id), menu);
        } else {
            const auto sheet = library.named(id);
            item = new ClosureMenuItem(sheet ? sheet->definition().name : id, QKeySequence(), pick(id), menu);
        }
        item->setCheckable(true);
        item->setChecked(current && *current == id);
        menu->addAction(item);
    }
    if (ids.size() >= 2) {
        menu->addSeparator();
        const qsizetype at = current ? ids.indexOf(*current) : -1;
        const QString next = at < 0 ? ids.first() : ids.at((at + 1) % ids.size());
        menu->addAction(new ClosureMenuItem(tr2(QStringLiteral("Next Agent"), QStringLiteral("Järgmine agent")),
                                            withCtrlAlt(Qt::Key_Tab), pick(next), menu));
    }
    return menu;
}

QList<QAction*> StageMenus::ownActions(CorvaleAgent agent, QWidget* parent) {
    QList<QAction*> items;
    switch (agent) {
    case CorvaleAgent::dorak:
        if (TimeTracker::shared().isAdministrator())
            items << stageItem(tr2(QStringLiteral("Dorak's Report"), QStringLiteral("Doraki raport")), QKeySequence(),
                               &m_stage, parent, [](StageViewController& stage) { stage.showDorakReport(); });
        items << ClosureMenuItem::corvaleLink(tr2(QStringLiteral("Approvals"), QStringLiteral("Kinnitused")) +
                                                  QStringLiteral(" ↗"),
                                              QStringLiteral("/approvals"), parent);
        break;
    case CorvaleAgent::temsa:
        items << ClosureMenuItem::corvaleLink(tr2(QStringLiteral("Clients"), QStringLiteral("Kliendid")) +
                                                  QStringLiteral(" ↗"),
                                              QStringLiteral("/clients"), parent);
        break;
    case CorvaleAgent::rulo:
        items << ClosureMenuItem::corvaleLink(tr2(QStringLiteral("Projects"), QStringLiteral("Projektid")) +
                                                  QStringLiteral(" ↗"),
                                              QStringLiteral("/projects"), parent);
        break;
    case CorvaleAgent::yvra:
        items << m_stage.yvraActions(parent);
        break;
    }
    return items;
}

void StageRequests::quit() {
    if (isSignalConnected(QMetaMethod::fromSignal(&StageRequests::quitRequested)))
        emit quitRequested();
    else
        QCoreApplication::quit();
}

QList<QAction*> StageMenus::reportActions(CorvaleAgent agent, QWidget* parent) {
    // yvra carries the report items while it can be brought on.
    if (agent != CorvaleAgent::yvra && m_stage.isTimePersonaUsable())
        return {};
    // Only the requests to the shell and the clock are kept: the items work whatever becomes of the stage.
    const Clock* clock = &m_stage.clock();
    return {new ClosureMenuItem(
                tr2(QStringLiteral("Today's Report"), QStringLiteral("Tänane aruanne")), QKeySequence(),
                [requests = m_stage.sharedRequests(), clock] {
                    emit requests->reportRequested(clock->now().toLocalTime().date());
                },
                parent),
            new ClosureMenuItem(
                tr2(QStringLiteral("Open Reports Folder"), QStringLiteral("Ava aruannete kaust")), QKeySequence(),
                [requests = m_stage.sharedRequests()] { emit requests->reportsFolderRequested(); }, parent)};
}

QMenu* StageMenus::contextMenu(QWidget* parent) {
    if (!m_stage.player().sheet())
        return nullptr;
    const CorvaleAgent agent = m_stage.corvaleAgent();
    auto* menu = new QMenu(parent);
    menu->addAction(stageItem(
        tr2(QStringLiteral("Chat with ") + CorvaleAgents::capitalisedName(agent) + QStringLiteral("…"),
            QStringLiteral("Vestle ") + CorvaleAgents::estonianGenitive(agent) + QStringLiteral("ga…")),
        withCtrlAlt(Qt::Key_Space), &m_stage, menu, [](StageViewController& stage) { stage.openChat(true); }));
    menu->addAction(stageItem(tr2(QStringLiteral("New Conversation"), QStringLiteral("Uus vestlus")), QKeySequence(),
                              &m_stage, menu, [](StageViewController& stage) {
                                  stage.chatSession().setAgent(stage.corvaleAgent());
                                  stage.chatSession().reset();
                                  stage.openChat(true);
                              }));
    if (const QList<QAction*> own = ownActions(agent, menu); !own.isEmpty()) {
        menu->addSeparator();
        menu->addActions(own);
    }
    if (const QList<QAction*> reports = reportActions(agent, menu); !reports.isEmpty()) {
        menu->addSeparator();
        menu->addActions(reports);
    }
    menu->addSeparator();

    auto* choose = new QAction(tr2(QStringLiteral("Choose Agent"), QStringLiteral("Vali agent")), menu);
    choose->setMenu(charactersMenu(
        m_stage.characterLibrary(), m_stage.player().sheet()->id(),
        [self = QPointer<StageViewController>(&m_stage)](const QString& id) {
            if (self)
                self->bringOn(id);
        },
        menu));
    menu->addAction(choose);
    menu->addAction(stageItem(tr2(QStringLiteral("Settings…"), QStringLiteral("Seaded…")), QKeySequence(), &m_stage,
                              menu, [](StageViewController& stage) { emit stage.requests().settingsRequested(); }));
    menu->addAction(stageItem(tr2(QStringLiteral("Hide"), QStringLiteral("Peida")), QKeySequence(), &m_stage, menu,
                              [](StageViewController& stage) {
                                  if (auto* d = stage.player().delegate())
                                      d->playerWantsToDisappear(stage.player());
                              }));
    // The tray is not everywhere (GNOME has none by default): the character's menu can always end the app.
    menu->addSeparator();
    menu->addAction(new ClosureMenuItem(
        tr2(QStringLiteral("Quit Onyra Corvale Agents"), QStringLiteral("Sulge Onyra Corvale Agents")), QKeySequence(),
        [requests = m_stage.sharedRequests()] { requests->quit(); }, menu));
    return menu;
}

void StageMenus::showContextMenu(QPoint globalPosition) {
    if (!m_stage.player().sheet())
        return;
    m_stage.noteInteraction();
    if (m_contextMenu)
        m_contextMenu->deleteLater();
    QMenu* menu = contextMenu(m_stage.characterView());
    // Built for this one opening; its items keep their actions until it goes.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_contextMenu = menu;
    menu->popup(globalPosition);
}

// ---- the board report ----

void StageMenus::closeReportPanel() {
    if (!m_reportPanel)
        return;
    DorakReportPanel* panel = m_reportPanel;
    m_reportPanel = nullptr;
    panel->hide();
    panel->deleteLater();
}

void StageMenus::placeReportPanel() {
    // A child window does not move with its parent on X11: the board report follows the character like the balloon.
    if (const QWidget* w = m_stage.window(); m_reportPanel && w)
        m_reportPanel->place(w->frameGeometry(), m_stage.windowScreen());
}

void StageMenus::showDorakReport() {
    m_stage.closeChat();
    m_stage.player().play({QStringLiteral("Explain"), QStringLiteral("GetAttention")});
    fetchDorakReport();
}

QCoro::Task<> StageMenus::fetchDorakReport() {
    const QPointer<StageMenus> self(this);
    const auto result = co_await CorvaleClient::dorakReport();
    if (!self)
        co_return;
    if (!result && result.error().isCancelled())
        co_return;
    // What the user asked for: it waits for whatever took the balloon meanwhile, and never opens over it.
    self->m_stage.requestBalloon(BalloonJob::result, [self, result] {
        if (!self)
            return;
        if (!result)
            self->m_stage.showSaid(result.error().description(), QStringLiteral("Alert"));
        else if (*result)
            self->presentReport(**result);
        else
            self->m_stage.showSaid(
                tr2(QStringLiteral("I haven't written a report yet — run the first one in Corvale, on my page."),
                    QStringLiteral("Ma pole veel raportit kirjutanud — käivita esimene Corvales minu lehel.")),
                QStringLiteral("Explain"));
    });
}

void StageMenus::presentReport(const DorakReport& report) {
    closeReportPanel();
    // The panel stands beside the character, so the character comes on first.
    m_stage.appearIfHidden();
    const QPointer<StageMenus> self(this);
    // A child of the character window, so it stays above it.
    auto* panel = new DorakReportPanel(
        report,
        [self] {
            CorvaleClient::openDashboard(QStringLiteral("/agents/dorak"));
            if (self)
                self->closeReportPanel();
        },
        m_stage.window());
    panel->onClose = [self] {
        if (self)
            self->closeReportPanel();
    };
    m_reportPanel = panel;
    const QWidget* w = m_stage.window();
    panel->place(w ? w->frameGeometry() : QRect(), m_stage.windowScreen());
    panel->show();
    panel->raise();
}

// ---- daily report announcements ----

void StageMenus::showReportProgress(QDate day) {
    m_reportProgress = m_stage.openBalloon();
    BalloonPanel* panel = m_reportProgress->panel();
    panel->balloon()->setTitle(tr2(QStringLiteral("Daily report"), QStringLiteral("Päeva aruanne")));
    m_stage.present(panel, DailyReport::writingMessage(day, m_stage.clock()), BalloonStatus::working);
    m_stage.placeBalloon();
    m_stage.player().play({QStringLiteral("Writing"), QStringLiteral("Write"), QStringLiteral("Processing")}, true);
}

void StageMenus::showReport(const DailyReport::Result& result, QDate day) {
    const std::optional<BalloonLease> progress = std::exchange(m_reportProgress, std::nullopt);
    if ((progress && progress->isHeld()) || m_reportShown) {
        presentDailyReport(result, day);
        return;
    }
    // Replaced progress, or none (the automatic report): it waits for a free balloon.
    m_stage.requestBalloon(BalloonJob::result, [self = QPointer<StageMenus>(this), result, day] {
        if (self)
            self->presentDailyReport(result, day);
    });
}

void StageMenus::presentDailyReport(const DailyReport::Result& result, QDate day) {
    m_stage.appearIfHidden();
    BalloonPanel* panel = m_stage.makeBalloon(false);
    m_reportShown = m_stage.lease();
    m_stage.markAwaited(m_reportShown);
    if (!result) {
        m_stage.setPendingAction(nullptr);
        m_stage.show(ClientError::api(result.error().description()), panel);
        return;
    }
    const QString path = result->url;
    m_stage.setPendingAction([path] { LinkOpener::openFile(path); });
    panel->balloon()->setTitle(tr2(QStringLiteral("Daily report"), QStringLiteral("Päeva aruanne")));
    m_stage.present(panel, result->headline, BalloonStatus::success, DailyReport::openHint(day, m_stage.clock()), true);
    m_stage.placeBalloon();
    m_stage.player().stop([self = QPointer<StageMenus>(this)] {
        if (self)
            self->m_stage.player().play(
                {QStringLiteral("Congratulate"), QStringLiteral("Pleased"), QStringLiteral("GetAttention")});
    });
}
