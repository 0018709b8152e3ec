// The main thread while a dropped folder is walked: the longest gap between the beats of a 1 ms timer on the main
// thread while the stage's background walk goes through a big folder (by default /usr), and for comparison the
// time the same walk takes when it runs on the calling thread.
#include "stage/StageViewController.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace {

QString root() {
    const QString chosen = qEnvironmentVariable("CORVALE_BENCH_FOLDER");
    return chosen.isEmpty() ? QStringLiteral("/usr") : chosen;
}

void BM_LongestMainThreadStallWhileWalking(benchmark::State& state) {
    for (auto _ : state) {
        QObject context;
        QEventLoop loop;
        QElapsedTimer beat;
        qint64 last = 0;
        qint64 longest = 0;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(1);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 now = beat.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
        StageViewController::Picked picked;
        beat.start();
        probe.start();
        const auto count =
            StageViewController::collectInBackground({root()}, &context, [&](StageViewController::Picked result) {
                picked = std::move(result);
                // One more beat, so the delivery counts too.
                QTimer::singleShot(2, &loop, &QEventLoop::quit);
            });
        loop.exec();
        const qint64 walked = beat.nsecsElapsed();
        state.SetIterationTime(double(walked) / 1e9);
        state.counters["longest_stall_ms"] = double(longest) / 1e6;
        state.counters["walk_ms"] = double(walked) / 1e6;
        state.counters["entries"] = double(count->seen.load());
        state.counters["files"] = double(picked.files.size());
        state.counters["left_out_counted"] = double(picked.skipped.size() + picked.leftOut);
    }
}
BENCHMARK(BM_LongestMainThreadStallWhileWalking)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// What the main thread would be held for if the walk ran there.
void BM_WalkOnTheCallingThread(benchmark::State& state) {
    for (auto _ : state) {
        StageViewController::WalkCount count;
        const auto picked = StageViewController::collect({root()}, &count);
        benchmark::DoNotOptimize(picked.files.size());
        state.counters["entries"] = double(count.seen.load());
    }
}
BENCHMARK(BM_WalkOnTheCallingThread)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
