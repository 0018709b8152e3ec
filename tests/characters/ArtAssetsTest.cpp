// The shipped character folders, read with plain JSON and image decoding, independent of the sheet loader:
// every definition must be one the loader accepts and every animation must stay inside its atlas.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

namespace {

// The test environment names the folder; without it, the one in this source tree.
QDir charactersDir() {
    const QString env = qEnvironmentVariable("CORVALE_CHARACTERS_DIR");
    if (!env.isEmpty())
        return QDir(env);
    return QDir(QStringLiteral(CORVALE_TEST_SOURCE_DIR "/../resources/Characters"));
}

// Every animation name the system asks a character for.
const QStringList kRequired = {"Show",           "Hide",
                               "RestPose",       "GetAttention",
                               "Explain",        "Wave",
                               "Greeting",       "Greet",
                               "Thinking",       "Think",
                               "Processing",     "Process",
                               "Writing",        "Write",
                               "Stressed",       "Confused",
                               "DontRecognize",  "Uncertain",
                               "Alert",          "Congratulate",
                               "Pleased",        "Reassure",
                               "Catch",          "DropReady",
                               "DropNearby",     "Searching",
                               "Search",         "CheckingSomething",
                               "Reading",        "CheckingSchedule",
                               "RecordingLeave", "ReviewingRecords",
                               "ReadingPolicy",  "CoordinatingCover",
                               "Delegating",     "WritingProposal",
                               "SendMail"};

struct Loaded {
    QJsonObject def;
    QImage atlas;
    int columns = 0, rows = 0, cellW = 0, cellH = 0;
};

class ArtAssets : public testing::TestWithParam<std::string> {
protected:
    QString id() const { return QString::fromStdString(GetParam()); }

    void SetUp() override {
        ASSERT_TRUE(charactersDir().exists()) << qPrintable(charactersDir().path());
        const QDir folder(charactersDir().filePath(id()));
        QFile file(folder.filePath("character.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
        QJsonParseError error;
        const auto doc = QJsonDocument::fromJson(file.readAll(), &error);
        ASSERT_EQ(error.error, QJsonParseError::NoError) << qPrintable(error.errorString());
        ASSERT_TRUE(doc.isObject());
        c.def = doc.object();
        ASSERT_TRUE(c.atlas.load(folder.filePath("atlas.png")));
        c.columns = c.def["columns"].toInt();
        c.rows = c.def["rows"].toInt();
        ASSERT_GE(c.columns, 1);
        ASSERT_GE(c.rows, 1);
        c.cellW = c.atlas.width() / c.columns;
        c.cellH = c.atlas.height() / c.rows;
    }

    bool cellShowsSomething(int cell) const {
        const int x0 = (cell % c.columns) * c.cellW, y0 = (cell / c.columns) * c.cellH;
        for (int y = y0; y < y0 + c.cellH; y += 2)
            for (int x = x0; x < x0 + c.cellW; x += 2)
                if (qAlpha(c.atlas.pixel(x, y)) > 16)
                    return true;
        return false;
    }

    Loaded c;
};

TEST_P(ArtAssets, DefinitionHasEveryKeyWithItsType) {
    const auto& d = c.def;
    EXPECT_EQ(d["id"].toString(), id()) << "id must equal the folder name";
    EXPECT_TRUE(d["name"].isString() && !d["name"].toString().isEmpty());
    EXPECT_TRUE(d["width"].isDouble() && d["width"].toDouble() > 0);
    EXPECT_TRUE(d["height"].isDouble() && d["height"].toDouble() > 0);
    EXPECT_TRUE(d["columns"].isDouble());
    EXPECT_TRUE(d["rows"].isDouble());
    EXPECT_TRUE(d["rest"].isDouble());
    EXPECT_TRUE(d["animations"].isObject());
    EXPECT_TRUE(d["idle"].isArray());
}

TEST_P(ArtAssets, AtlasIsWholeGridDrawnAtLeastAtDoubleWindowSize) {
    EXPECT_EQ(c.atlas.width() % c.columns, 0);
    EXPECT_EQ(c.atlas.height() % c.rows, 0);
    EXPECT_GE(c.cellW, 2 * c.def["width"].toDouble());
    EXPECT_GE(c.cellH, 2 * c.def["height"].toDouble());
    EXPECT_TRUE(c.atlas.hasAlphaChannel());
}

TEST_P(ArtAssets, EveryStepIsWellFormedAndInsideTheAtlas) {
    const int cells = c.columns * c.rows;
    const int rest = c.def["rest"].toInt(-1);
    ASSERT_TRUE(rest >= 0 && rest < cells);
    EXPECT_TRUE(cellShowsSomething(rest));
    const auto animations = c.def["animations"].toObject();
    const QDir sounds(charactersDir().filePath("Sounds"));
    QSet<int> shown;
    for (auto it = animations.begin(); it != animations.end(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        ASSERT_TRUE(it.value().isArray());
        const auto steps = it.value().toArray();
        EXPECT_FALSE(steps.isEmpty());
        for (const auto& v : steps) {
            ASSERT_TRUE(v.isObject());
            const auto step = v.toObject();
            ASSERT_TRUE(step["ms"].isDouble());
            EXPECT_GE(step["ms"].toInt(-1), 0);
            const auto cell = step["cell"];
            if (!cell.isUndefined() && !cell.isNull()) {
                ASSERT_TRUE(cell.isDouble());
                EXPECT_TRUE(cell.toInt() >= 0 && cell.toInt() < cells) << cell.toInt();
                shown.insert(cell.toInt());
            }
            if (step.contains("sound")) {
                ASSERT_TRUE(step["sound"].isString());
                EXPECT_TRUE(QFile::exists(sounds.filePath(step["sound"].toString() + ".mp3")))
                    << qPrintable(step["sound"].toString());
            }
        }
    }
    for (int cell : shown)
        EXPECT_TRUE(cellShowsSomething(cell)) << "cell " << cell << " is empty";
}

TEST_P(ArtAssets, DefinesEveryAnimationAndEndsEachOnTheRestPose) {
    const auto animations = c.def["animations"].toObject();
    const int rest = c.def["rest"].toInt();
    for (const auto& name : kRequired)
        EXPECT_FALSE(animations[name].toArray().isEmpty()) << qPrintable(name);
    for (auto it = animations.begin(); it != animations.end(); ++it) {
        const auto steps = it.value().toArray();
        if (steps.isEmpty())
            continue;
        const auto last = steps.last().toObject()["cell"];
        if (it.key() == "Hide")
            EXPECT_TRUE(last.isUndefined() || last.isNull()) << "Hide must end on no cell";
        else
            EXPECT_EQ(last.toInt(-1), rest) << qPrintable(it.key()) << " must end on the rest pose";
    }
    // "Show" grows from nothing (or a small first frame) into the rest pose.
    const auto show = animations["Show"].toArray();
    ASSERT_GE(show.size(), 2);
    const auto first = show.first().toObject()["cell"];
    EXPECT_TRUE(first.isUndefined() || first.isNull() || first.toInt() != rest);
}

TEST_P(ArtAssets, IdleTiersNameDefinedIdleAnimations) {
    const auto animations = c.def["animations"].toObject();
    const auto tiers = c.def["idle"].toArray();
    ASSERT_EQ(tiers.size(), 3);
    for (const auto& tier : tiers) {
        ASSERT_TRUE(tier.isArray());
        EXPECT_FALSE(tier.toArray().isEmpty());
        for (const auto& name : tier.toArray()) {
            ASSERT_TRUE(name.isString());
            EXPECT_TRUE(name.toString().startsWith("Idle")) << qPrintable(name.toString());
            EXPECT_FALSE(animations[name.toString()].toArray().isEmpty()) << qPrintable(name.toString());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Shipped, ArtAssets, testing::Values("dorak", "temsa", "rulo", "yvra"),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(ArtAssetsFolder, SoundsFolderHoldsOnlyCueFilesAndEveryCueIsUsed) {
    const QDir sounds(charactersDir().filePath("Sounds"));
    const auto files = sounds.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    QSet<QString> used;
    for (const QString id : {"dorak", "temsa", "rulo", "yvra"}) {
        QFile file(charactersDir().filePath(id + "/character.json"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const auto animations = QJsonDocument::fromJson(file.readAll()).object()["animations"].toObject();
        for (const auto& steps : animations)
            for (const auto& step : steps.toArray())
                if (step.toObject().contains("sound"))
                    used.insert(step.toObject()["sound"].toString());
    }
    for (const auto& f : files) {
        EXPECT_TRUE(f.endsWith(".mp3")) << qPrintable(f);
        EXPECT_TRUE(used.contains(f.chopped(4))) << qPrintable(f) << " is never played";
        EXPECT_GT(QFileInfo(sounds.filePath(f)).size(), 0);
    }
}

} // namespace
