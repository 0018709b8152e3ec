// Draws the four characters and writes each as a character folder (character.json + atlas.png), plus a
// picture of all four side by side and the application's scalable icon.
//
//   chargen <Characters folder> [--picture <png>] [--icon <svg>] [--preview <folder>] [--only <id>]
#include "Figure.h"
#include "Script.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QSvgGenerator>

#include <cmath>
#include <cstdio>
#include <map>

using namespace chargen;

namespace {

// The window is kWindow points square; cells are drawn at twice that so the figure stays crisp at scale 2.
constexpr int kWindow = 96;
constexpr int kCell = 2 * kWindow;
constexpr int kColumns = 12;

struct Sheet {
    std::vector<Pose> cells;
    std::map<QString, int> index;
    int cellOf(const Pose& p) {
        const QString key = p.key();
        if (auto it = index.find(key); it != index.end())
            return it->second;
        cells.push_back(p);
        index.emplace(key, int(cells.size()) - 1);
        return int(cells.size()) - 1;
    }
};

void paintCell(QPainter& p, const Figure& f, const Pose& pose, QPointF origin, double px) {
    p.save();
    p.translate(origin);
    p.scale(px / 100.0, px / 100.0);
    p.setClipRect(QRectF(0, 0, 100, 100));
    drawPose(p, f, pose);
    p.restore();
}

QString jsonString(const QString& s) {
    // ids, names and cue names are plain ASCII words; quote them the JSON way anyway
    QString out = "\"";
    for (QChar c : s) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

bool writeCharacter(const Figure& f, const QDir& root, const QString& previewDir) {
    const Script script = makeScript(f);
    Sheet sheet;
    sheet.cellOf(Pose{}); // the rest pose is cell 0
    std::map<QString, std::vector<std::pair<int, const Step*>>> resolved;
    for (const auto& [name, steps] : script.animations)
        for (const Step& st : steps)
            resolved[name].push_back({st.pose ? sheet.cellOf(*st.pose) : -1, &st});

    const int count = int(sheet.cells.size());
    const int rows = (count + kColumns - 1) / kColumns;
    QImage atlas(kColumns * kCell, rows * kCell, QImage::Format_ARGB32_Premultiplied);
    atlas.fill(Qt::transparent);
    {
        QPainter p(&atlas);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        for (int c = 0; c < count; ++c)
            paintCell(p, f, sheet.cells[c], QPointF((c % kColumns) * kCell, (c / kColumns) * kCell), kCell);
    }
    if (!root.mkpath(f.id()))
        return false;
    const QString folder = root.filePath(f.id());
    if (!atlas.convertToFormat(QImage::Format_ARGB32).save(folder + "/atlas.png", "PNG", 0))
        return false;

    QString json = "{\n";
    json += "  \"id\": " + jsonString(f.id()) + ",\n";
    json += "  \"name\": " + jsonString(f.name()) + ",\n";
    json += QString("  \"width\": %1,\n  \"height\": %1,\n").arg(kWindow);
    json += QString("  \"columns\": %1,\n  \"rows\": %2,\n  \"rest\": 0,\n").arg(kColumns).arg(rows);
    json += "  \"idle\": [\n";
    for (size_t t = 0; t < script.idle.size(); ++t) {
        QStringList names;
        for (const auto& n : script.idle[t])
            names << jsonString(n);
        json += "    [" + names.join(", ") + "]" + (t + 1 < script.idle.size() ? ",\n" : "\n");
    }
    json += "  ],\n  \"animations\": {\n";
    size_t done = 0;
    for (const auto& [name, steps] : resolved) {
        json += "    " + jsonString(name) + ": [\n";
        for (size_t i = 0; i < steps.size(); ++i) {
            const auto& [cell, st] = steps[i];
            QStringList fields;
            if (cell >= 0)
                fields << QString("\"cell\": %1").arg(cell);
            fields << QString("\"ms\": %1").arg(st->ms);
            if (!st->sound.isEmpty())
                fields << "\"sound\": " + jsonString(st->sound);
            json += "      {" + fields.join(", ") + "}" + (i + 1 < steps.size() ? ",\n" : "\n");
        }
        json += QString("    ]") + (++done < resolved.size() ? ",\n" : "\n");
    }
    json += "  }\n}\n";
    QJsonParseError error;
    QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "generated JSON does not parse: %s\n", qPrintable(error.errorString()));
        return false;
    }
    QFile out(folder + "/character.json");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(json.toUtf8()) < 0)
        return false;
    std::printf("%s: %d cells, %d x %d atlas, %zu animations\n", qPrintable(f.id()), count, atlas.width(),
                atlas.height(), resolved.size());

    if (!previewDir.isEmpty()) {
        // A contact sheet at window size on a light checker, to look the cells over.
        const int px = kWindow;
        QImage preview(kColumns * px, rows * px, QImage::Format_ARGB32_Premultiplied);
        preview.fill(QColor(0xf4, 0xf4, 0xf0));
        QPainter p(&preview);
        for (int c = 0; c < rows * kColumns; ++c)
            if (((c % kColumns) + (c / kColumns)) % 2)
                p.fillRect(QRect((c % kColumns) * px, (c / kColumns) * px, px, px), QColor(0xe6, 0xe8, 0xee));
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRect(0, 0, preview.width(), preview.height()), atlas);
        p.setPen(QColor(0x80, 0x80, 0x90));
        for (int c = 0; c < count; ++c)
            p.drawText(QPoint((c % kColumns) * px + 3, (c / kColumns) * px + 12), QString::number(c));
        p.end();
        QDir().mkpath(previewDir);
        preview.save(previewDir + "/" + f.id() + "-cells.png");
    }
    return true;
}

bool writePicture(const std::vector<std::unique_ptr<Figure>>& figures, const QString& path) {
    const int px = 300, gap = 10, margin = 24;
    const int w = margin * 2 + int(figures.size()) * px + (int(figures.size()) - 1) * gap;
    const int h = px + margin * 2 + 34;
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient bg(0, 0, 0, h);
    bg.setColorAt(0, QColor(0xf7, 0xf5, 0xff));
    bg.setColorAt(1, QColor(0xe3, 0xea, 0xf5));
    p.setPen(Qt::NoPen);
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0, 0, w, h), 22, 22);
    QFont font("DejaVu Sans");
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    for (size_t i = 0; i < figures.size(); ++i) {
        const double x = margin + i * (px + gap);
        paintCell(p, *figures[i], Pose{}, QPointF(x, margin), px);
        p.setPen(QColor(0x33, 0x33, 0x48));
        p.drawText(QRectF(x, margin + px - 4, px, 34), Qt::AlignHCenter | Qt::AlignVCenter, figures[i]->name());
    }
    p.end();
    return img.save(path, "PNG", 0);
}

// The first character at rest on a rounded tile. The SVG writer drops clip paths, so the pose is one
// whose drawing stays inside its clips (eyes looking straight ahead, mouth closed).
bool writeIcon(const Figure& figure, const QString& path) {
    constexpr int size = 256, margin = 16;
    QSvgGenerator svg;
    svg.setFileName(path);
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    svg.setTitle(QStringLiteral("Onyra Corvale Agents"));
    svg.setDescription(figure.name());
    QPainter p;
    if (!p.begin(&svg))
        return false;
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, margin, 0, size - margin);
    bg.setColorAt(0, QColor(0xf7, 0xf5, 0xff));
    bg.setColorAt(1, QColor(0xd6, 0xe0, 0xf2));
    p.setPen(QPen(QColor(0xb8, 0xc4, 0xde), 2));
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(margin, margin, size - 2 * margin, size - 2 * margin), 44, 44);
    const double px = size - 2 * margin;
    p.translate(margin, margin);
    p.scale(px / 100.0, px / 100.0);
    drawPose(p, figure, Pose{});
    return p.end();
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Draws the characters into character folders.");
    parser.addHelpOption();
    parser.addPositionalArgument("characters", "the Characters folder to write into");
    QCommandLineOption picture("picture", "also write a picture of all characters side by side", "png");
    QCommandLineOption preview("preview", "also write contact sheets of every cell into this folder", "folder");
    QCommandLineOption only("only", "draw only this character", "id");
    QCommandLineOption icon("icon", "also write the application icon", "svg");
    parser.addOptions({picture, preview, only, icon});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        parser.showHelp(2);
    const QDir root(parser.positionalArguments().first());
    if (!QDir().mkpath(root.path()))
        return 1;
    const auto figures = makeFigures();
    for (const auto& f : figures) {
        if (parser.isSet(only) && parser.value(only) != f->id())
            continue;
        if (!writeCharacter(*f, root, parser.value(preview))) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(f->id()));
            return 1;
        }
    }
    if (parser.isSet(picture) && !writePicture(figures, parser.value(picture))) {
        std::fprintf(stderr, "could not write the picture\n");
        return 1;
    }
    if (parser.isSet(icon) && !writeIcon(*figures.front(), parser.value(icon))) {
        std::fprintf(stderr, "could not write the icon\n");
        return 1;
    }
    return 0;
}
