#pragma once

#include "platform/Clock.h"
#include "platform/InputShape.h"
#include "platform/PointerWatch.h"

#include <QPointer>
#include <QRect>
#include <QRegion>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <QPropertyAnimation>
class QTimer;

// The transparent, frameless, always-on-top window the character stands in. A glance 15 times a second at the
// pointer makes it take clicks only over the character's opaque pixels, fades it in while pointed at, and notices
// drags of droppable content anywhere on screen. Where the desktop reports pointer changes, the glance runs only
// from a change until the pointer and the window have been still for a moment.
class CharacterWindow : public QWidget {
    Q_OBJECT
public:
    explicit CharacterWindow(std::unique_ptr<DesktopInput> input = DesktopInput::system(),
                             const Clock& clock = Clock::system(),
                             std::unique_ptr<PointerWatch> watch = PointerWatch::system(), QWidget* parent = nullptr);
    ~CharacterWindow() override;

    // The content fills the window.
    void setContent(QWidget* content);

    // Whether the character has an opaque pixel under a point in window coordinates.
    std::function<bool(QPoint)> hasPixel;
    // The figure's shape in window coordinates, used where nothing composites translucent windows.
    std::function<QRegion()> figureShape;
    // Whether a drag that offers these MIME types (none: not known) may be dropped on the character.
    std::function<bool(const std::optional<QStringList>&)> acceptsDrag = offersDroppable;
    static bool offersDroppable(const std::optional<QStringList>& types);

    bool isHovered() const { return m_isHovered; }
    bool isFileDragActive() const { return m_isFileDragActive; }
    bool ignoresMouseEvents() const { return m_ignoresMouseEvents; }
    // The alpha the window is at or fading to.
    double alphaTarget() const { return m_alphaTarget; }
    // Whether the 15-a-second glance is running (always, where nothing reports pointer changes).
    bool isGlancing() const;
    // Glances in a row that saw nothing change, after which the glance sleeps until the next change.
    static constexpr int stillGlancesBeforeSleep = 8;

    void look();
    void updateHover();
    void updateAlpha();
    void updateAlphaSoon();
    // Re-shapes the window to the figure when nothing composites (after each new pose).
    void updateShape();

signals:
    // A drag of droppable content started (true) or ended (false).
    void fileDragChanged(bool active);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateHover(const DesktopInput::Pointer& pointer);
    void setIgnoresMouseEvents(bool ignore);
    void noticeFileDrag();
    std::uint64_t dragBoardSeen();
    void glance(const DesktopInput::Pointer& pointer);
    void settle(const DesktopInput::Pointer& pointer);
    void wake();
    void restartGlance();

    std::unique_ptr<DesktopInput> m_input;
    const Clock& m_clock;
    QPointer<QWidget> m_content;
    bool m_isHovered = false;
    bool m_isFileDragActive = false;
    bool m_ignoresMouseEvents = true;
    std::optional<std::uint64_t> m_dragBoardSeen;
    struct Look {
        QPoint mouse;
        QRect frame;
    };
    std::optional<Look> m_lastLook;
    QTimer* m_glance = nullptr;
    std::unique_ptr<PointerWatch> m_watch;
    // What the previous glance saw, to tell when everything has been still long enough to sleep.
    struct Seen {
        QPoint mouse;
        bool pressed = false;
        QRect frame;
        std::uint64_t dragCount = 0;
        bool operator==(const Seen&) const = default;
    };
    std::optional<Seen> m_lastGlance;
    int m_stillGlances = 0;
    QPointer<QPropertyAnimation> m_fade;
    double m_alphaTarget = 0.5;

    std::optional<bool> m_compositor;
    std::chrono::milliseconds m_compositorCheckedAt{0};
    std::optional<QRegion> m_appliedShape;
    bool m_shapeSent = false;
};
