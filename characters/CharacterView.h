#pragma once

#include "characters/CharacterSheet.h"

#include <QColor>
#include <QHash>
#include <QImage>
#include <QPoint>
#include <QPointer>
#include <QRegion>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QMimeData;
#include <QVariantAnimation>

// Draws the current atlas cell of the character, the drop-zone look, and turns presses, drags, double and right
// clicks and drops into callbacks. It decides nothing about what a drop means.
class CharacterView : public QWidget {
    Q_OBJECT
public:
    enum class DropZone { hidden, nearby, ready };

    explicit CharacterView(QWidget* parent = nullptr);
    ~CharacterView() override;

    const std::shared_ptr<const CharacterSheet>& sheet() const { return m_sheet; }
    void setSheet(std::shared_ptr<const CharacterSheet> sheet);
    std::optional<int> cell() const { return m_cell; }
    void setCell(std::optional<int> cell);

    DropZone dropZone() const { return m_dropZone; }
    void setDropZone(DropZone zone);

    // Whether the figure has an opaque pixel under a point in view coordinates.
    bool hasPixel(QPointF viewPoint) const;
    // The figure's opaque pixels at the view's size, for shaping the window where nothing composites.
    QRegion opaqueRegion() const;

    // The badge's place in view coordinates.
    QRectF badgeRect() const;
    QRectF ringRect() const { return QRectF(rect()).adjusted(5, 5, -5, -5); }
    static QColor accentColor() { return QColor::fromRgbF(0.07f, 0.72f, 0.53f, 1.0f); }

    // The drop-zone layers' state, as drawn.
    struct Layers {
        double glow = 0;
        double ring = 0;
        double badge = 0;
        double ringWidth = 2;
        bool ringDashed = true;
        double dashPhase = 0;
        double badgeScale = 1;
    };
    const Layers& layers() const { return m_layers; }
    bool isMarching() const { return m_march != nullptr; }
    bool isPulsing() const { return m_pulse != nullptr; }

    // Whether a drop was taken: the one answer the view needs back.
    std::function<bool(const QMimeData*)> onDrop;

signals:
    void doubleClicked();
    void contextMenuRequested(QPoint globalPosition);
    void dragEnded();
    // The player showed another cell.
    void poseChanged();
    void filesOver(bool over);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void press(QMouseEvent* event, int clickCount);
    const QImage* scaledCell() const;
    void clearCellCache() const;

    std::shared_ptr<const CharacterSheet> m_sheet;
    std::optional<int> m_cell;
    DropZone m_dropZone = DropZone::hidden;
    struct DragStart {
        QPoint mouse;
        QPoint origin;
    };
    std::optional<DragStart> m_dragStart;

    Layers m_layers;
    QPointer<QVariantAnimation> m_fade;
    QPointer<QVariantAnimation> m_march;
    QPointer<QVariantAnimation> m_pulse;

    // The atlas cells scaled to the view's size in device pixels, made as they are first shown.
    mutable QHash<int, QImage> m_scaled;
    mutable std::optional<std::pair<int, QRegion>> m_region;
};
