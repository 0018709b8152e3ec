#include "platform/SoundPlayer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

namespace {

qsizetype threadCount() {
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

// The character loads its cues as its animations first need them, which for "Show" is at launch: loading must not
// start the audio machinery, which then keeps threads for the program's lifetime.
TEST(SystemSoundPlayer, LoadingACueStartsNothingAndAMissingFileGivesNone) {
    const auto player = SoundPlayer::system();
    EXPECT_EQ(player->load(QStringLiteral("/nonexistent/pop.mp3")), nullptr);
    const QString sound = qEnvironmentVariable("CORVALE_CHARACTERS_DIR") + QStringLiteral("/Sounds/pop.mp3");
    ASSERT_TRUE(QFileInfo(sound).isReadable());
    const qsizetype before = threadCount();
    const auto cue = player->load(sound);
    EXPECT_NE(cue, nullptr);
    EXPECT_LE(threadCount(), before);
}

} // namespace
