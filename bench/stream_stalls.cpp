// How a streamed chat answer loads the main thread: recorded event-stream bytes go from a workspace on
// 127.0.0.1 (its own thread) through the real event stream, chat session, stage and balloon (offscreen).
// A 1 ms main-thread timer beats all the while; the longest gap between beats is the longest stall.
//
//   stream_stalls [case ...]      cases: 12k 300k 2m (all three when none is named)
//
// Each case runs twice: every delta sent at once, and the last 250 deltas at 50 a second after the rest
// was sent at once (the long answer is then on screen while deltas trickle in).
#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/CharacterWindow.h"
#include "stage/StageViewController.h"
#include "support/FakeServer.h"
#include "workspace/CorvaleClient.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <sys/resource.h>

namespace {

constexpr auto desktopKey = "bench-key";

double threadCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// An answer as a model writes it: paragraphs, bullets, bold words, links, Estonian letters.
QString answerText(qsizetype size) {
    const QStringList sentences{
        QStringLiteral("The team's availability next week looks good, with two people away on Thursday. "),
        QStringLiteral("Tööaja tabel näitab, et **Mari** on reedel puhkusel ja Jüri asendab teda. "),
        QStringLiteral("See the [schedule](/schedule/week/12) and the policy at https://docs.example.org/leave. "),
        QStringLiteral("A longer sentence follows, so that lines wrap the way real answers do in the balloon. "),
        QStringLiteral("Öösel tehtud töö arvestatakse eraldi; vaata [palgaaruanne](/reports/wages) täpsemalt. "),
    };
    QString text;
    int n = 0;
    while (text.size() < size) {
        if (n % 7 == 0)
            text += QStringLiteral("\n\n## Part %1\n").arg(n / 7 + 1);
        else if (n % 5 == 0)
            text += QStringLiteral("\n- ");
        text += sentences[n % sentences.size()];
        ++n;
    }
    text.truncate(size);
    return text;
}

QByteArray event(const QString& turnId, const QJsonObject& fields) {
    QJsonObject body = fields;
    body.insert(QStringLiteral("turnId"), turnId);
    return "event: agent.progress\ndata: " + QJsonDocument(body).toJson(QJsonDocument::Compact) + "\n\n";
}

QList<QByteArray> deltaEvents(const QString& turnId, const QString& text, qsizetype pieceSize) {
    QList<QByteArray> events;
    for (qsizetype at = 0; at < text.size(); at += pieceSize)
        events.append(event(turnId, {{QStringLiteral("kind"), QStringLiteral("delta")},
                                     {QStringLiteral("text"), text.mid(at, pieceSize)}}));
    return events;
}

// The workspace, served from its own thread so that its writing never counts against the main thread.
class Workspace {
public:
    Workspace() {
        m_thread.start();
        m_home.moveToThread(&m_thread);
        run([this] {
            m_server = new FakeServer;
            m_server->requireAuth({desktopKey});
            m_server->onJson("POST", QString::fromLatin1(FakeServer::tokenPath), 200,
                             R"({"access_token":"tok","expires_in":900})");
            m_server->onJson("POST", QStringLiteral("/api/chat/threads"), 200, R"({"id":"th-1"})");
            m_server->onStream("GET", QStringLiteral("/api/events/stream"));
            m_server->onStream("POST", QStringLiteral("/api/chat/threads/th-1/turn"), 200, "application/json");
            QObject::connect(m_server, &FakeServer::streamOpened, m_server, [this](FakeStream* s) {
                if (s->request().path.endsWith(u"/turn")) {
                    const QString id = s->request().json().object().value(u"turnId").toString();
                    std::lock_guard lock(m_mutex);
                    m_turn = s;
                    m_turnId = id;
                } else {
                    m_events = s;
                }
            });
            m_url = m_server->baseUrl();
        });
    }
    ~Workspace() {
        run([this] { delete m_server; });
        m_thread.quit();
        m_thread.wait();
    }

    QString url() const { return m_url; }
    bool eventsOpen() {
        bool open = false;
        run([&] { open = m_events && m_events->isOpen(); });
        return open;
    }
    QString turnId() {
        std::lock_guard lock(m_mutex);
        return m_turnId;
    }
    void forgetTurn() {
        std::lock_guard lock(m_mutex);
        m_turnId.clear();
    }
    void sendEvents(const QByteArray& bytes) {
        QMetaObject::invokeMethod(&m_home, [this, bytes] {
            if (m_events)
                m_events->send(bytes);
        });
    }
    // One event every `every` ms, on the workspace's own timer.
    void trickle(QList<QByteArray> events, int every, std::function<void()> after) {
        QMetaObject::invokeMethod(&m_home, [this, events = std::move(events), every, after = std::move(after)] {
            auto* timer = new QTimer(&m_home);
            timer->setTimerType(Qt::PreciseTimer);
            auto next = std::make_shared<qsizetype>(0);
            QObject::connect(timer, &QTimer::timeout, timer, [this, timer, events, next, after] {
                if (*next < events.size() && m_events)
                    m_events->send(events[(*next)++]);
                if (*next >= events.size()) {
                    timer->deleteLater();
                    after();
                }
            });
            timer->start(every);
        });
    }
    void answer(const QString& reply) {
        QMetaObject::invokeMethod(&m_home, [this, reply] {
            std::lock_guard lock(m_mutex);
            if (!m_turn)
                return;
            m_turn->send(
                QJsonDocument(QJsonObject{{"reply", reply}, {"thread", QJsonObject{{"id", "th-1"}}}}).toJson());
            m_turn->close();
        });
    }

private:
    void run(const std::function<void()>& work) {
        QMetaObject::invokeMethod(&m_home, work, Qt::BlockingQueuedConnection);
    }

    QThread m_thread;
    QObject m_home;
    FakeServer* m_server = nullptr;
    QPointer<FakeStream> m_events;
    QPointer<FakeStream> m_turn;
    QString m_turnId;
    QString m_url;
    std::mutex m_mutex;
};

bool spinUntil(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

struct Figures {
    double wallSeconds = 0;
    double cpuSeconds = 0;
    double longestStallMs = 0;
    double longestLagMs = -1; // paced runs: arrival at the chat session to the next balloon change
    int balloonChanges = 0;
};

Figures runCase(Workspace& workspace, StageViewController& stage, const QString& text, qsizetype pieceSize,
                bool paced) {
    workspace.forgetTurn();
    stage.openChat(false);
    stage.send(QStringLiteral("How does next week look?"));
    if (!spinUntil([&] { return !workspace.turnId().isEmpty(); }, 10'000)) {
        std::fprintf(stderr, "the turn never reached the workspace\n");
        std::exit(1);
    }
    const QString turnId = workspace.turnId();
    BalloonView* balloon = stage.balloonPanel()->balloon();

    // Everything the workspace sends is made before the clock starts.
    const QList<QByteArray> deltas = deltaEvents(turnId, text, pieceSize);
    const qsizetype tail = paced ? std::min<qsizetype>(250, deltas.size()) : 0;
    const QByteArray head = deltas.mid(0, deltas.size() - tail).join();
    const QList<QByteArray> trickled = deltas.mid(deltas.size() - tail);

    Figures figures;
    QElapsedTimer clock;
    qint64 lastBeat = 0;
    qint64 longestGap = 0;
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    QObject::connect(&beat, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longestGap = std::max(longestGap, now - lastBeat);
        lastBeat = now;
    });

    // Arrivals at the chat session's listener, and the balloon changes that show them.
    std::optional<qint64> waitingSince;
    qint64 longestLag = -1;
    bool measuringLag = false;
    auto& listeners = CorvaleEvents::shared().turnListeners;
    auto original = listeners[turnId].handler;
    listeners[turnId].handler = [&, original](const TurnProgress& progress) {
        if (measuringLag && !waitingSince)
            waitingSince = clock.nsecsElapsed();
        original(progress);
    };
    const auto changed = QObject::connect(balloon, &BalloonView::contentChanged, [&] {
        ++figures.balloonChanges;
        if (waitingSince) {
            longestLag = std::max(longestLag, clock.nsecsElapsed() - *waitingSince);
            waitingSince.reset();
        }
    });
    bool probed = false;
    listeners.insert(QStringLiteral("probe"), {{}, [&probed](const TurnProgress&) { probed = true; }});
    const QByteArray probe =
        event(QStringLiteral("probe"), {{QStringLiteral("kind"), QStringLiteral("delta")}, {"text", "-"}});
    const QByteArray done = event(turnId, {{QStringLiteral("kind"), QStringLiteral("done")}});

    const double cpuBefore = threadCpuSeconds();
    clock.start();
    beat.start(1);
    bool sent = false;
    if (!paced) {
        workspace.sendEvents(head + done + probe);
        workspace.answer(text);
        sent = true;
    } else {
        workspace.sendEvents(head);
        measuringLag = true;
        workspace.trickle(trickled, 20, [&workspace, done, probe, text, &sent] {
            workspace.sendEvents(done + probe);
            workspace.answer(text);
            sent = true;
        });
    }
    const bool finished =
        spinUntil([&] { return sent && probed && balloon->state().status == BalloonStatus::success; }, 900'000);
    figures.cpuSeconds = threadCpuSeconds() - cpuBefore;
    figures.wallSeconds = double(clock.nsecsElapsed()) / 1e9;
    beat.stop();
    QObject::disconnect(changed);
    listeners.remove(QStringLiteral("probe"));
    if (!finished) {
        std::fprintf(stderr, "the answer never finished\n");
        std::exit(1);
    }
    if (balloon->state().message != ChatSession::extractLinks(text, false).text) {
        std::fprintf(stderr, "the balloon shows another answer than the final one\n");
        std::exit(1);
    }
    figures.longestStallMs = double(longestGap) / 1e6;
    figures.longestLagMs = double(longestLag) / 1e6;
    stage.closeChat();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return figures;
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir home;
    Settings::useStoreFile(home.path() + QStringLiteral("/settings.ini"));
    Settings::registerDefaults();
    Settings::setValue(SettingsKey::idleAnimations, false);

    struct Case {
        const char* name;
        qsizetype answer;
        qsizetype piece;
    };
    const QList<Case> all{{"12k", 12'000, 6}, {"300k", 300'000, 6}, {"2m", 2'000'000, 300}};
    QList<Case> cases;
    for (int i = 1; i < argc; ++i)
        for (const Case& c : all)
            if (qstrcmp(argv[i], c.name) == 0)
                cases.append(c);
    if (cases.isEmpty())
        cases = all;

    Workspace workspace;
    qputenv("CORVALE_DESKTOP_KEY", desktopKey);
    Settings::setValue(SettingsKey::corvaleURL, workspace.url());
    CorvaleEvents::shared().start();
    if (!spinUntil([&] { return workspace.eventsOpen(); }, 10'000)) {
        std::fprintf(stderr, "the event stream never opened\n");
        return 1;
    }
    CharacterWindow window;
    StageViewController stage;
    stage.install(window);
    window.setGeometry(300, 200, 200, 200);
    window.show();
    spinUntil([] { return false; }, 1000);

    std::printf("%-6s %-7s %8s %10s %9s %12s %9s %9s\n", "answer", "deltas", "mode", "stall ms", "wall s", "main cpu s",
                "lag ms", "changes");
    for (const Case& c : cases) {
        const QString text = answerText(c.answer);
        const qsizetype deltas = (text.size() + c.piece - 1) / c.piece;
        for (bool paced : {false, true}) {
            const Figures f = runCase(workspace, stage, text, c.piece, paced);
            std::printf("%-6s %-7lld %8s %10.1f %9.2f %12.2f %9.1f %9d\n", c.name, static_cast<long long>(deltas),
                        paced ? "50/s" : "at once", f.longestStallMs, f.wallSeconds, f.cpuSeconds, f.longestLagMs,
                        f.balloonChanges);
            std::fflush(stdout);
        }
    }
    CorvaleEvents::shared().stop();
    return 0;
}
