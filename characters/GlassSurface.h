#pragma once

// The look shared by the balloon and the report panel: the rounded translucent surface, its
// colours and fonts, and the small painted controls that sit on it.

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPushButton>
#include <QRegion>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <optional>

// Colours of the surface's content; they follow the desktop's light or dark palette.
namespace GlassColors {
bool dark();
QColor label();
QColor secondaryLabel();
QColor tertiaryLabel();
QColor separator();
QColor accent();
QColor link();
QColor green();
QColor orange();
QColor red();
QColor blue();
} // namespace GlassColors

namespace Glass {
// A new view that shows `content` on a rounded translucent surface; it takes ownership of `content`.
QWidget* surface(int cornerRadius, bool interactive, QWidget* content, QWidget* parent = nullptr);

// Whether windows can be see-through here: a compositing manager owns the X screen's _NET_WM_CM_S<n>
// selection (always so off X11). Without one, surfaces are painted opaque and windows are shaped.
bool translucencyAvailable();
// Tests and the screenshot tool pin the answer.
void overrideTranslucency(std::optional<bool> available);

// The window region of a rounded surface, for shaping windows where nothing composites.
QRegion roundedRegion(const QRect& rect, int cornerRadius);

// System font at a size in logical pixels; fractional sizes go through the point size.
QFont font(qreal pixelSize, QFont::Weight weight = QFont::Normal);

// Outside text on a button or menu item: "&" would otherwise mark a shortcut letter.
QString escapeMnemonic(QString text);
} // namespace Glass

// The painted surface itself.
class GlassSurface : public QWidget {
    Q_OBJECT
public:
    GlassSurface(int cornerRadius, bool interactive, QWidget* parent = nullptr);
    int cornerRadius() const { return m_radius; }
    bool isInteractive() const { return m_interactive; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    int m_radius;
    bool m_interactive;
    bool m_translucent; // decided when made: a compositor that starts later shows in the next surface
    bool m_hovered = false;
};

// A borderless button that shows one symbol in a tint.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(QString symbol, int glyphSize, int hitSize, QWidget* parent = nullptr);
    void setTint(QColor tint);
    void setHoverBackground(bool on) { m_hoverBackground = on; }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override { return {m_hitSize, m_hitSize}; }

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    QString m_symbol;
    int m_glyphSize;
    int m_hitSize;
    QColor m_tint;
    bool m_hovered = false;
    bool m_hoverBackground = true;
};

// One symbol drawn in a box of its own; the box may be taller than the glyph (to sit on a text line).
class SymbolView : public QWidget {
    Q_OBJECT
public:
    explicit SymbolView(int glyphSize, QWidget* parent = nullptr);
    void setSymbol(QString name, QColor color);
    void setBoxHeight(int height);
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_symbol;
    QColor m_color;
    int m_glyphSize;
    int m_boxHeight;
};

// The small spinning indicator of the working status.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(QWidget* parent = nullptr);
    void start();
    void stop();
    bool isSpinning() const { return m_timer.isActive(); }
    QSize sizeHint() const override { return {16, 16}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QTimer m_timer;
    int m_phase = 0;
};

// A capsule push button painted to match the surface.
class PillButton : public QPushButton {
    Q_OBJECT
public:
    enum class Role { normal, prominent, destructive, chip };
    PillButton(Role role, QWidget* parent = nullptr);
    // The title as shown; "&" is kept literally.
    void setTitle(const QString& title);
    QString title() const { return m_title; }
    void setTrailingChevron(bool on);
    Role role() const { return m_role; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    int horizontalPadding() const;
    int pillHeight() const;
    Role m_role;
    QString m_title;
    bool m_chevron = false;
    bool m_hovered = false;
};

// A one-line text cut at its tail with "…" when it does not fit; outside text is drawn as is.
class ElidedLabel : public QWidget {
    Q_OBJECT
public:
    explicit ElidedLabel(QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }
    void setColor(QColor color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString m_text;
    QColor m_color;
};
