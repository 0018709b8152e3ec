#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "platform/Clock.h"
#include "platform/LinkOpener.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>

namespace {

const QString colleague = QStringLiteral("person");

// The persona a notification belongs to; a colleague's message or an unknown id has none.
std::optional<CorvaleAgent> personaOf(const CorvaleNotification& notification) {
    if (!notification.agentId)
        return std::nullopt;
    return CorvaleAgents::fromRaw(notification.agentId->toLower());
}

QString replyPlaceholder(CorvaleAgent agent) {
    return tr2(QStringLiteral("Reply to ") + CorvaleAgents::capitalisedName(agent) + QStringLiteral("…"),
               QStringLiteral("Vasta ") + CorvaleAgents::estonianGenitive(agent) + QStringLiteral("le…"));
}

void openInBrowser(const std::optional<QString>& to) {
    if (!to)
        return;
    if (const auto url = CorvaleClient::dashboardURL(*to))
        LinkOpener::open(*url);
}

// Shows the file selected in the file manager; without one on the session bus, opens the folder holding it.
void reveal(const QString& path) {
    const QString clean = QDir::cleanPath(path);
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(clean).absolutePath());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(clean).toString()} << QString();
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [folder](QDBusPendingCallWatcher* w) {
        if (w->isError())
            QDesktopServices::openUrl(folder);
        w->deleteLater();
    });
}

} // namespace

// ---- routing ----

bool StageViewController::isUserTyping() const {
    return m_balloonPanel && m_balloonPanel->isKey() && !m_balloonPanel->balloon()->isInputHidden();
}

void StageViewController::showCorvaleNotification(const CorvaleNotification& notification) {
    if (isUserTyping())
        return; // not kept for later
    const QPointer<StageViewController> self(this);
    if (notification.agentId == colleague) {
        auto arrive = [self, notification] {
            if (self && !self->isUserTyping())
                self->presentColleagueMessage(notification);
        };
        const QString dorak = CorvaleAgents::rawValue(CorvaleAgent::dorak);
        if (corvaleAgent() != CorvaleAgent::dorak && available().contains(dorak))
            bringOn(dorak, std::move(arrive));
        else
            afterHandOver(std::move(arrive));
        return;
    }
    auto arrive = [self, notification] {
        if (self && !self->isUserTyping())
            self->routeNotification(notification);
    };
    const auto persona = personaOf(notification);
    if (persona && *persona != corvaleAgent() && available().contains(CorvaleAgents::rawValue(*persona)))
        bringOn(CorvaleAgents::rawValue(*persona), std::move(arrive));
    else
        afterHandOver(std::move(arrive));
}

void StageViewController::afterHandOver(std::function<void()> then) {
    // The switch at the end of a running hand-over would close the balloon, so the message waits for the arrival.
    if (m_handOver)
        bringOn(m_handOver->target, std::move(then));
    else
        then();
}

void StageViewController::routeNotification(const CorvaleNotification& notification) {
    if (const auto approval = CorvaleClient::approvalId(notification.to))
        presentDecision(*approval, notification);
    else
        presentPlainNotification(notification);
}

// ---- the two message forms ----

void StageViewController::presentColleagueMessage(const CorvaleNotification& notification) {
    const QString arrow = QStringLiteral(" → ");
    const QStringList parts = notification.title.split(arrow);
    QString headline;
    if (parts.size() >= 2) {
        const QString sender = parts.first();
        const QString thread = parts.mid(1).join(arrow);
        headline = tr2(sender + QStringLiteral(" wrote in ") + thread,
                       sender + QStringLiteral(" kirjutas vestlusesse ") + thread);
    } else {
        const QString& sender = notification.title;
        headline = tr2(sender + QStringLiteral(" sent you a message"), sender + QStringLiteral(" saatis sulle sõnumi"));
    }
    const QString text = notification.message.isEmpty()
                             ? headline
                             : tr2(QStringLiteral("“") + notification.message + QStringLiteral("”"),
                                   QStringLiteral("„") + notification.message + QStringLiteral("”"));
    notify(text, QStringLiteral("GetAttention"), 30, tr2("Open in Corvale ›", "Ava Corvales ›"), headline,
           BalloonStatus::notice, [self = QPointer<StageViewController>(this), notification] {
               if (self)
                   self->openCorvaleNotification(notification, std::nullopt);
           });
}

void StageViewController::presentPlainNotification(const CorvaleNotification& notification) {
    const auto persona = personaOf(notification);
    QString titleText = notification.title;
    if (persona && *persona != corvaleAgent())
        titleText = CorvaleAgents::capitalisedName(*persona) + QStringLiteral(" · ") + notification.title;
    QString text;
    QString balloonTitle;
    if (!notification.message.isEmpty() && notification.message != notification.title) {
        text = notification.message;
        balloonTitle = titleText;
    } else {
        text = notification.title;
        balloonTitle = persona ? CorvaleAgents::capitalisedName(*persona) : titleText;
    }
    const bool alarming = notification.tone == u"warning" || notification.tone == u"error";
    const QString hint =
        persona ? tr2("Click to reply ›", "Vasta ›") : tr2("Click to open in Corvale ›", "Ava Corvales ›");
    notify(text, alarming ? QStringLiteral("Alert") : QStringLiteral("GetAttention"), 30, hint, balloonTitle,
           alarming ? BalloonStatus::warning : BalloonStatus::notice,
           [self = QPointer<StageViewController>(this), notification, persona] {
               if (self)
                   self->openCorvaleNotification(notification, persona);
           });
}

// ---- a click on a notification ----

void StageViewController::openCorvaleNotification(const CorvaleNotification& notification,
                                                  std::optional<CorvaleAgent> from) {
    CorvaleClient::markRead(notification.id, this);
    if (!from) {
        openInBrowser(notification.to);
        return;
    }
    if (corvaleAgent() == *from) {
        openThread(notification, *from, true);
        return;
    }
    // The switch to the other character closes whatever balloon is open, so the thread opens once it is on stage.
    bringOn(CorvaleAgents::rawValue(*from), [self = QPointer<StageViewController>(this), notification, agent = *from] {
        if (self)
            self->openThread(notification, agent, false);
    });
}

void StageViewController::openThread(const CorvaleNotification& notification, CorvaleAgent from, bool wasOnStage) {
    BalloonPanel* panel = makeBalloon(true);
    BalloonView* balloon = panel->balloon();
    balloon->setTitle(CorvaleAgents::capitalisedName(from));
    balloon->setPlaceholder(replyPlaceholder(from));
    balloon->showThinking();
    placeBalloon();
    if (wasOnStage)
        player().play({QStringLiteral("Thinking"), QStringLiteral("Think"), QStringLiteral("Processing")}, true);
    fetchThread(notification, from, QPointer<BalloonPanel>(panel));
}

QCoro::Task<> StageViewController::fetchThread(CorvaleNotification notification, CorvaleAgent from,
                                               QPointer<BalloonPanel> panel) {
    const QPointer<StageViewController> self(this);
    const auto thread = co_await CorvaleClient::thread(notification.id);
    if (!self || !self->isCurrent(panel))
        co_return; // the balloon was closed or replaced meanwhile
    if (!thread) {
        self->show(thread.error(), panel);
        co_return;
    }
    const CorvaleAgent agent =
        thread->agentId ? CorvaleAgents::fromRaw(thread->agentId->toLower()).value_or(from) : from;
    ChatSession& chat = self->m_chatSession;
    chat.cancel();
    chat.setAgent(agent);
    chat.setThreadId(thread->threadId);
    ChatSession::remember(thread->threadId, agent, *self->m_clock);

    ChatSession::Answer shown{notification.message, {}};
    if (thread->lastMessage)
        shown = ChatSession::extractLinks(*thread->lastMessage, false);
    self->present(panel, shown.text, BalloonStatus::plain);
    panel->balloon()->showLinks(shown.links);
    if (!thread->options.isEmpty())
        self->offer(thread->options, panel);
    self->placeBalloon();
    panel->balloon()->focusInput();
    self->player().stop([self] {
        if (self)
            self->player().play({QStringLiteral("Explain"), QStringLiteral("GetAttention")});
    });
}

// ---- a message with a link ----

void StageViewController::notifyWithURL(const QString& message, const std::optional<QString>& animation, double seconds,
                                        const QUrl& url) {
    if (url.isEmpty() || !url.isValid()) {
        notify(message, animation, seconds, std::nullopt, std::nullopt, BalloonStatus::notice, {});
        return;
    }
    QString name;
    if (url.scheme().compare(u"file", Qt::CaseInsensitive) == 0)
        name = QFileInfo(QDir::cleanPath(url.path())).fileName();
    else if (!url.host().isEmpty())
        name = url.host();
    else
        name = url.toString();
    notify(message, animation, seconds,
           tr2(QStringLiteral("Click to open ") + name + QStringLiteral(" ›"),
               QStringLiteral("Ava ") + name + QStringLiteral(" ›")),
           std::nullopt, BalloonStatus::notice, [url] { open(url); });
}

void StageViewController::open(const QUrl& notificationURL) {
    const QString scheme = notificationURL.scheme().toLower();
    if (scheme == u"http" || scheme == u"https") {
        LinkOpener::open(notificationURL);
        return;
    }
    if (scheme != u"file")
        return;
    const QString path = notificationURL.toLocalFile();
    if (path.isEmpty())
        return;
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    // Programs and launchers are shown, never started; so are folders.
    const bool isProgram = suffix == u"app" || suffix == u"desktop" || (info.isFile() && info.isExecutable());
    const bool isFolder = notificationURL.path().endsWith(u'/') || info.isDir();
    if (isProgram || isFolder)
        reveal(path);
    else
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
