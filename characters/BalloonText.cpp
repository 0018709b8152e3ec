#include "characters/BalloonText.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {
// A long text goes into the layout a piece at a time, for at most this long per turn of the event loop.
constexpr qsizetype pieceChars = 4096;
constexpr qint64 sliceNs = 8'000'000;
} // namespace

BalloonText::BalloonText(QWidget* parent) : QTextEdit(parent) {
    setReadOnly(true);
    setUndoRedoEnabled(false);
    setAcceptRichText(false);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setContextMenuPolicy(Qt::DefaultContextMenu);
    viewport()->setAutoFillBackground(false);
    QPalette shades = palette();
    shades.setColor(QPalette::Base, Qt::transparent);
    setPalette(shades);
    document()->setDocumentMargin(0);
    document()->setUndoRedoEnabled(false);
    setLineWrapMode(QTextEdit::FixedPixelWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setSelectable(true);
    m_more.setSingleShot(true);
    connect(&m_more, &QTimer::timeout, this, [this] {
        layOutMore();
        emit grown();
    });
}

void BalloonText::setText(const QString& text) {
    if (text == m_text)
        return;
    QTextDocument* doc = document();
    const QStringView shown = QStringView(m_text).first(m_laidOut);
    qsizetype same = std::mismatch(shown.cbegin(), shown.cend(), text.cbegin(), text.cend()).first - shown.cbegin();
    // Each character of the text is one position of the document (a line break starts a block); anything
    // else lays the whole text out afresh.
    if (doc->characterCount() != m_laidOut + 1)
        same = 0;
    if (same < m_laidOut) {
        QTextCursor cursor(doc);
        cursor.setPosition(int(same));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    m_laidOut = same;
    m_text = text;
    setAccessibleName(text);
    m_more.stop();
    layOutMore();
}

void BalloonText::layOutMore() {
    QElapsedTimer spent;
    spent.start();
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    while (m_laidOut < m_text.size() && spent.nsecsElapsed() < sliceNs) {
        qsizetype end = std::min(m_text.size(), m_laidOut + pieceChars);
        if (end < m_text.size() && m_text[end - 1].isHighSurrogate())
            ++end;
        cursor.insertText(QStringView(m_text).sliced(m_laidOut, end - m_laidOut).toString(), QTextCharFormat());
        m_laidOut = end;
        // The layout follows each insertion; its height is asked for so that the time counts here.
        document()->size();
    }
    if (m_laidOut < m_text.size())
        m_more.start(0);
}

void BalloonText::setWrapWidth(int width) {
    if (width == m_wrapWidth)
        return;
    m_wrapWidth = width;
    setLineWrapColumnOrWidth(width);
}

int BalloonText::textHeight() const { return int(std::ceil(document()->size().height())); }

void BalloonText::setSelectable(bool selectable) {
    setTextInteractionFlags(selectable ? Qt::TextSelectableByMouse : Qt::NoTextInteraction);
    setFocusPolicy(selectable ? Qt::ClickFocus : Qt::NoFocus);
}

bool BalloonText::isSelectable() const { return textInteractionFlags().testFlag(Qt::TextSelectableByMouse); }

void BalloonText::resizeEvent(QResizeEvent*) {}

void BalloonText::wheelEvent(QWheelEvent* event) { event->ignore(); }
