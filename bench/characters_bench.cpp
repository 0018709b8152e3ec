// Costs of the character's hot paths: the opaque-pixel test, one full hover tick and loading a character.
#include "characters/CharacterSheet.h"
#include "characters/CharacterView.h"
#include "characters/CharacterWindow.h"
#include "support/FakeDesktopInput.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QTemporaryDir>
#include <chrono>
#include <thread>

namespace {

// The shipped character when the characters folder has one, else a generated one of the same build: a 12 × 6 grid
// of 192-pixel cells, antialiased figures on a transparent ground.
struct Subject {
    QTemporaryDir dir;
    QString folder;
    QString id;

    Subject() {
        if (const auto shipped = CharacterSheet::directory()) {
            for (const QString& candidate : CharacterSheet::available()) {
                if (CharacterLibrary(*shipped).named(candidate)) {
                    folder = *shipped;
                    id = candidate;
                    return;
                }
            }
        }
        folder = dir.path();
        id = QStringLiteral("bench");
        QDir().mkpath(folder + QStringLiteral("/bench"));
        QImage atlas(12 * 192, 6 * 192, QImage::Format_ARGB32);
        atlas.fill(Qt::transparent);
        QPainter p(&atlas);
        p.setRenderHint(QPainter::Antialiasing);
        for (int c = 0; c < 72; ++c) {
            const QRectF cell((c % 12) * 192, (c / 12) * 192, 192, 192);
            p.setBrush(QColor(60, 80, 160));
            p.drawEllipse(cell.adjusted(30, 20 + c % 7, -30, -10));
        }
        p.end();
        atlas.save(folder + QStringLiteral("/bench/atlas.png"));
        QJsonObject def{
            {QStringLiteral("id"), id},
            {QStringLiteral("name"), id},
            {QStringLiteral("width"), 96},
            {QStringLiteral("height"), 96},
            {QStringLiteral("columns"), 12},
            {QStringLiteral("rows"), 6},
            {QStringLiteral("rest"), 0},
            {QStringLiteral("animations"),
             QJsonObject{{QStringLiteral("RestPose"),
                          QJsonArray{QJsonObject{{QStringLiteral("cell"), 0}, {QStringLiteral("ms"), 100}}}}}},
            {QStringLiteral("idle"), QJsonArray{}}};
        QFile f(folder + QStringLiteral("/bench/character.json"));
        f.open(QIODevice::WriteOnly);
        f.write(QJsonDocument(def).toJson());
    }
};

Subject& subject() {
    static Subject s;
    return s;
}

void BM_IsOpaque(benchmark::State& state) {
    CharacterLibrary library(subject().folder);
    const auto sheet = library.named(subject().id);
    if (!sheet) {
        state.SkipWithError("no character");
        return;
    }
    const int cell = sheet->definition().rest;
    double x = 0.013;
    for (auto _ : state) {
        x += 0.0371;
        if (x >= 1)
            x -= 1;
        benchmark::DoNotOptimize(sheet->isOpaque(cell, {x, 1 - x}));
    }
}
BENCHMARK(BM_IsOpaque);

// One glance with the pointer moving every time, so each tick runs the whole hover test: pointer, frame,
// opaque-pixel test and the click-through decision. `crossing` moves the pointer on and off the figure at every
// tick, so each tick also flips click-through and starts the 0.15-second fade: the cost of entering or leaving.
void hoverTicks(benchmark::State& state, bool crossing) {
    CharacterLibrary library(subject().folder);
    const auto sheet = library.named(subject().id);
    if (!sheet) {
        state.SkipWithError("no character");
        return;
    }
    auto input = std::make_unique<FakeDesktopInput>();
    FakeDesktopInput* pointer = input.get();
    CharacterWindow window(std::move(input));
    auto* view = new CharacterView;
    window.setContent(view);
    view->setSheet(sheet);
    view->setCell(sheet->definition().rest);
    window.hasPixel = [&window, view](QPoint p) { return view->hasPixel(view->mapFrom(&window, p)); };
    window.setGeometry(200, 200, 96, 96);
    window.show();
    // Two points on the figure and one off it, found on the figure itself.
    std::vector<QPoint> on;
    QPoint off(-1, -1);
    for (int y = 0; y < 96; ++y) {
        for (int x = 0; x < 96; ++x) {
            if (view->hasPixel(QPointF(x, y)))
                on.emplace_back(200 + x, 200 + y);
            else if (off.x() < 0)
                off = QPoint(200 + x, 200 + y);
        }
    }
    if (on.size() < 2 || off.x() < 0) {
        state.SkipWithError("figure has no opaque and transparent pixels");
        return;
    }
    const QPoint a = on[on.size() / 3];
    const QPoint b = crossing ? off : on[on.size() / 2];
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        pointer->now.position = flip ? a : b;
        window.look();
        benchmark::DoNotOptimize(window.ignoresMouseEvents());
    }
    QCoreApplication::processEvents();
}

void BM_HoverTick(benchmark::State& state) { hoverTicks(state, false); }
BENCHMARK(BM_HoverTick);
void BM_HoverTickEnterLeave(benchmark::State& state) { hoverTicks(state, true); }
BENCHMARK(BM_HoverTickEnterLeave);

void BM_LoadCharacter(benchmark::State& state) {
    for (auto _ : state) {
        CharacterLibrary library(subject().folder); // a fresh cache each time
        benchmark::DoNotOptimize(library.named(subject().id));
    }
}
BENCHMARK(BM_LoadCharacter)->Unit(benchmark::kMillisecond);

// A persona switch as the stage makes it: the decoding starts with the Hide (0.36 s) and the switch at its end
// takes the sheet. Timed is what the main thread spends: the start and the taking, not the Hide.
void BM_SwitchPreparedDuringTheHide(benchmark::State& state) {
    for (auto _ : state) {
        CharacterLibrary library(subject().folder);
        library.prepare(subject().id);
        state.PauseTiming();
        std::this_thread::sleep_for(std::chrono::milliseconds(360));
        state.ResumeTiming();
        benchmark::DoNotOptimize(library.named(subject().id));
    }
}
BENCHMARK(BM_SwitchPreparedDuringTheHide)->Unit(benchmark::kMicrosecond)->Iterations(10);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
