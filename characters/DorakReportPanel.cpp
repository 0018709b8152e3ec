#include "characters/DorakReportPanel.h"

#include "characters/BalloonPanel.h"
#include "characters/GlassSurface.h"
#include "workspace/Language.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

// ---- HealthRing ----

HealthRing::HealthRing(int score, QWidget* parent) : QWidget(parent), m_score(score) { setFixedSize(46, 46); }

QColor HealthRing::color(int score) {
    if (score >= 70)
        return GlassColors::green();
    if (score >= 40)
        return GlassColors::orange();
    return GlassColors::red();
}

qreal HealthRing::fraction(int score) { return std::clamp(score, 0, 100) / 100.0; }

void HealthRing::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor tint = color(m_score);
    const QRectF ring = QRectF(rect()).adjusted(2.5, 2.5, -2.5, -2.5);
    QColor track = tint;
    track.setAlphaF(0.18);
    p.setPen(QPen(track, 5, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(ring);
    const qreal share = fraction(m_score);
    if (share > 0) {
        p.setPen(QPen(tint, 5, Qt::SolidLine, Qt::RoundCap));
        // Qt's angles run anticlockwise from three o'clock: start at twelve, sweep clockwise.
        p.drawArc(ring, 90 * 16, -qRound(share * 360 * 16));
    }
    p.setPen(GlassColors::label());
    p.setFont(Glass::font(14, QFont::DemiBold));
    p.drawText(rect(), Qt::AlignCenter, QString::number(m_score));
}

// ---- PriorityTag ----

PriorityTag::PriorityTag(const QString& priority, QWidget* parent) : QWidget(parent), m_level(level(priority)) {
    setFont(Glass::font(10, QFont::DemiBold));
    setFixedSize(sizeHint());
}

PriorityTag::Level PriorityTag::level(const QString& priority) {
    const QString key = priority.trimmed().toLower();
    if (key == QLatin1String("now"))
        return Level::now;
    if (key == QLatin1String("today"))
        return Level::today;
    return Level::thisWeek;
}

QString PriorityTag::label(Level level) {
    switch (level) {
    case Level::now:
        return tr2("Now", "Kohe");
    case Level::today:
        return tr2("Today", "Täna");
    case Level::thisWeek:
        break;
    }
    return tr2("This week", "Sel nädalal");
}

QColor PriorityTag::color(Level level) {
    switch (level) {
    case Level::now:
        return GlassColors::red();
    case Level::today:
        return GlassColors::orange();
    case Level::thisWeek:
        break;
    }
    return GlassColors::blue();
}

QSize PriorityTag::sizeHint() const {
    return {fontMetrics().horizontalAdvance(label(m_level)) + 12, fontMetrics().height() + 4};
}

void PriorityTag::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = color(m_level);
    fill.setAlphaF(0.15);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    const QRectF box(rect());
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
    p.setPen(color(m_level));
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter, label(m_level));
}

namespace {

// A text button drawn as a link.
class TextLinkButton : public QAbstractButton {
public:
    TextLinkButton(const QString& title, QWidget* parent = nullptr) : QAbstractButton(parent), m_title(title) {
        setText(Glass::escapeMnemonic(title));
        setFont(Glass::font(12, QFont::Medium));
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override {
        return {fontMetrics().horizontalAdvance(m_title) + 2, fontMetrics().height() + 4};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QFont font = this->font();
        font.setUnderline(underMouse());
        p.setFont(font);
        p.setPen(isDown() ? GlassColors::link().darker(130) : GlassColors::link());
        p.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, m_title);
    }
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }

private:
    QString m_title;
};

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, bool wrap = true) {
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText); // everything here comes from the workspace
    label->setText(text);
    label->setFont(font);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    return label;
}

QVBoxLayout* column(int spacing) {
    auto* layout = new QVBoxLayout;
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

QWidget* section(const QString& title) {
    auto* block = new QWidget;
    auto* layout = column(8);
    block->setLayout(layout);
    QFont font = Glass::font(10, QFont::DemiBold);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    layout->addWidget(textLabel(title.toUpper(), font, GlassColors::secondaryLabel(), false));
    return block;
}

const QFont& rowFont() {
    static const QFont font = Glass::font(12.5);
    return font;
}

// A symbol on the first text line, then the row's content.
QHBoxLayout* symbolRow(const QString& symbol, const QColor& color) {
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto* mark = new SymbolView(11);
    mark->setBoxHeight(QFontMetrics(rowFont()).height());
    mark->setSymbol(symbol, color);
    row->addWidget(mark, 0, Qt::AlignTop);
    return row;
}

QWidget* reportContent(const DorakReport& report, const std::function<void()>& openCorvale,
                       const std::function<void()>& close) {
    auto* content = new QWidget;
    auto* blocks = new QVBoxLayout(content);
    blocks->setContentsMargins(18, 18, 18, 18);
    blocks->setSpacing(16);

    // Header: ring, title and verdict, close button.
    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(new HealthRing(report.healthScore), 0, Qt::AlignVCenter);
    auto* titles = column(2);
    titles->addWidget(textLabel(tr2("Dorak's report", "Doraki raport"), Glass::font(15, QFont::DemiBold),
                                GlassColors::label(), false));
    if (!report.healthLine.isEmpty())
        titles->addWidget(textLabel(report.healthLine, Glass::font(12), GlassColors::secondaryLabel()));
    auto* titleBox = new QWidget;
    titleBox->setLayout(titles);
    header->addWidget(titleBox, 1, Qt::AlignVCenter);
    auto* closeButton = new SymbolButton(QStringLiteral("xmark"), 10, 20);
    closeButton->setToolTip(tr2("Close (Esc)", "Sulge (Esc)"));
    closeButton->setAccessibleName(tr2("Close (Esc)", "Sulge (Esc)"));
    closeButton->setObjectName(QStringLiteral("closeButton"));
    QObject::connect(closeButton, &QAbstractButton::clicked, content, [close] { close(); });
    header->addWidget(closeButton, 0, Qt::AlignVCenter);
    blocks->addLayout(header);

    if (!report.narrative.isEmpty())
        blocks->addWidget(textLabel(report.narrative, Glass::font(13), GlassColors::label()));

    if (!report.positives.isEmpty()) {
        QWidget* block = section(tr2("Going well", "Hästi"));
        for (const QString& entry : report.positives) {
            QHBoxLayout* row = symbolRow(QStringLiteral("checkmark.circle.fill"), GlassColors::green());
            row->addWidget(textLabel(entry, rowFont(), GlassColors::label()), 1);
            static_cast<QVBoxLayout*>(block->layout())->addLayout(row);
        }
        blocks->addWidget(block);
    }

    if (!report.concerns.isEmpty()) {
        QWidget* block = section(tr2("Concerns", "Murekohad"));
        for (const DorakReport::Concern& concern : report.concerns) {
            QHBoxLayout* row = symbolRow(QStringLiteral("exclamationmark.triangle.fill"), GlassColors::orange());
            auto* text = column(2);
            QFont titleFont = rowFont();
            titleFont.setWeight(QFont::Medium);
            text->addWidget(textLabel(concern.title, titleFont, GlassColors::label()));
            if (!concern.detail.isEmpty())
                text->addWidget(textLabel(concern.detail, rowFont(), GlassColors::secondaryLabel()));
            row->addLayout(text, 1);
            static_cast<QVBoxLayout*>(block->layout())->addLayout(row);
        }
        blocks->addWidget(block);
    }

    if (!report.recommendations.isEmpty()) {
        QWidget* block = section(tr2("Recommended", "Soovitused"));
        for (const DorakReport::Recommendation& recommendation : report.recommendations) {
            auto* entry = column(3);
            auto* row = new QHBoxLayout;
            row->setSpacing(6);
            auto* tag = new PriorityTag(recommendation.priority);
            // The tag sits on the action's first line.
            auto* tagBox = new QVBoxLayout;
            tagBox->setContentsMargins(0, qMax(0, (QFontMetrics(rowFont()).height() - tag->height()) / 2), 0, 0);
            tagBox->addWidget(tag);
            tagBox->addStretch(1);
            row->addLayout(tagBox);
            QFont actionFont = rowFont();
            actionFont.setWeight(QFont::Medium);
            row->addWidget(textLabel(recommendation.action, actionFont, GlassColors::label()), 1);
            entry->addLayout(row);
            const QString detail = DorakReportPanel::recommendationDetail(recommendation);
            if (!detail.isEmpty())
                entry->addWidget(textLabel(detail, Glass::font(11), GlassColors::secondaryLabel()));
            static_cast<QVBoxLayout*>(block->layout())->addLayout(entry);
        }
        blocks->addWidget(block);
    }

    // Footer: when it was written, and the way to the workspace.
    auto* footer = new QHBoxLayout;
    if (report.generatedAt) {
        footer->addWidget(textLabel(tr2("Written ", "Koostatud ") + DorakReportPanel::writtenAt(*report.generatedAt),
                                    Glass::font(11), GlassColors::secondaryLabel(), false),
                          0, Qt::AlignVCenter);
    }
    footer->addStretch(1);
    auto* open = new TextLinkButton(tr2("Open in Corvale ↗", "Ava Corvales ↗"));
    open->setObjectName(QStringLiteral("openButton"));
    QObject::connect(open, &QAbstractButton::clicked, content, [openCorvale] {
        if (openCorvale)
            openCorvale();
    });
    footer->addWidget(open, 0, Qt::AlignVCenter);
    blocks->addLayout(footer);
    blocks->addStretch(1);
    return content;
}

} // namespace

// ---- DorakReportPanel ----

DorakReportPanel::DorakReportPanel(const DorakReport& report, std::function<void()> openCorvale, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, Glass::translucencyAvailable());
    setFocusPolicy(Qt::StrongFocus);
    setFixedWidth(panelWidth);

    // The close action reaches the panel weakly: the view must not keep it alive.
    QPointer<DorakReportPanel> self(this);
    QWidget* content = reportContent(report, std::move(openCorvale), [self] {
        if (self && self->onClose)
            self->onClose();
    });

    m_scroll = new QScrollArea;
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scroll->setAttribute(Qt::WA_TranslucentBackground);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { width: 6px; background: transparent; margin: 14px 3px 14px 0; }"
        "QScrollBar::handle:vertical { background: rgba(128,128,128,120); border-radius: 1px; min-height: 30px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_scroll->setWidget(content);
    content->setAutoFillBackground(false); // the scroll area turned it on
    content->ensurePolished();
    m_contentHeight = content->hasHeightForWidth() ? content->heightForWidth(panelWidth) : content->sizeHint().height();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Glass::surface(22, false, m_scroll));
    resize(panelWidth, panelHeight(m_contentHeight, 0));
}

DorakReportPanel::~DorakReportPanel() = default;

int DorakReportPanel::panelHeight(int contentHeight, int visibleHeight) {
    int height = std::min(contentHeight, largestHeight);
    if (visibleHeight > 0)
        height = std::min(height, visibleHeight - screenMargin);
    return height;
}

QString DorakReportPanel::recommendationDetail(const DorakReport::Recommendation& recommendation) {
    QStringList parts;
    if (!recommendation.owner.isEmpty())
        parts.append(tr2("By ", "Teeb: ") + recommendation.owner);
    if (!recommendation.impact.isEmpty())
        parts.append(recommendation.impact);
    return parts.join(QStringLiteral(" · "));
}

QString DorakReportPanel::writtenAt(const QDateTime& date, const QLocale& locale) {
    // The long date without the weekday and with the month abbreviated, then the short time.
    QString format = locale.dateFormat(QLocale::LongFormat);
    format.remove(QStringLiteral("dddd"));
    format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
    while (!format.isEmpty() && (format.front() == u',' || format.front().isSpace()))
        format.remove(0, 1);
    const QDateTime local = date.toLocalTime();
    QString time = locale.timeFormat(QLocale::ShortFormat);
    time.remove(QStringLiteral(":ss")).remove(QStringLiteral(".ss"));
    return locale.toString(local.date(), format) + u' ' + locale.toString(local.time(), time);
}

void DorakReportPanel::place(const QRect& beside, QScreen* screen) {
    const QRect visible = screen ? screen->availableGeometry() : QRect();
    const QSize size(panelWidth, panelHeight(m_contentHeight, visible.height()));
    setGeometry(panelFrameBeside(beside, visible, size));
    updateShape();
    update();
}

void DorakReportPanel::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    updateShape();
}

void DorakReportPanel::updateShape() {
    // Without a compositor the window is cut to its rounded surface.
    if (!testAttribute(Qt::WA_TranslucentBackground))
        setMask(Glass::roundedRegion(rect(), 22));
}

void DorakReportPanel::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        if (onClose)
            onClose();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}
