#pragma once

#include "workspace/ClientError.h"
#include "workspace/CorvaleAgent.h"
#include "workspace/Settings.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;

// One balloon conversation with one persona: its workspace thread, the running question, and the
// answer's live progress from the event stream. Main thread only.
class ChatSession : public QObject {
    Q_OBJECT
public:
    struct Answer {
        QString text;
        QList<WebLink> links; // in the order of the text
        bool operator==(const Answer&) const = default;
    };

    struct AnswerHandlers {
        std::function<void(const QString&)> onText;                  // the cleaned answer so far
        std::function<void(const QString&)> onTool;                  // a tool the agent started
        std::function<void(const ClientResult<Answer>&)> completion; // at most once per question
        std::function<void(const QList<ChatChoice>&)> onOptions;
    };

    explicit ChatSession(QObject* parent = nullptr);
    ~ChatSession() override;

    CorvaleAgent agent() const { return m_agent; }
    // Another persona forgets the thread; the same one changes nothing.
    void setAgent(CorvaleAgent agent);

    std::optional<QString> threadId() const { return m_threadId; }
    // The stage sets a remembered thread, or a notification's thread, when it opens the chat.
    void setThreadId(std::optional<QString> threadId) { m_threadId = std::move(threadId); }

    std::optional<QString> currentTurnId() const { return m_currentTurnId; }
    std::optional<QString> answeredTurnId() const { return m_answeredTurnId; }

    // Stops the running question; no callback follows but for text that had already arrived. The thread stays.
    void cancel();
    // "New Conversation": cancels, forgets the thread and its memory for the current persona.
    void reset();

    // Sends one question; returns at once and reports through the handlers.
    void ask(const QString& question, const QStringList& attachments, std::optional<QString> choiceRef,
             AnswerHandlers handlers);

    // The persona's remembered thread in the current workspace, when used within four hours.
    static std::optional<QString> recentThread(CorvaleAgent agent, const Clock& clock);
    static std::optional<QString> recentThread(CorvaleAgent agent);
    static void remember(const QString& thread, CorvaleAgent agent, const Clock& clock);
    static void remember(const QString& thread, CorvaleAgent agent);
    static Settings::Key<QVariant> threadKey(CorvaleAgent agent);

    // The one clean-up of agent text for the balloon: Markdown links become their titles, bare
    // addresses go, both collected as links; while streaming, a half-written link or address is held back.
    static Answer extractLinks(const QString& text, bool isPartial);

    // A streamed text cleaned as extractLinks(text, true).text cleans it, at a cost that follows what was added
    // since the last call: the text up to a line start where no link, address or tidy-up reaches across is kept
    // cleaned, and only what follows it is cleaned again. A text that does not continue the last one starts over.
    class StreamedText {
    public:
        QString cleaned(const QString& text);
        // extractLinks(text, false) of the final text, reusing what is cleaned when the text continues it.
        Answer finished(const QString& text) const;
        void clear();

    private:
        bool continues(const QString& text) const;

        QString m_raw;           // the last text given
        qsizetype m_cut = 0;     // how much of it is cleaned for good
        QString m_done;          // that part, cleaned, not trimmed
        QList<WebLink> m_marked; // its Markdown links and bare addresses, as each part gave them
        QList<WebLink> m_bare;
    };

    // A listener is kept this long after its answer, for choices that come late.
    static constexpr std::chrono::seconds listenerGrace{45};

    // Ends the grace periods that are over. A timer calls it; tests call it after moving a FakeClock.
    void tick();
    void setClock(Clock* clock);

private:
    struct Expiry {
        QString turnId;
        std::chrono::milliseconds deadline;
    };
    using Held = std::shared_ptr<QList<ChatChoice>>;
    using Handlers = std::shared_ptr<AnswerHandlers>;

    QCoro::Task<> run(quint64 generation, const QObject* question, CorvaleAgent persona, QString text,
                      QStringList attachments, std::optional<QString> choiceRef, QString turnId, Held held,
                      Handlers handlers);
    struct Cleaned {
        QString text; // not trimmed
        QList<WebLink> marked;
        QList<WebLink> bare;
    };
    // extractLinks without the final trim; tells whether a partial text was held back at its end.
    static Cleaned cleanUp(const QString& text, bool isPartial, bool* heldBack = nullptr);
    // Markdown links, then bare addresses: of two equal addresses the later one stays.
    static QList<WebLink> distinct(const QList<WebLink>& marked, const QList<WebLink>& bare);
    void fail(const QString& turnId, const ClientError& error, const Handlers& handlers);
    void keepListener(const QString& turnId);
    void armTimer();
    void textArrived(const QString& text, const Handlers& handlers);
    std::chrono::nanoseconds frameWait() const;
    void frameDue();
    void showText();
    void dropText();

    CorvaleAgent m_agent = CorvaleAgent::dorak;
    std::optional<QString> m_threadId;
    quint64 m_generation = 0; // the running question's; a bump cancels it
    // Owns the running question's requests: dropping it aborts them.
    std::unique_ptr<QObject> m_question;
    std::optional<QString> m_currentTurnId;
    std::optional<QString> m_answeredTurnId;
    QList<Expiry> m_expiries;
    QTimer m_timer;
    Clock* m_clock;
    // The running answer's newest text, shown at most once a frame: every delta that came meanwhile is in it.
    std::optional<QString> m_text;
    Handlers m_textHandlers;
    QTimer m_frame;
    QElapsedTimer m_lastShown;
    std::chrono::nanoseconds m_threadTimeShown{0};
    StreamedText m_streamed;
};
