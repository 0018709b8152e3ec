#include "workspace/ChatSession.h"

#include "platform/Clock.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Settings.h"

#include <QCoroTimer>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>
#include <QVariantMap>
#include <algorithm>
#include <ctime>

namespace {

constexpr qint64 recentMs = 14'400'000; // four hours
constexpr qsizetype maxLinks = 4;
constexpr std::chrono::nanoseconds frame = std::chrono::milliseconds(16);
// Showing the text takes at most this share of the time between two showings.
constexpr int frameShare = 4;
constexpr std::chrono::nanoseconds longestFrame = std::chrono::seconds(1);

// The main thread's own processor time.
std::chrono::nanoseconds threadTime() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

QRegularExpression pattern(const char* source) {
    // Unicode properties: \s and friends mean every white space, as in ICU.
    QRegularExpression re(QString::fromUtf8(source), QRegularExpression::UseUnicodePropertiesOption);
    re.optimize();
    return re;
}

const QRegularExpression& markdownLink() {
    static const auto re = pattern(R"(\[([^\]]*)\]\(((?:https?://|/)[^)\s]+)\))");
    return re;
}

const QRegularExpression& bareURL() {
    static const auto re = pattern(R"(\(?(https?://[^\s)]*[^\s).,;:!?])\)?)");
    return re;
}

// The regular-expression engine matches nothing at all in text holding a lone UTF-16 half (a
// delta may cut a pair in two). Matching runs on a copy with each lone half as U+FFFD: the same
// length and the same character classes, so positions carry over to the text itself.
QString matchable(const QString& text) {
    if (QStringView(text).isValidUtf16())
        return text;
    QString copy = text;
    QChar* c = copy.data();
    const qsizetype n = copy.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (c[i].isHighSurrogate() && i + 1 < n && c[i + 1].isLowSurrogate())
            ++i;
        else if (c[i].isSurrogate())
            c[i] = QChar(QChar::ReplacementCharacter);
    }
    return copy;
}

QString captured(const QString& text, const QRegularExpressionMatch& m, int group) {
    return text.mid(m.capturedStart(group), m.capturedLength(group));
}

// A line break as ICU's "(?m)^" knows it: LF, VT, FF, CR, NEL, LS, PS.
bool isLineBreak(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x0A && u <= 0x0D) || u == 0x85 || u == 0x2028 || u == 0x2029;
}

// At every line start, in this order: "#{1,6} +" goes; then "[*-] +" becomes "• ".
// The same as the two "(?m)^" replacements one after the other, in one pass. Never longer.
QString tidyLineStarts(const QString& text) {
    const qsizetype n = text.size();
    const QChar* in = text.constData();
    QString out(n, Qt::Uninitialized);
    QChar* o = out.data();
    bool lineStart = true;
    for (qsizetype i = 0; i < n;) {
        if (lineStart) {
            lineStart = false;
            qsizetype hashes = 0;
            while (i + hashes < n && in[i + hashes] == u'#')
                ++hashes;
            if (hashes >= 1 && hashes <= 6 && i + hashes < n && in[i + hashes] == u' ') {
                i += hashes;
                while (i < n && in[i] == u' ')
                    ++i;
            }
            if (i + 1 < n && (in[i] == u'*' || in[i] == u'-') && in[i + 1] == u' ') {
                i += 1;
                while (i < n && in[i] == u' ')
                    ++i;
                *o++ = QChar(0x2022);
                *o++ = u' ';
            }
            continue;
        }
        const QChar c = in[i++];
        *o++ = c;
        lineStart = isLineBreak(c);
    }
    out.truncate(o - out.constData());
    return out;
}

bool isClosingPunctuation(QChar c) {
    const char16_t u = c.unicode();
    return u == '.' || u == ',' || u == ';' || u == ':' || u == '!' || u == '?';
}

// " +([.,;:!?])" by "$1", then "  +" by " ", then "\n{3,}" by "\n\n", in one pass: dropping the
// spaces before a mark never joins two runs, so the three can go together. Never longer.
QString tidySpaces(const QString& text) {
    const qsizetype n = text.size();
    const QChar* in = text.constData();
    QString out(n, Qt::Uninitialized);
    QChar* o = out.data();
    for (qsizetype i = 0; i < n;) {
        const QChar c = in[i];
        if (c != u' ' && c != u'\n') {
            *o++ = c;
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < n && in[end] == c)
            ++end;
        if (c == u' ') {
            if (end == n || !isClosingPunctuation(in[end]))
                *o++ = u' ';
        } else {
            for (qsizetype k = 0; k < std::min<qsizetype>(end - i, 2); ++k)
                *o++ = u'\n';
        }
        i = end;
    }
    out.truncate(o - out.constData());
    return out;
}

// The text with every match replaced by what `with` gives for it.
template <typename With>
QString rebuilt(const QString& text, const QList<QRegularExpressionMatch>& matches, With with) {
    if (matches.isEmpty())
        return text;
    QString out;
    out.reserve(text.size());
    qsizetype at = 0;
    for (const auto& m : matches) {
        out += QStringView(text).sliced(at, m.capturedStart(0) - at);
        out += with(m);
        at = m.capturedEnd(0);
    }
    out += QStringView(text).sliced(at);
    return out;
}

} // namespace

ChatSession::ChatSession(QObject* parent) : QObject(parent), m_clock(&Clock::system()) {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ChatSession::tick);
    m_frame.setSingleShot(true);
    m_frame.setTimerType(Qt::PreciseTimer);
    connect(&m_frame, &QTimer::timeout, this, &ChatSession::frameDue);
}

ChatSession::~ChatSession() {
    // The running question's coroutine resumes from the abort and, seeing the generation, ends.
    ++m_generation;
    m_question.reset();
    // Listeners that outlive the session would never be removed.
    auto& listeners = CorvaleEvents::shared().turnListeners;
    for (const auto& id : {m_currentTurnId, m_answeredTurnId})
        if (id)
            listeners.remove(*id);
    for (const auto& e : m_expiries)
        listeners.remove(e.turnId);
}

void ChatSession::setClock(Clock* clock) { m_clock = clock ? clock : &Clock::system(); }

void ChatSession::setAgent(CorvaleAgent agent) {
    if (agent == m_agent)
        return;
    m_agent = agent;
    m_threadId.reset();
}

void ChatSession::cancel() {
    showText(); // what came before still shows as it did when each delta was shown at once
    dropText();
    ++m_generation; // first: the aborted request resumes its question at once, which must see itself cancelled
    m_question.reset();
    auto& listeners = CorvaleEvents::shared().turnListeners;
    if (m_currentTurnId)
        listeners.remove(*m_currentTurnId);
    if (m_answeredTurnId)
        listeners.remove(*m_answeredTurnId);
    m_currentTurnId.reset();
    m_answeredTurnId.reset();
}

void ChatSession::reset() {
    cancel();
    m_threadId.reset();
    Settings::remove(threadKey(m_agent));
}

Settings::Key<QVariant> ChatSession::threadKey(CorvaleAgent agent) {
    const auto url = Settings::corvaleURL();
    return SettingsKey::thread(url ? url->toString(QUrl::FullyEncoded) : QString(), CorvaleAgents::rawValue(agent));
}

std::optional<QString> ChatSession::recentThread(CorvaleAgent agent) { return recentThread(agent, Clock::system()); }

std::optional<QString> ChatSession::recentThread(CorvaleAgent agent, const Clock& clock) {
    const QVariant entry = Settings::value(threadKey(agent));
    if (entry.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = entry.toMap();
    const QVariant id = map.value(QStringLiteral("id"));
    const QVariant used = map.value(QStringLiteral("used"));
    if (id.typeId() != QMetaType::QString || used.typeId() != QMetaType::QDateTime)
        return std::nullopt;
    const QDateTime when = used.toDateTime();
    if (!when.isValid() || when.msecsTo(clock.now()) >= recentMs) // a time in the future counts as recent
        return std::nullopt;
    return id.toString();
}

void ChatSession::remember(const QString& thread, CorvaleAgent agent) { remember(thread, agent, Clock::system()); }

void ChatSession::remember(const QString& thread, CorvaleAgent agent, const Clock& clock) {
    Settings::setValue(threadKey(agent),
                       QVariantMap{{QStringLiteral("id"), thread}, {QStringLiteral("used"), clock.now()}});
}

void ChatSession::ask(const QString& question, const QStringList& attachments, std::optional<QString> choiceRef,
                      AnswerHandlers answerHandlers) {
    cancel();
    const CorvaleAgent persona = m_agent;
    const QString turnId = QStringLiteral("desktop_") + QUuid::createUuid().toString(QUuid::Id128);
    m_currentTurnId = turnId;
    auto held = std::make_shared<QList<ChatChoice>>();
    auto handlers = std::make_shared<AnswerHandlers>(std::move(answerHandlers));

    QPointer<ChatSession> self(this);
    CorvaleEvents::shared().turnListeners.insert(
        turnId, {QString(), [self, turnId, held, handlers](const TurnProgress& progress) {
                     if (!self)
                         return;
                     const bool current = self->m_currentTurnId == turnId;
                     switch (progress.kind) {
                     case TurnProgress::Kind::text:
                         if (current && handlers->onText)
                             self->textArrived(progress.text, handlers);
                         break;
                     case TurnProgress::Kind::tool:
                         self->showText(); // text that came first is shown first
                         if (self && current && handlers->onTool)
                             handlers->onTool(progress.text);
                         break;
                     case TurnProgress::Kind::options:
                         if (current)
                             *held = progress.options; // the last list wins; shown after the answer
                         else if (self->m_answeredTurnId == turnId && handlers->onOptions)
                             handlers->onOptions(progress.options);
                         break;
                     }
                 }});
    m_question = std::make_unique<QObject>();
    run(m_generation, m_question.get(), persona, question, attachments, std::move(choiceRef), turnId, held, handlers);
}

QCoro::Task<> ChatSession::run(quint64 generation, const QObject* question, CorvaleAgent persona, QString text,
                               QStringList attachments, std::optional<QString> choiceRef, QString turnId, Held held,
                               Handlers handlers) {
    QPointer<ChatSession> self(this);
    const auto cancelled = [&] { return !self || generation != self->m_generation; };

    std::optional<QString> thread = m_threadId;
    if (!thread) {
        auto created = co_await CorvaleClient::createThread(persona, question);
        if (cancelled())
            co_return;
        if (!created) {
            fail(turnId, created.error(), handlers);
            co_return;
        }
        thread = *created;
    }
    // The persona may have changed meanwhile: its new thread must not be the old persona's.
    if (m_agent == persona)
        m_threadId = thread;

    auto reply = co_await CorvaleClient::turn(*thread, text, turnId, attachments, choiceRef, question);
    if (cancelled())
        co_return;
    if (!reply) {
        fail(turnId, reply.error(), handlers);
        co_return;
    }
    if (m_agent == persona)
        m_threadId = reply->threadId;
    remember(reply->threadId, persona, *m_clock);
    // The text streamed so far, as the last delta left it, comes before the answer; the event loop runs between
    // the two, and what the stream brought meanwhile is in the answer.
    if (m_text) {
        showText();
        QCoro::Task<> pause = QCoro::sleepFor(std::chrono::milliseconds(0));
        co_await pause;
        if (cancelled())
            co_return;
    }
    // The answer usually continues the streamed text: only what follows its cleaned part is cleaned again.
    Answer answer = m_streamed.finished(reply->text);
    dropText();
    m_currentTurnId.reset();
    m_answeredTurnId = turnId;
    keepListener(turnId);

    if (answer.links.size() > maxLinks)
        answer.links.resize(maxLinks);
    if (auto completion = handlers->completion)
        completion(answer);
    if (self && !held->isEmpty() && m_answeredTurnId == turnId && handlers->onOptions)
        handlers->onOptions(*held);
}

void ChatSession::fail(const QString& turnId, const ClientError& error, const Handlers& handlers) {
    dropText();
    m_currentTurnId.reset();
    CorvaleEvents::shared().turnListeners.remove(turnId);
    if (auto completion = handlers->completion)
        completion(std::unexpected(error));
}

void ChatSession::textArrived(const QString& text, const Handlers& handlers) {
    m_text = text;
    m_textHandlers = handlers;
    // After a pause the text shows on the next turn of the event loop, with whatever else that read held.
    if (!m_frame.isActive())
        m_frame.start(std::chrono::duration_cast<std::chrono::milliseconds>(frameWait()));
}

std::chrono::nanoseconds ChatSession::frameWait() const {
    if (!m_lastShown.isValid())
        return std::chrono::nanoseconds(0);
    // The main thread's time since the last showing counts its drawing too: a long answer takes long to show,
    // so it is shown less often, and streaming never holds more than a small share of the thread.
    const auto due = std::clamp((threadTime() - m_threadTimeShown) * frameShare, frame, longestFrame);
    const auto since = std::chrono::nanoseconds(m_lastShown.nsecsElapsed());
    return since >= due ? std::chrono::nanoseconds(0) : due - since;
}

void ChatSession::frameDue() {
    const auto wait = frameWait();
    if (wait > std::chrono::milliseconds(1)) {
        m_frame.start(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
        return;
    }
    showText();
}

void ChatSession::showText() {
    m_frame.stop();
    if (!m_text)
        return;
    const QString text = *std::exchange(m_text, std::nullopt);
    const Handlers handlers = std::exchange(m_textHandlers, nullptr);
    if (!handlers || !handlers->onText)
        return;
    m_lastShown.start();
    m_threadTimeShown = threadTime();
    handlers->onText(m_streamed.cleaned(text));
}

void ChatSession::dropText() {
    m_frame.stop();
    m_streamed.clear();
    m_text.reset();
    m_textHandlers = nullptr;
    m_lastShown.invalidate();
}

void ChatSession::keepListener(const QString& turnId) {
    m_expiries.append({turnId, m_clock->monotonic() + listenerGrace});
    armTimer();
}

void ChatSession::armTimer() {
    if (m_expiries.isEmpty()) {
        m_timer.stop();
        return;
    }
    const auto next = std::min_element(m_expiries.begin(), m_expiries.end(), [](const Expiry& a, const Expiry& b) {
                          return a.deadline < b.deadline;
                      })->deadline;
    m_timer.start(std::max(next - m_clock->monotonic(), std::chrono::milliseconds(0)));
}

void ChatSession::tick() {
    const auto now = m_clock->monotonic();
    QList<Expiry> due;
    for (auto it = m_expiries.begin(); it != m_expiries.end();) {
        if (it->deadline <= now) {
            due.append(*it);
            it = m_expiries.erase(it);
        } else {
            ++it;
        }
    }
    for (const auto& e : due) {
        CorvaleEvents::shared().turnListeners.remove(e.turnId);
        if (m_answeredTurnId == e.turnId)
            m_answeredTurnId.reset();
    }
    armTimer();
}

ChatSession::Answer ChatSession::extractLinks(const QString& from, bool isPartial) {
    Cleaned cleaned = cleanUp(from, isPartial);
    return {cleaned.text.trimmed(), cleaned.marked + cleaned.bare};
}

QList<WebLink> ChatSession::distinct(const QList<WebLink>& marked, const QList<WebLink>& bare) {
    QSet<QUrl> taken;
    QList<WebLink> out;
    for (const QList<WebLink>* list : {&marked, &bare}) {
        const qsizetype from = out.size();
        for (auto link = list->crbegin(); link != list->crend(); ++link)
            if (!taken.contains(link->url)) {
                taken.insert(link->url);
                out.append(*link);
            }
        std::reverse(out.begin() + from, out.end());
    }
    return out;
}

namespace {

// Where the text may be cut so that both sides clean up on their own: after a line feed. No address, link
// target, "**" or space run reaches across it, and a line starts on both sides; only a run of line feeds
// may go on across it, which joining mends. A link title may run over lines: a part is taken only when its
// last opening bracket is answered within it (the partial clean-up holds nothing back).
bool isCut(QStringView text, qsizetype at) { return at > 0 && at < text.size() && text[at - 1] == u'\n'; }

qsizetype lastCut(QStringView text, qsizetype after) {
    for (qsizetype at = text.lastIndexOf(u'\n'); at >= after; at = at > 0 ? text.lastIndexOf(u'\n', at - 1) : -1)
        if (isCut(text, at + 1))
            return at + 1;
    return -1;
}

qsizetype leadingLineFeeds(QStringView text) {
    qsizetype n = 0;
    while (n < text.size() && text[n] == u'\n')
        ++n;
    return n;
}

// Appends a cleaned part to the cleaned text before it: at most two line feeds in a row across the join, as
// when the two were cleaned as one.
void join(QString& done, QStringView part) {
    qsizetype before = 0;
    while (before < done.size() && done[done.size() - 1 - before] == u'\n')
        ++before;
    const qsizetype after = leadingLineFeeds(part);
    done += part.sliced(std::min(after, std::max<qsizetype>(before + after - 2, 0)));
}

} // namespace

QString ChatSession::StreamedText::cleaned(const QString& text) {
    if (!continues(text))
        clear();
    m_raw = text;
    // A part that would be held back (a link or address that may go on) is not done yet: it waits for a later cut.
    if (const qsizetype cut = lastCut(text, m_cut); cut > m_cut) {
        bool heldBack = false;
        const Cleaned part = cleanUp(text.sliced(m_cut, cut - m_cut), true, &heldBack);
        if (!heldBack) {
            join(m_done, part.text);
            m_marked += part.marked;
            m_bare += part.bare;
            m_cut = cut;
        }
    }
    if (m_cut == 0)
        return extractLinks(text, true).text;
    QString shown = m_done;
    join(shown, cleanUp(text.sliced(m_cut), true).text);
    return shown.trimmed();
}

bool ChatSession::StreamedText::continues(const QString& text) const {
    return m_cut <= text.size() && QStringView(text).first(m_cut) == QStringView(m_raw).first(m_cut);
}

ChatSession::Answer ChatSession::StreamedText::finished(const QString& text) const {
    if (m_cut == 0 || !continues(text))
        return extractLinks(text, false);
    // What is done was never held back: it is what the final clean-up makes of it.
    const Cleaned tail = cleanUp(text.sliced(m_cut), false);
    QString shown = m_done;
    join(shown, tail.text);
    return {shown.trimmed(), distinct(m_marked + tail.marked, m_bare + tail.bare)};
}

void ChatSession::StreamedText::clear() {
    m_raw.clear();
    m_cut = 0;
    m_done.clear();
    m_marked.clear();
    m_bare.clear();
}

ChatSession::Cleaned ChatSession::cleanUp(const QString& from, bool isPartial, bool* heldBack) {
    QString text = from;

    // A Markdown link still being written is not shown half-way.
    if (isPartial) {
        const qsizetype bracket = text.lastIndexOf(u'[');
        if (bracket >= 0 && !markdownLink().match(matchable(text), bracket).hasMatch()) {
            text.truncate(bracket);
            if (heldBack)
                *heldBack = true;
        }
    }

    // Matches are offered from the last, so that of two equal addresses the later one survives;
    // the text is then rebuilt in one pass.
    QList<WebLink> links;
    QSet<QUrl> taken;
    {
        QList<QRegularExpressionMatch> matches;
        for (auto it = markdownLink().globalMatch(matchable(text)); it.hasNext();) {
            auto m = it.next();
            if (m.capturedStart(0) >= 0 && m.capturedStart(1) >= 0 && m.capturedStart(2) >= 0)
                matches.append(std::move(m));
        }
        QHash<QString, std::optional<QUrl>> resolved; // answers repeat their links
        for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
            const QString title = captured(text, *m, 1);
            const QString address = captured(text, *m, 2);
            auto known = resolved.find(address);
            if (known == resolved.end())
                known = resolved.insert(address, CorvaleClient::dashboardURL(address));
            const std::optional<QUrl>& url = *known;
            if (url && !taken.contains(*url)) {
                taken.insert(*url);
                const QString host = url->host();
                links.append({!title.isEmpty() ? title : !host.isEmpty() ? host : address, *url});
            }
        }
        std::reverse(links.begin(), links.end());
        text = rebuilt(text, matches, [&text](const QRegularExpressionMatch& m) {
            return QStringView(text).sliced(m.capturedStart(1), m.capturedLength(1));
        });
    }

    QList<WebLink> bare;
    {
        QList<QRegularExpressionMatch> matches;
        for (auto it = bareURL().globalMatch(matchable(text)); it.hasNext();) {
            auto m = it.next();
            if (m.capturedStart(0) >= 0 && m.capturedStart(1) >= 0)
                matches.append(std::move(m));
        }
        for (auto m = matches.crbegin(); m != matches.crend(); ++m) {
            const QString address = captured(text, *m, 1);
            const QUrl url(address, QUrl::StrictMode);
            if (url.isValid() && !taken.contains(url)) {
                taken.insert(url);
                bare.prepend({url.host().isEmpty() ? address : url.host(), url});
            }
        }
        text = rebuilt(text, matches, [](const QRegularExpressionMatch&) { return QStringView(); });
    }

    // An address still being written is not shown.
    if (isPartial) {
        const qsizetype http = text.lastIndexOf(QStringLiteral("http"));
        if (http >= 0 && !QStringView(text).sliced(http).contains(u' ')) {
            text.truncate(http);
            if (heldBack)
                *heldBack = true;
        }
    }

    text.remove(QStringLiteral("**"));
    text = tidySpaces(tidyLineStarts(text));

    return {text, links, bare};
}
