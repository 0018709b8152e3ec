#pragma once

#include <QImage>
#include <QMap>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The decoded "character.json".
struct CharacterDefinition {
    struct Step {
        std::optional<int> cell; // none shows nothing for the step's duration
        int ms = 0;
        std::optional<QString> sound;
        bool operator==(const Step&) const = default;
    };
    using Steps = std::vector<Step>;

    QString id;
    QString name;
    double width = 0;
    double height = 0;
    int columns = 0;
    int rows = 0;
    int rest = 0;
    QMap<QString, Steps> animations;
    std::vector<QStringList> idle;

    // Every key is required and typed; other keys are ignored. The error says what is wrong.
    static std::expected<CharacterDefinition, QString> decode(const QByteArray& json);
};

// One loaded character: immutable and shared by the player, the view and the menus.
class CharacterSheet {
public:
    using Steps = CharacterDefinition::Steps;

    struct Decoded {
        QImage image;              // premultiplied ARGB, ready to draw
        std::vector<uint8_t> mask; // alpha, one byte per pixel, top row first, width × height bytes
    };

    CharacterSheet(CharacterDefinition definition, Decoded decoded);

    const CharacterDefinition& definition() const { return m_definition; }
    const QString& id() const { return m_definition.id; }
    const QImage& atlas() const { return m_atlas; }
    const std::vector<uint8_t>& mask() const { return m_mask; }

    // The named animation when it has at least one step.
    const Steps* animation(const QString& name) const;
    // The first name of the list, in list order, whose animation has at least one step.
    std::optional<std::pair<QString, const Steps*>> firstAnimation(const QStringList& names) const;
    const QStringList& playfulAnimations() const { return m_playful; }
    QStringList idleAnimations(int level) const;

    // The cell's part of the atlas in unit coordinates, origin bottom-left.
    QRectF unitRect(int cell) const;
    // The same part in atlas pixels, as Qt draws it (origin top-left).
    QRectF atlasRect(int cell) const;
    // Whether the cell has an opaque pixel (alpha above 16) at the unit point, y counted from the cell's bottom.
    bool isOpaque(int cell, QPointF unitPoint) const {
        const double x = unitPoint.x();
        const double y = unitPoint.y();
        if (!(x >= 0 && x < 1 && y >= 0 && y < 1) || cell < 0 || cell >= m_cellCount)
            return false;
        const int r = cell / m_definition.columns;
        const int k = cell - r * m_definition.columns;
        const long long px = static_cast<long long>(k) * m_cellWidth + static_cast<int>(x * m_cellWidth);
        const long long py = static_cast<long long>(r) * m_cellHeight + static_cast<int>((1 - y) * m_cellHeight);
        const long long index = py * m_atlasWidth + px;
        return index >= 0 && index < static_cast<long long>(m_mask.size()) && m_mask[index] > 16;
    }

    // Decodes a PNG at once into a drawable image and its alpha mask.
    static std::optional<Decoded> decode(const QString& path);

    // The shared library of characters (see CharacterLibrary).
    static std::shared_ptr<const CharacterSheet> named(const QString& id);
    static const QStringList& available();
    static std::optional<QString> directory();
    static std::optional<QString> sounds();

private:
    CharacterDefinition m_definition;
    QImage m_atlas;
    std::vector<uint8_t> m_mask;
    int m_atlasWidth = 0;
    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_cellCount = 0;
    QStringList m_playful;
};

// The characters of one "Characters" folder: the load cache and the list of available ids. A sheet stays decoded
// only while someone holds it (the one on stage) or it is the last one answered; one let go is decoded again from
// its folder when it comes back.
class CharacterLibrary {
public:
    explicit CharacterLibrary(std::optional<QString> directory);
    // The program's one library, over CharacterPaths::charactersDirectory().
    static CharacterLibrary& shared();

    const std::optional<QString>& directory() const { return m_directory; }
    std::optional<QString> sounds() const;
    // The cue's file in the sounds folder when it is a regular file of a sound's size; none otherwise.
    std::optional<QString> soundFile(const QString& name) const;

    // What a definition may ask for: the window's side in points at scale 1, and cells along either axis.
    static constexpr double largestSide = 2000;
    static constexpr int largestGrid = 100;

    using Loaded = std::expected<std::shared_ptr<const CharacterSheet>, QString>;

    // The held sheet, else the prepared one, else a fresh load; a failure logs one line, answers none and is not
    // cached.
    std::shared_ptr<const CharacterSheet> named(const QString& id);
    // Starts decoding the id's sheet on a worker thread (while the Hide plays), for the next named(id) to take.
    // Only the latest preparation is kept.
    void prepare(const QString& id);
    // Why the id does not load (or the sheet); nothing is logged or cached on failure.
    Loaded load(const QString& id) const;
    // Computed once: the personas' folders in persona order, then the others by name.
    const QStringList& available();

private:
    struct Prepared {
        QString id;
        std::future<Loaded> result;
    };

    std::optional<QString> m_directory;
    // Weak: what leaves the stage is let go.
    QMap<QString, std::weak_ptr<const CharacterSheet>> m_loaded;
    // The last sheet answered: one asked for just before the player takes it (the window's first size at launch)
    // is decoded once.
    std::shared_ptr<const CharacterSheet> m_latest;
    std::optional<Prepared> m_prepared;
    std::optional<QStringList> m_available;
};
