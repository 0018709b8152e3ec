#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "platform/Clock.h"
#include "platform/LinkOpener.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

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

// A click without a persona opens the notification's page, so only a page that can be opened gets a hint.
bool hasPage(const CorvaleNotification& notification) {
    return notification.to && CorvaleClient::dashboardURL(*notification.to);
}

} // namespace

// ---- routing ----

bool StageViewController::isUserTyping() const {
    return m_balloonPanel && m_balloonPanel->isKey() && !m_balloonPanel->balloon()->isInputHidden();
}

void StageViewController::showCorvaleNotification(const CorvaleNotification& notification) {
    const QPointer<StageViewController> self(this);
    if (isTurnRunning()) {
        // A question already sent is never thrown away (nor its persona sent off): the message waits for it.
        whenBalloonFree([self, notification] {
            if (self)
                self->showCorvaleNotification(notification);
        });
        return;
    }
    if (isUserTyping())
        return; // not kept for later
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
    // A burst's balloons and texts are freed as it goes: give the heap back once it has passed.
    if (++m_notificationsSinceTrim >= 50)
        trimHeapSoon();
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
    const auto hint = hasPage(notification) ? std::optional(tr2("Open in Corvale ›", "Ava Corvales ›")) : std::nullopt;
    notify(text, QStringLiteral("GetAttention"), 30, hint, headline, BalloonStatus::notice,
           [self = QPointer<StageViewController>(this), notification] {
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
    std::optional<QString> hint;
    if (persona)
        hint = tr2("Click to reply ›", "Vasta ›");
    else if (hasPage(notification))
        hint = tr2("Click to open in Corvale ›", "Ava Corvales ›");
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
        if (notification.to)
            CorvaleClient::openDashboard(*notification.to);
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
    const BalloonLease lease = takeBalloon(true);
    BalloonView* balloon = lease.panel()->balloon();
    balloon->setTitle(CorvaleAgents::capitalisedName(from));
    balloon->setPlaceholder(replyPlaceholder(from));
    balloon->showThinking();
    placeBalloon();
    if (wasOnStage)
        player().play({QStringLiteral("Thinking"), QStringLiteral("Think"), QStringLiteral("Processing")}, true);
    fetchThread(notification, from, lease);
}

QCoro::Task<> StageViewController::fetchThread(CorvaleNotification notification, CorvaleAgent from,
                                               BalloonLease lease) {
    const QPointer<StageViewController> self(this);
    const auto thread = co_await CorvaleClient::thread(notification.id);
    if (!self || !lease)
        co_return; // the balloon was closed or replaced meanwhile
    BalloonPanel* panel = lease.panel();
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
    // Only a link whose click does something gets a hint and an action.
    const bool isFile = url.isValid() && url.scheme().compare(u"file", Qt::CaseInsensitive) == 0;
    const bool opens = isFile ? !url.toLocalFile().isEmpty() : LinkOpener::isOpenable(url);
    if (!opens) {
        notify(message, animation, seconds, std::nullopt, std::nullopt, BalloonStatus::notice, {});
        return;
    }
    QString name;
    if (isFile) {
        const QString path = QDir::cleanPath(url.path());
        name = path == u"/" ? path : QFileInfo(path).fileName();
    } else {
        name = url.host();
    }
    notify(message, animation, seconds,
           tr2(QStringLiteral("Click to open ") + name + QStringLiteral(" ›"),
               QStringLiteral("Ava ") + name + QStringLiteral(" ›")),
           std::nullopt, BalloonStatus::notice, [url] { open(url); });
}

void StageViewController::open(const QUrl& notificationURL) {
    if (notificationURL.scheme().compare(u"file", Qt::CaseInsensitive) != 0) {
        LinkOpener::open(notificationURL);
        return;
    }
    const QString path = notificationURL.toLocalFile();
    // A folder named with a closing slash is shown, like any folder.
    if (notificationURL.path().endsWith(u'/'))
        LinkOpener::reveal(path);
    else
        LinkOpener::openFile(path);
}
