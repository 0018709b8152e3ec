#include "StageFixture.h"

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

CorvaleNotification dorakNote(int n) {
    CorvaleNotification note;
    note.id = QStringLiteral("n-%1").arg(n);
    note.agentId = QStringLiteral("dorak");
    note.title = QStringLiteral("Note %1").arg(n);
    note.message = QStringLiteral("Something happened");
    return note;
}

// What a piece of work leaves behind once it is done: how many heap trims follow (none while it runs).
struct Work {
    const char* name;
    std::function<void(StageViewController&)> run;
    int trims;
};

class StageMemory : public StageTest, public ::testing::WithParamInterface<Work> {};

TEST_P(StageMemory, TheHeapIsGivenBackOnceLargeWorkIsDone) {
    showStage();
    scheduler.advance(5s);
    heapTrims = 0;
    GetParam().run(*stage);
    EXPECT_EQ(heapTrims, 0) << "never while the work runs";
    scheduler.advance(5s);
    EXPECT_EQ(heapTrims, GetParam().trims);
    scheduler.advance(60s);
    EXPECT_EQ(heapTrims, GetParam().trims) << "no timer keeps trimming";
}

INSTANTIATE_TEST_SUITE_P(
    Work, StageMemory,
    ::testing::Values(
        Work{"PersonaSwitch", [](StageViewController& s) { s.bringOn(QStringLiteral("temsa")); }, 1},
        Work{"LongBalloonClosed",
             [](StageViewController& s) {
                 s.say(QString(100'000, u'a'), std::nullopt);
                 s.closeChat();
             },
             1},
        Work{"ShortBalloonClosed",
             [](StageViewController& s) {
                 s.say(QStringLiteral("Hello"), std::nullopt);
                 s.closeChat();
             },
             0},
        Work{"BurstOfNotifications",
             [](StageViewController& s) {
                 for (int i = 0; i < 120; ++i)
                     s.showCorvaleNotification(dorakNote(i));
             },
             1},
        Work{"UploadFinished", [](StageViewController& s) { s.finishReceiving({}, {.skipped = {"notes.md"}}); }, 1},
        Work{"OneNotification", [](StageViewController& s) { s.showCorvaleNotification(dorakNote(1)); }, 0}),
    [](const ::testing::TestParamInfo<Work>& info) { return std::string(info.param.name); });

// The persona that leaves the stage is let go by everything the stage holds, and comes back as it was.
TEST_F(StageTest, APersonaThatLeftTheStageIsLetGo) {
    showStage();
    const std::weak_ptr<const CharacterSheet> dorak = stage->player().sheet();
    const QImage atlas = stage->player().sheet()->atlas().copy();
    stage->say(QStringLiteral("Hello"), std::nullopt);
    stage->bringOn(QStringLiteral("temsa"));
    ASSERT_TRUE(until([&] { return onStage() == QStringLiteral("temsa"); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(dorak.expired());

    stage->bringOn(QStringLiteral("dorak"));
    ASSERT_TRUE(until([&] { return onStage() == QStringLiteral("dorak"); }));
    EXPECT_EQ(stage->player().sheet()->atlas(), atlas);
}

} // namespace
