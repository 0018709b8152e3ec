// The event stream's parser over a recorded stream cut into random chunks, and the answer
// clean-up on long agent answers.
#include "workspace/ChatSession.h"
#include "workspace/CorvaleEvents.h"
#include "workspace/Settings.h"
#include "workspace/SseParser.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <random>

namespace {

// A stream as a busy workspace sends it: streamed turn deltas with accents and emoji,
// tool and option events, notifications, heartbeats, some CR LF endings.
QByteArray recordedStream(int events) {
    std::mt19937 rng(42);
    const QByteArray words[] = {"the",  "report",  "kliendi", "projekt", "tööaeg", "approval", "😀",      "ülevaade",
                                "time", "entries", "and",     "for",     "this",   "week",     "Corvale"};
    QByteArray out;
    for (int i = 0; i < events; ++i) {
        const char* eol = (i % 7 == 0) ? "\r\n" : "\n";
        switch (i % 10) {
        case 0:
            out += QByteArray(": heartbeat") + eol + eol;
            break;
        case 1:
            out += QByteArray("event: corvale.event") + eol +
                   "data: {\"type\":\"notification.created\",\"data\":{\"id\":\"n" + QByteArray::number(i) +
                   "\",\"title\":\"Approval needed\",\"message\":\"Invoice 42 waits\",\"agentId\":\"dorak\"}}" + eol +
                   eol;
            break;
        case 2:
            out += QByteArray("event: agent.progress") + eol +
                   "data: {\"turnId\":\"desktop_0123456789abcdef0123456789abcdef\",\"kind\":\"tool\",\"state\":"
                   "\"started\",\"tool\":\"search\"}" +
                   eol + eol;
            break;
        default: {
            QByteArray text;
            const int n = 10 + int(rng() % 40);
            for (int w = 0; w < n; ++w)
                text += words[rng() % std::size(words)] + ' ';
            out += QByteArray("event: agent.progress") + eol +
                   "data: {\"turnId\":\"desktop_0123456789abcdef0123456789abcdef\",\"kind\":\"delta\",\"text\":\"" +
                   text + "\"}" + eol + eol;
        }
        }
    }
    return out;
}

QList<QByteArrayView> randomChunks(const QByteArray& body, int smallest, int largest) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> size(smallest, largest);
    QList<QByteArrayView> chunks;
    for (qsizetype at = 0; at < body.size();) {
        const qsizetype n = std::min<qsizetype>(size(rng), body.size() - at);
        chunks.append(QByteArrayView(body).sliced(at, n));
        at += n;
    }
    return chunks;
}

void parse(benchmark::State& state, int smallest, int largest) {
    const QByteArray body = recordedStream(5000);
    const auto chunks = randomChunks(body, smallest, largest);
    qint64 events = 0;
    SseParser parser([&](const QString&, const QString& data) {
        events += data.size() > 0;
        return true;
    });
    for (auto _ : state) {
        for (const auto chunk : chunks)
            parser.feed(chunk);
        benchmark::DoNotOptimize(events);
    }
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
    state.counters["events"] = benchmark::Counter(double(events), benchmark::Counter::kIsRate);
}

void BM_ParseStreamChunks1To4096(benchmark::State& state) { parse(state, 1, 4096); }
void BM_ParseStreamChunks1To64(benchmark::State& state) { parse(state, 1, 64); }
BENCHMARK(BM_ParseStreamChunks1To4096);
BENCHMARK(BM_ParseStreamChunks1To64);

// Parsing and routing together: JSON of every event, notifications and turn listeners.
void BM_ParseAndDispatch(benchmark::State& state) {
    const QByteArray body = recordedStream(5000);
    const auto chunks = randomChunks(body, 1, 4096);
    CorvaleEvents events;
    qint64 calls = 0;
    QObject::connect(&events, &CorvaleEvents::notificationReceived, [&](const CorvaleNotification&) { ++calls; });
    events.turnListeners.insert(QStringLiteral("desktop_0123456789abcdef0123456789abcdef"),
                                {{}, [&](const TurnProgress&) { ++calls; }});
    SseParser parser([&](const QString& e, const QString& d) {
        events.dispatch(e, d);
        return true;
    });
    for (auto _ : state) {
        events.turnListeners[QStringLiteral("desktop_0123456789abcdef0123456789abcdef")].text.clear();
        for (const auto chunk : chunks)
            parser.feed(chunk);
    }
    benchmark::DoNotOptimize(calls);
    state.SetBytesProcessed(qint64(state.iterations()) * body.size());
}
BENCHMARK(BM_ParseAndDispatch);

// A long answer: headings, bullets, bold, Markdown links to workspace pages and elsewhere,
// bare addresses in parentheses and before punctuation, Estonian text.
QString longAnswer(qsizetype bytes) {
    const QString para =
        QStringLiteral(u"## Nädala ülevaade\n"
                       u"- **Projekt Alfa**: vaata [aruannet](/reports/alpha) ja https://docs.example.com/alfa/plan.\n"
                       u"* Kliendi kohtumine (https://meet.example.org/room/42) on neljapäeval , kell 10 .\n"
                       u"Lisaks [juhend](https://help.example.com/guide?x=1) ning [](/projects/7) .\n\n\n\n"
                       u"Time entries for this week look complete; approvals wait in [Approvals](/approvals).\n");
    QString out;
    while (out.toUtf8().size() < bytes)
        out += para;
    return out;
}

void BM_ExtractLinksFinal20KB(benchmark::State& state) {
    const QString text = longAnswer(20 * 1024);
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatSession::extractLinks(text, false));
    state.SetBytesProcessed(qint64(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(BM_ExtractLinksFinal20KB)->Unit(benchmark::kMicrosecond);

void BM_ExtractLinksPartial20KB(benchmark::State& state) {
    const QString text = longAnswer(20 * 1024) + QStringLiteral("Vaata ka [poolik");
    for (auto _ : state)
        benchmark::DoNotOptimize(ChatSession::extractLinks(text, true));
    state.SetBytesProcessed(qint64(state.iterations()) * text.toUtf8().size());
}
BENCHMARK(BM_ExtractLinksPartial20KB)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir home;
    Settings::useStoreFile(home.path() + QStringLiteral("/settings.ini"));
    Settings::registerDefaults();
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://acme.example/corvale"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
