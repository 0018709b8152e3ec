#pragma once

#include "workspace/WireTypes.h"

#include <QColor>
#include <QLocale>
#include <QRect>
#include <QWidget>
#include <functional>

class QScreen;
class QScrollArea;

// The score as a ring: green from 70, orange from 40, red below; the arc runs clockwise from the top.
class HealthRing : public QWidget {
    Q_OBJECT
public:
    explicit HealthRing(int score, QWidget* parent = nullptr);
    int score() const { return m_score; }
    static QColor color(int score);
    // The share of the circle the arc covers, 0 to 1.
    static qreal fraction(int score);
    QSize sizeHint() const override { return {46, 46}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int m_score;
};

// A recommendation's urgency as a small capsule.
class PriorityTag : public QWidget {
    Q_OBJECT
public:
    enum class Level { now, today, thisWeek };
    explicit PriorityTag(const QString& priority, QWidget* parent = nullptr);
    // Written by people and agents: compared ignoring case and surrounding blanks.
    static Level level(const QString& priority);
    static QString label(Level level);
    static QColor color(Level level);
    Level currentLevel() const { return m_level; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Level m_level;
};

// The workspace's board report in a floating panel beside the character. Read-only: it sends
// nothing itself; the owner opens the workspace page and closes the panel.
class DorakReportPanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 380;
    static constexpr int largestHeight = 560;
    static constexpr int screenMargin = 20;

    DorakReportPanel(const DorakReport& report, std::function<void()> openCorvale, QWidget* parent = nullptr);
    ~DorakReportPanel() override;

    // Called by the close button and by Escape; the panel never closes itself.
    std::function<void()> onClose;

    // The height the whole report needs at the panel's width, measured once.
    int contentHeight() const { return m_contentHeight; }
    void place(const QRect& beside, QScreen* screen);

    // The smallest of the visible height less the margin, the content's height and the largest height.
    static int panelHeight(int contentHeight, int visibleHeight);
    // "By owner · impact", each part only when present.
    static QString recommendationDetail(const DorakReport::Recommendation& recommendation);
    // The footer's date: abbreviated date and short time in `locale`.
    static QString writtenAt(const QDateTime& date, const QLocale& locale = QLocale());

    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateShape();
    QScrollArea* m_scroll = nullptr;
    int m_contentHeight = 0;
};
