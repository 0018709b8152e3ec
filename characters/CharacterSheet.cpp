#include "characters/CharacterSheet.h"

#include "characters/BottomLeft.h"
#include "characters/CharacterPaths.h"
#include "characters/Log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace {

const QStringList& personaIds() {
    // In the order of CorvaleAgent's cases.
    static const QStringList ids{QStringLiteral("dorak"), QStringLiteral("temsa"), QStringLiteral("rulo"),
                                 QStringLiteral("yvra")};
    return ids;
}

std::optional<int> integer(const QJsonValue& v) {
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    if (d != std::floor(d) || d < -2147483648.0 || d > 2147483647.0)
        return std::nullopt;
    return static_cast<int>(d);
}

std::expected<CharacterDefinition::Step, QString> decodeStep(const QJsonValue& v) {
    if (!v.isObject())
        return std::unexpected(QStringLiteral("a step is not an object"));
    const QJsonObject o = v.toObject();
    CharacterDefinition::Step step;
    const QJsonValue cell = o.value(QStringLiteral("cell"));
    if (!cell.isUndefined() && !cell.isNull()) {
        const auto c = integer(cell);
        if (!c)
            return std::unexpected(QStringLiteral("a step's \"cell\" is not an integer"));
        step.cell = *c;
    }
    const auto ms = integer(o.value(QStringLiteral("ms")));
    if (!ms)
        return std::unexpected(QStringLiteral("a step's \"ms\" is missing or not an integer"));
    step.ms = *ms;
    const QJsonValue sound = o.value(QStringLiteral("sound"));
    if (!sound.isUndefined() && !sound.isNull()) {
        if (!sound.isString())
            return std::unexpected(QStringLiteral("a step's \"sound\" is not a string"));
        step.sound = sound.toString();
    }
    return step;
}

// A sound name becomes part of a file name: keep it to one plain path segment.
bool isPlainName(const QString& s) {
    return !s.isEmpty() && !s.contains(QLatin1Char('/')) && !s.contains(QLatin1Char('\\')) &&
           !s.startsWith(QLatin1Char('.')) && !s.contains(QChar(0));
}

constexpr qint64 largestDefinitionBytes = 4 * 1024 * 1024;
constexpr qint64 largestAtlasBytes = 256 * 1024 * 1024;
constexpr qint64 largestSoundBytes = 16 * 1024 * 1024;
constexpr int largestAtlasSide = 16384;

// A regular file (after links) of at most `largest` bytes.
bool isReadableFile(const QString& path, qint64 largest) {
    const QFileInfo info(path);
    return info.isFile() && info.size() <= largest;
}

} // namespace

std::expected<CharacterDefinition, QString> CharacterDefinition::decode(const QByteArray& json) {
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::unexpected(QStringLiteral("the definition is not a JSON object"));
    const QJsonObject o = doc.object();
    CharacterDefinition d;
    auto string = [&](const char* key, QString& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isString())
            return false;
        out = v.toString();
        return true;
    };
    auto number = [&](const char* key, double& out) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (!v.isDouble())
            return false;
        out = v.toDouble();
        return true;
    };
    auto whole = [&](const char* key, int& out) {
        const auto v = integer(o.value(QLatin1String(key)));
        if (!v)
            return false;
        out = *v;
        return true;
    };
    if (!string("id", d.id) || !string("name", d.name))
        return std::unexpected(QStringLiteral("\"id\" or \"name\" is missing or not a string"));
    if (!number("width", d.width) || !number("height", d.height))
        return std::unexpected(QStringLiteral("\"width\" or \"height\" is missing or not a number"));
    if (!whole("columns", d.columns) || !whole("rows", d.rows) || !whole("rest", d.rest))
        return std::unexpected(QStringLiteral("\"columns\", \"rows\" or \"rest\" is missing or not an integer"));

    const QJsonValue animations = o.value(QStringLiteral("animations"));
    if (!animations.isObject())
        return std::unexpected(QStringLiteral("\"animations\" is missing or not an object"));
    const QJsonObject anims = animations.toObject();
    for (auto it = anims.begin(); it != anims.end(); ++it) {
        if (!it.value().isArray())
            return std::unexpected(QStringLiteral("an animation is not a list of steps"));
        Steps steps;
        for (const QJsonValue& s : it.value().toArray()) {
            auto step = decodeStep(s);
            if (!step)
                return std::unexpected(step.error());
            steps.push_back(std::move(*step));
        }
        d.animations.insert(it.key(), std::move(steps));
    }

    const QJsonValue idle = o.value(QStringLiteral("idle"));
    if (!idle.isArray())
        return std::unexpected(QStringLiteral("\"idle\" is missing or not a list"));
    for (const QJsonValue& tier : idle.toArray()) {
        if (!tier.isArray())
            return std::unexpected(QStringLiteral("an idle tier is not a list"));
        QStringList names;
        for (const QJsonValue& n : tier.toArray()) {
            if (!n.isString())
                return std::unexpected(QStringLiteral("an idle name is not a string"));
            names << n.toString();
        }
        d.idle.push_back(std::move(names));
    }
    return d;
}

CharacterSheet::CharacterSheet(CharacterDefinition definition, Decoded decoded)
    : m_definition(std::move(definition)), m_atlas(std::move(decoded.image)), m_mask(std::move(decoded.mask)),
      m_atlasWidth(m_atlas.width()) {
    if (m_definition.columns > 0 && m_definition.rows > 0) {
        m_cellWidth = m_atlas.width() / m_definition.columns;
        m_cellHeight = m_atlas.height() / m_definition.rows;
        m_cellCount = m_definition.columns * m_definition.rows;
    }
    for (auto it = m_definition.animations.cbegin(); it != m_definition.animations.cend(); ++it) {
        const QString& name = it.key();
        if (name == QLatin1String("RestPose") || name == QLatin1String("Show") || name == QLatin1String("Hide") ||
            name.startsWith(QLatin1String("Idle")) || name.startsWith(QLatin1String("Drop")))
            continue;
        m_playful << name;
    }
    // QMap keeps keys in ascending order already; sort anyway so the rule does not rest on the container.
    std::sort(m_playful.begin(), m_playful.end());
}

const CharacterSheet::Steps* CharacterSheet::animation(const QString& name) const {
    const auto it = m_definition.animations.constFind(name);
    if (it == m_definition.animations.cend() || it->empty())
        return nullptr;
    return &*it;
}

std::optional<std::pair<QString, const CharacterSheet::Steps*>>
CharacterSheet::firstAnimation(const QStringList& names) const {
    for (const QString& n : names) {
        if (const Steps* steps = animation(n))
            return std::pair{n, steps};
    }
    return std::nullopt;
}

QStringList CharacterSheet::idleAnimations(int level) const {
    std::vector<const QStringList*> tiers;
    for (const QStringList& t : m_definition.idle) {
        if (!t.isEmpty())
            tiers.push_back(&t);
    }
    if (tiers.empty())
        return {};
    const int clamped = std::clamp(level, 1, static_cast<int>(tiers.size()));
    return *tiers[clamped - 1];
}

QRectF CharacterSheet::unitRect(int cell) const {
    const int columns = std::max(1, m_definition.columns);
    const int rows = std::max(1, m_definition.rows);
    const int r = cell / columns;
    const int k = cell - r * columns;
    return {static_cast<double>(k) / columns, static_cast<double>(rows - 1 - r) / rows, 1.0 / columns, 1.0 / rows};
}

QRectF CharacterSheet::atlasRect(int cell) const {
    const QRectF u = unitRect(cell);
    const QRectF scaled(u.x() * m_atlas.width(), u.y() * m_atlas.height(), u.width() * m_atlas.width(),
                        u.height() * m_atlas.height());
    return BottomLeft::flip(scaled, m_atlas.height());
}

std::optional<CharacterSheet::Decoded> CharacterSheet::decode(const QString& path) {
    QImageReader reader(path, "png");
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > largestAtlasSide || size.height() > largestAtlasSide))
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return std::nullopt;
    // 32-bit ARGB, premultiplied or not: the alpha byte of each pixel is the same either way.
    if (image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    Decoded out;
    const auto width = static_cast<size_t>(image.width());
    const auto height = static_cast<size_t>(image.height());
    try {
        out.mask.resize(width * height);
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    // QImage rows may be padded, so the mask is built row by row from each scan line.
    for (size_t y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
        uint8_t* out_row = out.mask.data() + y * width;
        for (size_t x = 0; x < width; ++x)
            out_row[x] = static_cast<uint8_t>(qAlpha(row[x]));
    }
    image.convertTo(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return std::nullopt;
    out.image = std::move(image);
    return out;
}

std::shared_ptr<const CharacterSheet> CharacterSheet::named(const QString& id) {
    return CharacterLibrary::shared().named(id);
}
const QStringList& CharacterSheet::available() { return CharacterLibrary::shared().available(); }
std::optional<QString> CharacterSheet::directory() { return CharacterLibrary::shared().directory(); }
std::optional<QString> CharacterSheet::sounds() { return CharacterLibrary::shared().sounds(); }

CharacterLibrary::CharacterLibrary(std::optional<QString> directory) : m_directory(std::move(directory)) {}

CharacterLibrary& CharacterLibrary::shared() {
    static CharacterLibrary library(CharacterPaths::charactersDirectory());
    return library;
}

std::optional<QString> CharacterLibrary::sounds() const {
    if (!m_directory)
        return std::nullopt;
    return *m_directory + QStringLiteral("/Sounds");
}

std::optional<QString> CharacterLibrary::soundFile(const QString& name) const {
    const auto folder = sounds();
    if (!folder || !isPlainName(name))
        return std::nullopt;
    const QString path = *folder + QLatin1Char('/') + name + QStringLiteral(".mp3");
    if (!isReadableFile(path, largestSoundBytes))
        return std::nullopt;
    return path;
}

CharacterLibrary::Loaded CharacterLibrary::load(const QString& id) const {
    if (!m_directory)
        return std::unexpected(QStringLiteral("there is no characters folder"));
    // The id names a folder: it comes from settings and links too, so it must stay one plain segment.
    if (!isPlainName(id))
        return std::unexpected(QStringLiteral("the id is not a folder name"));
    const QString folder = *m_directory + QLatin1Char('/') + id;
    const QString definitionPath = folder + QStringLiteral("/character.json");
    // Only regular files: a pipe or a device in their place would hold start-up forever.
    if (!isReadableFile(definitionPath, largestDefinitionBytes))
        return std::unexpected(QStringLiteral("the definition cannot be read"));
    QFile file(definitionPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::unexpected(QStringLiteral("the definition cannot be read"));
    auto definition = CharacterDefinition::decode(file.read(largestDefinitionBytes));
    if (!definition)
        return std::unexpected(definition.error());
    if (definition->id != id)
        return std::unexpected(QStringLiteral("the \"id\" differs from the folder name"));
    if (definition->columns < 1 || definition->rows < 1)
        return std::unexpected(QStringLiteral("\"columns\" and \"rows\" must be at least 1"));
    if (!(definition->width > 0) || !(definition->height > 0))
        return std::unexpected(QStringLiteral("\"width\" and \"height\" must be above 0"));
    // The window and its shape are made at this size (twice it at double scale).
    if (definition->width > largestSide || definition->height > largestSide)
        return std::unexpected(QStringLiteral("\"width\" and \"height\" must be at most %1").arg(largestSide));
    if (definition->columns > largestGrid || definition->rows > largestGrid)
        return std::unexpected(QStringLiteral("\"columns\" and \"rows\" must be at most %1").arg(largestGrid));
    const long long cells = static_cast<long long>(definition->columns) * definition->rows;
    if (cells > 1'000'000)
        return std::unexpected(QStringLiteral("the grid is too large"));
    auto inGrid = [cells](int c) { return c >= 0 && c < cells; };
    if (!inGrid(definition->rest))
        return std::unexpected(QStringLiteral("the rest cell lies outside the grid"));
    for (auto it = definition->animations.cbegin(); it != definition->animations.cend(); ++it) {
        for (const auto& step : *it) {
            if (step.cell && !inGrid(*step.cell))
                return std::unexpected(QStringLiteral("a cell of \"%1\" lies outside the grid").arg(it.key()));
            if (step.ms < 0)
                return std::unexpected(QStringLiteral("a step of \"%1\" has a negative duration").arg(it.key()));
            if (step.sound && !isPlainName(*step.sound))
                return std::unexpected(QStringLiteral("a sound of \"%1\" is not a plain name").arg(it.key()));
        }
    }
    const QString atlasPath = folder + QStringLiteral("/atlas.png");
    if (!isReadableFile(atlasPath, largestAtlasBytes))
        return std::unexpected(QStringLiteral("the atlas is missing or cannot be decoded"));
    auto decoded = CharacterSheet::decode(atlasPath);
    if (!decoded)
        return std::unexpected(QStringLiteral("the atlas is missing or cannot be decoded"));
    if (decoded->image.width() % definition->columns != 0 || decoded->image.height() % definition->rows != 0)
        return std::unexpected(QStringLiteral("the atlas size is not a whole multiple of the grid"));
    return std::make_shared<const CharacterSheet>(std::move(*definition), std::move(*decoded));
}

std::shared_ptr<const CharacterSheet> CharacterLibrary::named(const QString& id) {
    if (auto held = m_loaded.value(id).lock()) {
        m_latest = held;
        return held;
    }
    std::optional<Loaded> sheet;
    if (m_prepared && m_prepared->id == id) {
        // Ready by now unless the switch came sooner than the Hide it was started for.
        sheet = m_prepared->result.get();
        m_prepared.reset();
    } else {
        sheet = load(id);
    }
    if (!*sheet) {
        // The id is data: it is streamed, never used as a format.
        qCWarning(charactersLog).noquote() << QStringLiteral("Could not load the character ") + id;
        return nullptr;
    }
    m_loaded.insert(id, **sheet);
    m_latest = **sheet;
    return m_latest;
}

void CharacterLibrary::prepare(const QString& id) {
    if ((m_prepared && m_prepared->id == id) || !m_loaded.value(id).expired())
        return;
    // A promise rather than std::async: dropping an earlier preparation must not wait for its decoding.
    auto promise = std::make_shared<std::promise<Loaded>>();
    m_prepared = Prepared{id, promise->get_future()};
    QThreadPool::globalInstance()->start([promise, directory = m_directory, id] {
        try {
            promise->set_value(CharacterLibrary(directory).load(id));
        } catch (const std::bad_alloc&) {
            promise->set_value(std::unexpected(QStringLiteral("the atlas is missing or cannot be decoded")));
        }
    });
}

const QStringList& CharacterLibrary::available() {
    if (m_available)
        return *m_available;
    QStringList ids;
    if (m_directory) {
        const QDir dir(*m_directory);
        for (const QString& entry : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            if (QFileInfo(dir.filePath(entry) + QStringLiteral("/character.json")).isFile())
                ids << entry;
        }
    }
    const QStringList& personas = personaIds();
    std::stable_sort(ids.begin(), ids.end(), [&](const QString& a, const QString& b) {
        const auto ia = personas.indexOf(a);
        const auto ib = personas.indexOf(b);
        const auto ra = ia < 0 ? personas.size() : ia;
        const auto rb = ib < 0 ? personas.size() : ib;
        if (ra != rb)
            return ra < rb;
        return a < b;
    });
    m_available = std::move(ids);
    return *m_available;
}
