#include "characters/CharacterSheet.h"
#include "fixtures/CharacterFixture.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QtGlobal>

namespace {

// Collects warning lines while alive.
class LogCapture {
public:
    LogCapture() {
        lines().clear();
        m_previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
            if (type == QtWarningMsg)
                lines() << msg;
        });
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    static QStringList& lines() {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler m_previous;
};

TEST(CharacterSheetAvailable, PersonasFirstInPersonaOrderThenByName) {
    fixtures::Folder folder(
        {QStringLiteral("yvra"), QStringLiteral("dorak"), QStringLiteral("zeta"), QStringLiteral("alpha")});
    QDir().mkpath(folder.path() + QStringLiteral("/temsa")); // no definition: not listed
    fixtures::writeFile(folder.path() + QStringLiteral("/stray.json"), "{}");
    CharacterLibrary library(folder.path());
    EXPECT_EQ(library.available(), (QStringList{QStringLiteral("dorak"), QStringLiteral("yvra"),
                                                QStringLiteral("alpha"), QStringLiteral("zeta")}));
    // Computed once: a character added later shows up only in a new library.
    fixtures::writeCharacter(folder.path(), QStringLiteral("rulo"), fixtures::definition(QStringLiteral("rulo")));
    EXPECT_EQ(library.available().size(), 4);
}

TEST(CharacterSheetAvailable, NoFolderMeansNoCharacters) {
    CharacterLibrary none(std::nullopt);
    EXPECT_TRUE(none.available().isEmpty());
    EXPECT_EQ(none.named(QStringLiteral("dorak")), nullptr);
    EXPECT_FALSE(none.sounds().has_value());
    CharacterLibrary missing(QStringLiteral("/nonexistent/Characters"));
    EXPECT_TRUE(missing.available().isEmpty());
}

TEST(CharacterSheetLoad, LoadsOnceAndSharesTheSheet) {
    fixtures::Folder folder({QStringLiteral("dorak")});
    CharacterLibrary library(folder.path());
    auto a = library.named(QStringLiteral("dorak"));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->definition().name, QStringLiteral("DORAK"));
    EXPECT_EQ(a->mask().size(), 400u * 300u);
    // Removing the files does not matter once loaded.
    QDir(folder.path() + QStringLiteral("/dorak")).removeRecursively();
    EXPECT_EQ(library.named(QStringLiteral("dorak")), a);
}

struct Broken {
    const char* name;
    std::function<void(QJsonObject&)> editDefinition;
    std::function<QImage()> atlas; // null atlas: none is written
    QByteArray rawDefinition;      // replaces the JSON when set
    QByteArray rawAtlas;           // replaces the PNG when set
    QString folder = QStringLiteral("dorak");
    std::function<void(const QString&)> prepare = {}; // last touches to the character's folder
};

// A named pipe in place of a file: reading it would wait for a writer forever.
void pipeInstead(const QString& path) {
    QFile::remove(path);
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
}

void PrintTo(const Broken& b, std::ostream* os) { *os << b.name; }

class CharacterSheetLoadFailure : public ::testing::TestWithParam<Broken> {};

TEST_P(CharacterSheetLoadFailure, LogsOneLineAndTriesAgainNextTime) {
    const Broken& c = GetParam();
    fixtures::Folder folder;
    QJsonObject def = fixtures::definition(QStringLiteral("dorak"));
    if (c.editDefinition)
        c.editDefinition(def);
    fixtures::writeCharacter(folder.path(), c.folder, def, c.atlas ? c.atlas() : QImage());
    const QString dir = folder.path() + QLatin1Char('/') + c.folder;
    if (!c.rawDefinition.isEmpty())
        fixtures::writeFile(dir + QStringLiteral("/character.json"), c.rawDefinition);
    if (!c.rawAtlas.isEmpty())
        fixtures::writeFile(dir + QStringLiteral("/atlas.png"), c.rawAtlas);
    if (c.prepare)
        c.prepare(dir);

    CharacterLibrary library(folder.path());
    LogCapture log;
    EXPECT_EQ(library.named(c.folder), nullptr);
    EXPECT_EQ(library.named(c.folder), nullptr);
    const QString line = QStringLiteral("Could not load the character ") + c.folder;
    EXPECT_EQ(LogCapture::lines(), (QStringList{line, line}));
}

const auto fullAtlas = [] { return fixtures::asymmetricAtlas(); };

INSTANTIATE_TEST_SUITE_P(
    Table, CharacterSheetLoadFailure,
    ::testing::Values(
        Broken{"ZeroColumns", [](QJsonObject& d) { d[QStringLiteral("columns")] = 0; }, fullAtlas},
        Broken{"ZeroRows", [](QJsonObject& d) { d[QStringLiteral("rows")] = 0; }, fullAtlas},
        Broken{"MissingRest", [](QJsonObject& d) { d.remove(QStringLiteral("rest")); }, fullAtlas},
        Broken{"WidthIsText", [](QJsonObject& d) { d[QStringLiteral("width")] = QStringLiteral("100"); }, fullAtlas},
        Broken{"FractionalColumns", [](QJsonObject& d) { d[QStringLiteral("columns")] = 4.5; }, fullAtlas},
        Broken{"StepWithoutMs",
               [](QJsonObject& d) {
                   auto a = d[QStringLiteral("animations")].toObject();
                   a[QStringLiteral("Wave")] = QJsonArray{QJsonObject{{QStringLiteral("cell"), 1}}};
                   d[QStringLiteral("animations")] = a;
               },
               fullAtlas},
        Broken{"IdleNotAList", [](QJsonObject& d) { d[QStringLiteral("idle")] = QStringLiteral("IdleLook"); },
               fullAtlas},
        Broken{"InvalidJson", {}, fullAtlas, QByteArray("{\"id\": \"dorak\",")}, Broken{"NoAtlas", {}, {}},
        Broken{"AtlasNotAPng", {}, {}, {}, QByteArray("GIF89a not a png at all")},
        Broken{"AtlasNotAWholeGrid", {}, [] { return QImage(401, 300, QImage::Format_ARGB32); }},
        Broken{"CellOutsideTheGrid",
               [](QJsonObject& d) {
                   auto a = d[QStringLiteral("animations")].toObject();
                   a[QStringLiteral("Wave")] = QJsonArray{fixtures::step(12, 100)};
                   d[QStringLiteral("animations")] = a;
               },
               fullAtlas},
        Broken{"NegativeCell",
               [](QJsonObject& d) {
                   auto a = d[QStringLiteral("animations")].toObject();
                   a[QStringLiteral("Wave")] = QJsonArray{fixtures::step(-1, 100)};
                   d[QStringLiteral("animations")] = a;
               },
               fullAtlas},
        Broken{"RestOutsideTheGrid", [](QJsonObject& d) { d[QStringLiteral("rest")] = 99; }, fullAtlas},
        Broken{"IdDiffersFromFolder", [](QJsonObject& d) { d[QStringLiteral("id")] = QStringLiteral("temsa"); },
               fullAtlas},
        Broken{"HugeWidth", [](QJsonObject& d) { d[QStringLiteral("width")] = 1e9; }, fullAtlas},
        Broken{"HugeHeight", [](QJsonObject& d) { d[QStringLiteral("height")] = 1e9; }, fullAtlas},
        Broken{"TooManyColumns", [](QJsonObject& d) { d[QStringLiteral("columns")] = 200; }, fullAtlas},
        Broken{"TooManyRows",
               [](QJsonObject& d) {
                   d[QStringLiteral("columns")] = 1;
                   d[QStringLiteral("rows")] = 150;
               },
               [] { return QImage(100, 300, QImage::Format_ARGB32); }},
        Broken{"AtlasIsAPipe",
               {},
               fullAtlas,
               {},
               {},
               QStringLiteral("dorak"),
               [](const QString& dir) { pipeInstead(dir + QStringLiteral("/atlas.png")); }},
        Broken{"DefinitionIsAPipe",
               {},
               fullAtlas,
               {},
               {},
               QStringLiteral("dorak"),
               [](const QString& dir) { pipeInstead(dir + QStringLiteral("/character.json")); }},
        Broken{"SoundIsAPath",
               [](QJsonObject& d) {
                   auto a = d[QStringLiteral("animations")].toObject();
                   a[QStringLiteral("Wave")] = QJsonArray{fixtures::step(1, 100, QStringLiteral("../../x"))};
                   d[QStringLiteral("animations")] = a;
               },
               fullAtlas}),
    [](const ::testing::TestParamInfo<Broken>& info) { return std::string(info.param.name); });

TEST(CharacterSheetLoad, AFixedFolderLoadsOnTheNextRequest) {
    fixtures::Folder folder;
    QJsonObject def = fixtures::definition(QStringLiteral("dorak"));
    def[QStringLiteral("columns")] = 0;
    fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), def);
    CharacterLibrary library(folder.path());
    LogCapture log;
    EXPECT_EQ(library.named(QStringLiteral("dorak")), nullptr);
    fixtures::writeCharacter(folder.path(), QStringLiteral("dorak"), fixtures::definition(QStringLiteral("dorak")));
    EXPECT_NE(library.named(QStringLiteral("dorak")), nullptr);
}

TEST(CharacterSheetLoad, AnIdNeverReachesOutsideTheCharactersFolder) {
    QTemporaryDir root;
    const QString characters = root.path() + QStringLiteral("/Characters");
    QDir().mkpath(characters);
    fixtures::writeCharacter(root.path(), QStringLiteral("dorak"), fixtures::definition(QStringLiteral("dorak")));
    CharacterLibrary library(characters);
    LogCapture log;
    EXPECT_EQ(library.named(QStringLiteral("../dorak")), nullptr);
    EXPECT_EQ(library.named(QStringLiteral("..")), nullptr);
    EXPECT_EQ(LogCapture::lines().size(), 2);
}

TEST(CharacterSheetLoad, TheLogLineTakesTheIdAsData) {
    fixtures::Folder folder;
    CharacterLibrary library(folder.path());
    LogCapture log;
    EXPECT_EQ(library.named(QStringLiteral("%s%n%1")), nullptr);
    EXPECT_EQ(LogCapture::lines(), QStringList{QStringLiteral("Could not load the character %s%n%1")});
}

std::shared_ptr<const CharacterSheet> loadWith(fixtures::Folder& folder, const QJsonObject& def, const QImage& atlas) {
    fixtures::writeCharacter(folder.path(), def[QStringLiteral("id")].toString(), def, atlas);
    CharacterLibrary library(folder.path());
    return library.named(def[QStringLiteral("id")].toString());
}

TEST(CharacterSheetGeometry, CellFiveOfAFourByThreeGrid) {
    // Only the pixel at column 150, row 150 of the 400 × 300 atlas is opaque.
    QImage atlas(400, 300, QImage::Format_ARGB32);
    atlas.fill(Qt::transparent);
    atlas.setPixelColor(150, 150, Qt::black);
    fixtures::Folder folder;
    auto sheet = loadWith(folder, fixtures::definition(QStringLiteral("dorak")), atlas);
    ASSERT_NE(sheet, nullptr);

    const QRectF unit = sheet->unitRect(5);
    EXPECT_DOUBLE_EQ(unit.x(), 0.25);
    EXPECT_DOUBLE_EQ(unit.y(), 1.0 / 3);
    EXPECT_DOUBLE_EQ(unit.width(), 0.25);
    EXPECT_DOUBLE_EQ(unit.height(), 1.0 / 3);
    EXPECT_EQ(sheet->atlasRect(5), QRectF(100, 100, 100, 100));
    EXPECT_EQ(sheet->atlasRect(8), QRectF(0, 200, 100, 100)); // the bottom row in Qt's terms

    EXPECT_TRUE(sheet->isOpaque(5, {0.5, 0.5}));
    EXPECT_FALSE(sheet->isOpaque(5, {0.49, 0.5}));
    EXPECT_FALSE(sheet->isOpaque(5, {0.5, 0.52})); // one pixel up
    EXPECT_FALSE(sheet->isOpaque(4, {0.5, 0.5}));
    EXPECT_FALSE(sheet->isOpaque(9, {0.5, 0.5}));
}

TEST(CharacterSheetGeometry, HeadIsOpaqueAndFeetAreNot) {
    fixtures::Folder folder;
    auto sheet = loadWith(folder, fixtures::definition(QStringLiteral("dorak")), fixtures::asymmetricAtlas());
    ASSERT_NE(sheet, nullptr);
    for (int cell : {0, 5, 11}) {
        SCOPED_TRACE(cell);
        EXPECT_TRUE(sheet->isOpaque(cell, {0.1, 0.9}));  // head: left, near the top
        EXPECT_FALSE(sheet->isOpaque(cell, {0.1, 0.1})); // feet: left, near the bottom
        EXPECT_FALSE(sheet->isOpaque(cell, {0.9, 0.9})); // right of the head
    }
    // Outside the unit square and outside the grid.
    for (QPointF p : {QPointF(-0.01, 0.9), QPointF(1.0, 0.9), QPointF(0.1, 1.0), QPointF(0.1, -0.2)})
        EXPECT_FALSE(sheet->isOpaque(0, p));
    EXPECT_FALSE(sheet->isOpaque(12, {0.1, 0.9}));
    EXPECT_FALSE(sheet->isOpaque(-1, {0.1, 0.9}));
}

TEST(CharacterSheetGeometry, MaskMatchesEveryPixelOfAnOddWidthAtlas) {
    // 3 columns of 7 pixels: rows of 21 bytes, which QImage pads to 24.
    QImage atlas(21, 10, QImage::Format_ARGB32);
    for (int y = 0; y < atlas.height(); ++y)
        for (int x = 0; x < atlas.width(); ++x)
            atlas.setPixelColor(x, y, QColor(10, 20, 30, (x * 13 + y * 29) % 256));
    QJsonObject def = fixtures::definition(QStringLiteral("dorak"));
    def[QStringLiteral("columns")] = 3;
    def[QStringLiteral("rows")] = 1;
    def[QStringLiteral("animations")] = QJsonObject{{QStringLiteral("Show"), QJsonArray{fixtures::step(2, 10)}}};
    fixtures::Folder folder;
    auto sheet = loadWith(folder, def, atlas);
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->mask().size(), 210u);
    for (int y = 0; y < atlas.height(); ++y)
        for (int x = 0; x < atlas.width(); ++x)
            ASSERT_EQ(sheet->mask()[y * 21 + x], (x * 13 + y * 29) % 256) << x << "," << y;
}

TEST(CharacterSheetQueries, AnimationsIdleTiersAndPlayfulNames) {
    QJsonObject def = fixtures::definition(QStringLiteral("dorak"));
    def[QStringLiteral("idle")] =
        QJsonArray{QJsonArray{QStringLiteral("IdleA")}, QJsonArray{}, QJsonArray{QStringLiteral("IdleB")}};
    fixtures::Folder folder;
    auto sheet = loadWith(folder, def, fixtures::asymmetricAtlas());
    ASSERT_NE(sheet, nullptr);

    EXPECT_EQ(sheet->idleAnimations(3), QStringList{QStringLiteral("IdleB")});
    EXPECT_EQ(sheet->idleAnimations(2), QStringList{QStringLiteral("IdleB")});
    EXPECT_EQ(sheet->idleAnimations(0), QStringList{QStringLiteral("IdleA")});

    EXPECT_EQ(sheet->animation(QStringLiteral("Greeting")), nullptr); // no steps
    EXPECT_EQ(sheet->animation(QStringLiteral("Nope")), nullptr);
    const auto first =
        sheet->firstAnimation({QStringLiteral("Greeting"), QStringLiteral("Greet"), QStringLiteral("Wave")});
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->first, QStringLiteral("Wave"));
    EXPECT_EQ(first->second->size(), 3u);
    EXPECT_FALSE(sheet->firstAnimation({QStringLiteral("Greeting")}).has_value());

    // Greeting counts as a name of the definition even without steps.
    EXPECT_EQ(sheet->playfulAnimations(),
              (QStringList{QStringLiteral("Greeting"), QStringLiteral("Processing"), QStringLiteral("Wave")}));
}

TEST(CharacterSheetQueries, NoIdleListsMeansNoIdleAnimations) {
    QJsonObject def = fixtures::definition(QStringLiteral("dorak"));
    def[QStringLiteral("idle")] = QJsonArray{QJsonArray{}, QJsonArray{}};
    fixtures::Folder folder;
    auto sheet = loadWith(folder, def, fixtures::asymmetricAtlas());
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->idleAnimations(1).isEmpty());
    EXPECT_TRUE(sheet->idleAnimations(3).isEmpty());
}

} // namespace

namespace {

// The characters the program ships with, through the loader itself (their art rules are checked with the art).
TEST(ShippedCharacters, AllFourLoadWithEveryCellInsideTheirAtlas) {
    const auto directory = CharacterSheet::directory();
    ASSERT_TRUE(directory.has_value()) << "no characters folder";
    CharacterLibrary library(*directory);
    const QStringList personas{QStringLiteral("dorak"), QStringLiteral("temsa"), QStringLiteral("rulo"),
                               QStringLiteral("yvra")};
    EXPECT_EQ(library.available().mid(0, 4), personas);
    for (const QString& id : personas) {
        SCOPED_TRACE(id.toStdString());
        const auto sheet = library.named(id);
        ASSERT_NE(sheet, nullptr);
        const CharacterDefinition& d = sheet->definition();
        const QRectF bounds(sheet->atlas().rect());
        for (auto it = d.animations.cbegin(); it != d.animations.cend(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            for (const auto& step : *it) {
                if (step.cell) {
                    EXPECT_TRUE(bounds.contains(sheet->atlasRect(*step.cell))) << *step.cell;
                }
            }
        }
        EXPECT_TRUE(bounds.contains(sheet->atlasRect(d.rest)));
        EXPECT_EQ(sheet->mask().size(), size_t(sheet->atlas().width()) * size_t(sheet->atlas().height()));
        EXPECT_TRUE(sheet->isOpaque(d.rest, {0.5, 0.5})) << "the rest pose has no body at its middle";
    }
}

} // namespace

#include "characters/CharacterPaths.h"

namespace {

TEST(CharacterPaths, TheEnvironmentOverrideWinsEvenWhenItNamesNothing) {
    const QByteArray saved = qgetenv("CORVALE_CHARACTERS_DIR");
    QTemporaryDir dir;
    qputenv("CORVALE_CHARACTERS_DIR", dir.path().toUtf8());
    EXPECT_EQ(CharacterPaths::charactersDirectory(), QDir(dir.path()).absolutePath());
    qputenv("CORVALE_CHARACTERS_DIR", QByteArray("/nonexistent/Characters"));
    EXPECT_FALSE(CharacterPaths::charactersDirectory().has_value());
    qputenv("CORVALE_CHARACTERS_DIR", saved);
}

} // namespace
