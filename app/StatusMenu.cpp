#include "app/StatusMenu.h"

#include "app/Log.h"
#include "characters/CharacterPlayer.h"
#include "characters/CharacterSheet.h"
#include "platform/Graphemes.h"
#include "platform/Speech.h"
#include "stage/ClosureMenuItem.h"
#include "stage/StageViewController.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"
#include "workspace/TimeTracker.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSystemTrayIcon>

namespace {

const QString appName = QStringLiteral("Onyra Corvale Agents");

// The theme's icon when one is installed, else a plain speech bubble that reads on light and dark panels.
QIcon trayIcon() {
    QPixmap pixmap(64, 64);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath bubble;
    bubble.addRoundedRect(QRectF(6, 8, 52, 38), 14, 14);
    QPainterPath tail;
    tail.moveTo(18, 42);
    tail.lineTo(14, 58);
    tail.lineTo(32, 44);
    tail.closeSubpath();
    painter.setPen(QPen(QColor(255, 255, 255, 220), 3));
    painter.setBrush(QColor(40, 40, 48));
    painter.drawPath(bubble.united(tail));
    painter.end();
    return QIcon::fromTheme(QStringLiteral("onyra-corvale-agents"), QIcon(pixmap));
}

QAction* separator(QMenu& menu) { return menu.addSeparator(); }

} // namespace

StatusMenu::StatusMenu(Hooks hooks, TimeTracker& timer, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_menu(std::make_unique<QMenu>()),
      m_item(std::make_unique<QSystemTrayIcon>()), m_timer(timer) {
    m_menu->setTitle(appName);
    m_item->setIcon(trayIcon());
    m_item->setContextMenu(m_menu.get());
    connect(m_menu.get(), &QMenu::aboutToShow, this, &StatusMenu::menuNeedsUpdate);
    // A left click opens the same menu, as the status item does on other desktops.
    connect(m_item.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger)
            m_menu->popup(QCursor::pos());
    });
    connect(&m_timer, &TimeTracker::changed, this, &StatusMenu::showTimer);
    m_timer.start();
    showTimer();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCInfo(
            appLog,
            "No system tray on this desktop: its menu is out of reach; the character's context menu and the hot keys "
            "still work.");
    m_item->show();
}

StatusMenu::~StatusMenu() = default;

StageViewController* StatusMenu::stage() const { return m_hooks.stage ? m_hooks.stage() : nullptr; }

QString StatusMenu::shortLabel(const QString& label) { return Graphemes::elided(label, 18, 17); }

QString StatusMenu::toolTip() const { return m_item->toolTip(); }

void StatusMenu::showTimer() {
    const auto& state = m_timer.state();
    const auto elapsed = m_timer.elapsed();
    if (CorvaleClient::isConfigured() && state && state->enabled && state->active && elapsed) {
        const QString label = state->active->label();
        m_title = QStringLiteral(" ") + *elapsed + QStringLiteral(" · ") + shortLabel(label);
        // The tray has no room for text: the title leads the tool tip.
        m_item->setToolTip(m_title.trimmed() + QLatin1Char('\n') +
                           tr2(QStringLiteral("Timer: "), QStringLiteral("Taimer: ")) + label);
    } else {
        m_title.clear();
        m_item->setToolTip(QString());
    }
}

QAction* StatusMenu::add(const QString& title, const QKeySequence& key, std::function<void(StatusMenu&)> action) {
    auto* item = new ClosureMenuItem(
        title, key,
        [self = QPointer<StatusMenu>(this), action = std::move(action)] {
            if (self)
                action(*self);
        },
        m_menu.get());
    m_menu->addAction(item);
    return item;
}

void StatusMenu::menuNeedsUpdate() {
    QMenu& menu = *m_menu;
    // The old items and submenus are children of the menu; they go with the next event loop pass, after any
    // action that is running now.
    for (QAction* old : menu.actions()) {
        menu.removeAction(old);
        if (old->parent() == &menu)
            old->deleteLater();
    }
    for (QMenu* submenu : menu.findChildren<QMenu*>(Qt::FindDirectChildrenOnly))
        submenu->deleteLater();

    // Shows at the next opening; this one shows what was known before.
    m_timer.refresh();

    const QKeySequence ctrlAltSpace(QKeyCombination(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Space));
    add(tr2(QStringLiteral("Chat…"), QStringLiteral("Vestle…")), ctrlAltSpace, [](StatusMenu& m) {
        if (auto* s = m.stage())
            s->openChat(true);
    });
    add(tr2(QStringLiteral("New Conversation"), QStringLiteral("Uus vestlus")), QKeySequence(), [](StatusMenu& m) {
        if (auto* s = m.stage()) {
            s->chatSession().setAgent(s->corvaleAgent());
            s->chatSession().reset();
            s->openChat(true);
        }
    });

    const auto& state = m_timer.state();
    if (CorvaleClient::isConfigured() && state && state->enabled) {
        if (state->active) {
            separator(menu);
            add(tr2(QStringLiteral("Stop Timer — "), QStringLiteral("Peata taimer — ")) + state->active->label() +
                    QStringLiteral(" · ") + m_timer.elapsed().value_or(QString()),
                QKeySequence(), [](StatusMenu& m) {
                    if (auto* s = m.stage())
                        s->stopTimer();
                });
        } else if (StageViewController* s = stage()) {
            separator(menu);
            auto* start = new QAction(tr2(QStringLiteral("Start Timer"), QStringLiteral("Käivita taimer")), &menu);
            start->setMenu(s->timerStartMenu(&menu));
            menu.addAction(start);
        }
    }

    separator(menu);
    StageViewController* s = stage();
    std::optional<QString> current;
    if (s && s->player().sheet())
        current = s->player().sheet()->id();
    else if (const QString last = Settings::value(SettingsKey::lastUsedAgent); !last.isEmpty())
        current = last;
    auto* agents = new QAction(tr2(QStringLiteral("Agents"), QStringLiteral("Agendid")), &menu);
    agents->setMenu(charactersMenu(
        current,
        [self = QPointer<StatusMenu>(this)](const QString& id) {
            if (!self)
                return;
            if (auto* stage = self->stage())
                stage->bringOn(id);
        },
        &menu, s ? s->characterLibrary() : CharacterLibrary::shared()));
    menu.addAction(agents);

    if (s && !s->player().isHidden()) {
        add(tr2(QStringLiteral("Hide Agent"), QStringLiteral("Peida agent")), QKeySequence(), [](StatusMenu& m) {
            if (auto* stage = m.stage(); stage && stage->player().delegate())
                stage->player().delegate()->playerWantsToDisappear(stage->player());
        });
    } else {
        add(tr2(QStringLiteral("Show Agent"), QStringLiteral("Näita agenti")), QKeySequence(), [](StatusMenu& m) {
            if (auto* stage = m.stage())
                stage->appear(false);
        });
    }

    separator(menu);
    add(tr2(QStringLiteral("Open Corvale"), QStringLiteral("Ava Corvale")), QKeySequence(), [](StatusMenu& m) {
        if (m.m_hooks.openCorvale)
            m.m_hooks.openCorvale();
    });
    QAction* mute = add(tr2(QStringLiteral("Mute Sounds"), QStringLiteral("Vaigista helid")), QKeySequence(),
                        [](StatusMenu& m) { m.toggleMute(); });
    mute->setCheckable(true);
    mute->setChecked(Settings::value(SettingsKey::isMuted));
    add(tr2(QStringLiteral("Settings…"), QStringLiteral("Seaded…")),
        QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Comma)), [](StatusMenu& m) {
            if (m.m_hooks.openSettings)
                m.m_hooks.openSettings();
        });
    separator(menu);
    add(tr2(QStringLiteral("Quit Onyra Corvale Agents"), QStringLiteral("Sulge Onyra Corvale Agents")),
        QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Q)), [](StatusMenu& m) {
            if (m.m_hooks.quit)
                m.m_hooks.quit();
            else
                QCoreApplication::quit();
        });
}

void StatusMenu::toggleMute() {
    StageViewController* s = stage();
    if (!s)
        return;
    CharacterPlayer& player = s->player();
    const bool muted = !player.isMuted();
    player.setMuted(muted);
    Settings::setValue(SettingsKey::isMuted, muted);
    if (muted) {
        player.silenceCues();
        player.speech().stop();
    }
}

QMenu* StatusMenu::charactersMenu(const std::optional<QString>& current, std::function<void(const QString&)> choose,
                                  QWidget* parent) {
    return charactersMenu(current, std::move(choose), parent, CharacterLibrary::shared());
}

QMenu* StatusMenu::charactersMenu(const std::optional<QString>& current, std::function<void(const QString&)> choose,
                                  QWidget* parent, CharacterLibrary& library) {
    return StageViewController::charactersMenu(library, current, std::move(choose), parent);
}
