// Costs of the activity pieces on a busy day: the report digest, the day summary and reading logs back.
#include "activity/ActivityRecorder.h"
#include "activity/DailyReport.h"
#include "activity/DaySummary.h"
#include "support/FakeClock.h"
#include "support/FakeFrontmostApp.h"
#include "support/FakeIdleTime.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

const QDate benchDay(2026, 3, 2);

// 2,000 stretches over 30 apps and 200 titles, as a long day of switching would leave.
QList<ActivitySpan> busyDay(QDate day) {
    QList<ActivitySpan> spans;
    // As read back from a log: instants in UTC.
    QDateTime t = QDateTime(day, QTime(7, 0)).toUTC();
    for (int i = 0; i < 2000; ++i) {
        const int length = 5 + (i * 37) % 130;
        spans.append({t, t.addSecs(length), QStringLiteral("Application %1").arg(i % 30),
                      QStringLiteral("org.example.app%1").arg(i % 30),
                      QStringLiteral("Window title number %1 — some document.txt").arg(i % 200)});
        t = t.addSecs(length + 1);
    }
    return spans;
}

void BM_Digest(benchmark::State& state) {
    const auto spans = busyDay(benchDay);
    for (auto _ : state)
        benchmark::DoNotOptimize(DailyReport::makeDigest(benchDay, spans));
}
BENCHMARK(BM_Digest)->Unit(benchmark::kMillisecond);

void BM_DaySummary(benchmark::State& state) {
    const auto spans = busyDay(benchDay);
    for (auto _ : state)
        benchmark::DoNotOptimize(DaySummary(spans).forYvra());
}
BENCHMARK(BM_DaySummary)->Unit(benchmark::kMillisecond);

void BM_Read30DaysOfLogs(benchmark::State& state) {
    FakeClock clock(QDateTime(benchDay, QTime(23, 0)));
    FakeFrontmostApp front;
    FakeIdleTime idle;
    ActivityRecorder recorder(clock, front, idle);
    QDir().mkpath(ActivityRecorder::folderPath());
    for (int d = 0; d < 30; ++d)
        if (!QFile::exists(ActivityRecorder::filePath(benchDay.addDays(-d))))
            for (const ActivitySpan& s : busyDay(benchDay.addDays(-d)))
                recorder.append(s);
    for (auto _ : state) {
        qsizetype total = 0;
        for (int d = 0; d < 30; ++d)
            total += recorder.spans(benchDay.addDays(-d)).size();
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_Read30DaysOfLogs)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
