#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"
#include "workspace/TimeTracker.h"

#include <QLineEdit>
#include <QSet>
#include <array>

namespace {

QStringList names(std::initializer_list<const char*> list) {
    QStringList out;
    for (const char* name : list)
        out << QString::fromLatin1(name);
    return out;
}

bool containsAny(const QString& name, std::initializer_list<const char*> keywords) {
    for (const char* keyword : keywords)
        if (name.contains(QLatin1String(keyword)))
            return true;
    return false;
}

bool isOneOf(const QString& name, std::initializer_list<const char*> tools) {
    for (const char* tool : tools)
        if (name == QLatin1String(tool))
            return true;
    return false;
}

} // namespace

QString StageViewController::greeting(CorvaleAgent agent) {
    const QString name = CorvaleAgents::capitalisedName(agent);
    return tr2(QStringLiteral("Hi, ") + name + QStringLiteral(" here. What can I help you with?"),
               QStringLiteral("Tere! Siin ") + name + QStringLiteral(". Millega saan aidata?"));
}

QString StageViewController::placeholder(CorvaleAgent agent) {
    return tr2(QStringLiteral("Ask ") + CorvaleAgents::capitalisedName(agent) + QStringLiteral("…"),
               QStringLiteral("Küsi ") + CorvaleAgents::estonianGenitive(agent) + QStringLiteral("lt…"));
}

QStringList StageViewController::animations(const QString& tool) {
    const QString name = tool.toLower();
    if (isOneOf(name, {"get_team_availability", "get_schedule", "set_working_pattern", "get_absences",
                       "get_absence_balances"}))
        return names({"CheckingSchedule", "Searching", "Processing"});
    if (isOneOf(name, {"request_absence", "cancel_absence", "finish_sickness"}))
        return names({"RecordingLeave", "Writing", "Processing"});
    if (isOneOf(name, {"list_employees", "update_employee_profile", "get_timesheet", "get_wage_report"}))
        return names({"ReviewingRecords", "Searching", "Processing"});
    if (isOneOf(name, {"search_knowledge", "read_document", "list_documents"}))
        return names({"ReadingPolicy", "Searching", "Processing"});
    if (containsAny(name, {"delegate", "handoff", "assign", "colleague", "consult"}))
        return names({"CoordinatingCover", "Delegating", "Explain", "Processing"});
    if (containsAny(name, {"proposal", "propose", "quote", "offer"}))
        return names({"WritingProposal", "Writing", "Processing"});
    if (containsAny(name, {"email", "mail", "letter"}))
        return names({"SendMail", "Writing", "Write"});
    if (containsAny(name, {"draft", "write", "note", "create", "save", "update", "propose", "log"}))
        return names({"Writing", "Write", "Processing"});
    if (containsAny(name, {"search", "read", "list", "find", "get", "lookup", "ask", "check"}))
        return names({"Searching", "Search", "CheckingSomething", "Reading"});
    return names({"Processing", "Process", "Thinking"});
}

void StageViewController::openChat(bool focusInput) {
    // Asked for during a hand-over or a Hide, it opens once the character is on stage.
    requestBalloon(BalloonJob::userOpened, [self = QPointer<StageViewController>(this), focusInput] {
        if (self)
            self->openChatNow(focusInput);
    });
}

void StageViewController::openChatNow(bool focusInput) {
    appearIfHidden();
    noteInteraction();
    if (isTurnRunning() && m_balloonPanel) {
        // The chat is open with a question on its way: it goes on, in front.
        m_balloonPanel->orderFront(focusInput);
        if (focusInput)
            m_balloonPanel->balloon()->focusInput();
        return;
    }
    const BalloonLease chat = takeBalloon(focusInput);
    BalloonPanel* panel = chat.panel();
    if (focusInput && m_fill)
        m_fill->byUser = true;
    const CorvaleAgent agent = corvaleAgent();
    m_chatSession.setAgent(agent);
    cancelQuestion();
    m_chatSession.setThreadId(ChatSession::recentThread(agent, *m_clock));
    m_pendingAction = nullptr;
    panel->balloon()->setPlaceholder(placeholder(agent));
    if (CorvaleClient::isConfigured()) {
        present(panel, greeting(agent), BalloonStatus::plain);
        player().play(names({"Greeting", "Greet", "Wave"}));
        offerClipboard(panel);
    } else {
        showNotConnected(panel);
    }
    placeBalloon();
    if (focusInput)
        panel->balloon()->focusInput();
}

void StageViewController::offerQuestion(const QString& question) {
    // Unasked: it waits for a question already sent, a standing question and the user's typing.
    requestBalloon(BalloonJob::message, [self = QPointer<StageViewController>(this), question] {
        if (!self)
            return;
        self->openChatNow(false);
        if (const BalloonLease chat = self->lease())
            chat.panel()->balloon()->inputField()->setText(question);
    });
}

void StageViewController::offer(const QList<ChatChoice>& choices, BalloonPanel* panel) {
    if (!panel)
        return;
    panel->balloon()->showChoices(choices, [self = QPointer<StageViewController>(this)](const ChatChoice& choice) {
        if (self)
            self->send(choice.label, choice.ref);
    });
}

void StageViewController::sendTyped(const QString& typed) { send(typed, std::nullopt, true); }

void StageViewController::send(const QString& typed, std::optional<QString> choiceRef) {
    send(typed, std::move(choiceRef), false);
}

void StageViewController::send(const QString& typed, std::optional<QString> choiceRef, bool withDrops) {
    m_pendingAction = nullptr;
    if (!m_balloonPanel)
        return;
    cancelQuestion();
    // The turn is a fill of its own: whatever takes the balloon from it ends it.
    const BalloonLease lease = refill();
    const QPointer<BalloonPanel> panel = m_balloonPanel;
    if (!CorvaleClient::isConfigured()) {
        showNotConnected(panel);
        placeBalloon();
        return;
    }
    m_chatSession.setAgent(corvaleAgent());
    noteInteraction();
    stopSpeech();
    panel->balloon()->showThinking();
    placeBalloon();
    player().play(names({"Thinking", "Think", "Processing"}), true);

    // What the user gave this persona goes only with a question typed to it; prepared questions (and choices)
    // never carry it. Taken out now, put back when the question never reached a thread.
    struct Drops {
        QList<CorvaleDocument> documents;
        QList<ForwardedEmail> emails;
        CorvaleAgent agent;
    };
    auto drops = std::make_shared<Drops>(Drops{{}, {}, corvaleAgent()});
    if (withDrops) {
        StageIntake::KeptDrops kept = m_intake->takeDrops(drops->agent);
        drops->documents = std::move(kept.documents);
        drops->emails = std::move(kept.emails);
    }
    QStringList attachments;
    for (const CorvaleDocument& document : std::as_const(drops->documents))
        attachments << document.id;
    QString question = typed;
    if (!drops->emails.isEmpty())
        question = emailContext(drops->emails) + QStringLiteral("\n\n") + typed;
    const bool hadThread = m_chatSession.threadId().has_value();
    m_inFlight = InFlight{drops->documents, drops->emails, drops->agent, hadThread};

    // What one question's callbacks share; the next question starts afresh.
    struct Progress {
        bool sawText = false;
        std::optional<QString> lastTool;
    };
    auto progress = std::make_shared<Progress>();
    const QPointer<StageViewController> self(this);
    // A closed or replaced balloon ignores the rest of the answer.
    const auto live = [self, lease] { return self && lease.isHeld(); };

    ChatSession::AnswerHandlers handlers;
    handlers.onText = [self, panel, live, progress](const QString& text) {
        if (!live() || text.isEmpty())
            return;
        if (!progress->sawText) {
            progress->sawText = true;
            self->player().stop([self] {
                if (self)
                    self->player().play(names({"Explain", "Writing"}));
            });
        }
        self->present(panel, text, BalloonStatus::working);
        self->placeBalloon();
    };
    handlers.onTool = [self, live, progress](const QString& tool) {
        if (!live() || progress->sawText)
            return;
        const QStringList list = animations(tool);
        if (progress->lastTool && animations(*progress->lastTool) == list)
            return;
        progress->lastTool = tool;
        self->player().stop([self, list] {
            if (self)
                self->player().play(list, true);
        });
    };
    handlers.completion = [self, panel, live, drops, hadThread,
                           lease](const ClientResult<ChatSession::Answer>& result) {
        if (self)
            self->m_inFlight.reset();
        if (self && !result && !hadThread && !self->m_chatSession.threadId() && self->corvaleAgent() == drops->agent) {
            // No thread was made, so nothing was posted: the drops wait for the next try.
            self->m_intake->giveBack({drops->documents, drops->emails}, drops->agent);
        }
        if (!live())
            return;
        if (!result) {
            self->show(result.error(), panel);
            return;
        }
        if (self->corvaleAgent() == CorvaleAgent::yvra)
            TimeTracker::shared().refresh();
        self->present(panel, result->text, BalloonStatus::success);
        self->markAwaited(lease);
        panel->balloon()->showLinks(result->links);
        self->placeBalloon();
        self->speak(result->text);
        const QStringList ending =
            result->links.isEmpty() ? names({"Explain", "RestPose"}) : names({"GetAttention", "Explain"});
        self->player().stop([self, ending] {
            if (self)
                self->player().play(ending);
        });
    };
    handlers.onOptions = [self, panel, live](const QList<ChatChoice>& choices) {
        if (!live() || choices.isEmpty())
            return;
        self->offer(choices, panel);
        self->placeBalloon();
    };
    m_chatSession.ask(question, attachments, std::move(choiceRef), std::move(handlers));
}
