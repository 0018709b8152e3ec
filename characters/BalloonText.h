#pragma once

#include <QString>
#include <QTextEdit>
#include <QTimer>

// The balloon's message: plain text wrapped at a fixed width. A text that grows from the shown one (an answer
// streaming in) is laid out again only from where the two differ, and only what is on screen is drawn, so
// showing a long answer costs what was added rather than the whole answer. A long text given at once is laid
// out a slice at a time from the event loop (text() is the whole text at once). A word longer than the width
// breaks where it meets the edge.
class BalloonText : public QTextEdit {
    Q_OBJECT
public:
    explicit BalloonText(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);

    // The width the lines wrap at; the height the text needs there.
    void setWrapWidth(int width);
    int wrapWidth() const { return m_wrapWidth; }
    int textHeight() const;

    // Selectable by mouse, or not interactive at all (a clickable message).
    void setSelectable(bool selectable);
    bool isSelectable() const;

signals:
    // A further slice of the text was laid out: its height grew.
    void grown();

protected:
    // The widget's size follows the text; the wrap width alone decides the layout.
    void resizeEvent(QResizeEvent* event) override;
    // The balloon's message area scrolls, not the text inside it (nor does the text zoom).
    void wheelEvent(QWheelEvent* event) override;

private:
    void layOutMore();

    QString m_text;
    qsizetype m_laidOut = 0; // the document holds this much of the text
    int m_wrapWidth = 0;
    QTimer m_more;
};
