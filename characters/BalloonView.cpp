#include "characters/BalloonView.h"

#include "characters/BalloonLinks.h"
#include "characters/BalloonText.h"
#include "characters/Capture.h"
#include "characters/ChoiceChips.h"
#include "characters/GlassSurface.h"
#include "platform/LinkOpener.h"
#include "workspace/Language.h"

#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>
#include <algorithm>

// ---- status ----

std::optional<BalloonSymbol> symbol(BalloonStatus status) {
    switch (status) {
    case BalloonStatus::plain:
    case BalloonStatus::working:
        return std::nullopt;
    case BalloonStatus::success:
        return BalloonSymbol{QStringLiteral("checkmark.circle.fill"), GlassColors::green()};
    case BalloonStatus::notice:
        return BalloonSymbol{QStringLiteral("bell.badge.fill"), GlassColors::accent()};
    case BalloonStatus::warning:
        return BalloonSymbol{QStringLiteral("exclamationmark.triangle.fill"), GlassColors::orange()};
    case BalloonStatus::failure:
        return BalloonSymbol{QStringLiteral("xmark.octagon.fill"), GlassColors::red()};
    }
    return std::nullopt;
}

namespace {

constexpr int defaultMessageLimit = 420;
constexpr int minimumMessageLimit = 54; // three lines stay readable however small the screen

QString trimmed(const QString& text) { return text.trimmed(); }

// At most `lines` lines of `text` wrapped at `width`; the last kept line ends in "…" when cut.
QString elideToLines(const QString& text, const QFont& font, int width, int lines) {
    QString laidOut = text; // the layout breaks lines only at line separators
    laidOut.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> kept;
    bool more = false;
    while (true) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (kept.size() == lines) {
            more = true;
            break;
        }
        kept.append(line);
    }
    layout.endLayout();
    if (!more)
        return text;
    const QTextLine& last = kept.back();
    const QString head = text.left(last.textStart());
    const QString tail = text.mid(last.textStart()).simplified();
    return head + QFontMetrics(font).elidedText(tail + QStringLiteral(" …"), Qt::ElideRight, width);
}

// `text` goes on from `shown`: it keeps the shown text but for a tail (a half-written link held back, spaces
// trimmed), as the text of an answer streaming in does.
bool continues(const QString& shown, const QString& text) {
    if (shown.isEmpty())
        return false;
    const qsizetype same =
        std::mismatch(shown.cbegin(), shown.cend(), text.cbegin(), text.cend()).first - shown.cbegin();
    return same >= shown.size() - 256 && same * 2 >= shown.size();
}

void clearLayout(QVBoxLayout* layout) {
    // Rows go later: the button whose click triggered this is still on the stack.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// A row added to a shown list would only be shown from the event loop, and until then the layout
// counts it as hidden: the balloon measured at once (to size and place its panel) came out too
// short and squeezed the message, links and chips over each other. Show it now.
void addRow(QVBoxLayout* layout, QWidget* row, Qt::Alignment alignment = {}) {
    layout->addWidget(row, 0, alignment);
    row->show();
}

void setTextColor(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

// The pull-down's menu in the balloon's look: a rounded light or dark sheet with accent highlights.
void styleMenu(QMenu* menu) {
    const bool see = Glass::translucencyAvailable();
    menu->setAttribute(Qt::WA_TranslucentBackground, see);
    menu->setWindowFlag(Qt::FramelessWindowHint);
    menu->setWindowFlag(Qt::NoDropShadowWindowHint);
    const bool dark = GlassColors::dark();
    const QString sheet = dark ? QStringLiteral("rgba(44,44,50,250)") : QStringLiteral("rgba(252,252,253,250)");
    const QString edge = dark ? QStringLiteral("rgba(255,255,255,40)") : QStringLiteral("rgba(0,0,0,45)");
    const QString text = GlassColors::label().name(QColor::HexArgb);
    const QString accent = GlassColors::accent().name();
    menu->setStyleSheet(
        QStringLiteral("QMenu { background: %1; border: 1px solid %2; border-radius: %5px; padding: 5px; }"
                       "QMenu::item { color: %3; padding: 5px 16px 5px 12px; border-radius: 6px; }"
                       "QMenu::item:selected { background: %4; color: white; }")
            .arg(sheet, edge, text, accent, see ? QStringLiteral("10") : QStringLiteral("0")));
}

} // namespace

BalloonView::BalloonView(QWidget* parent) : QWidget(parent) {
    openLink = LinkOpener::open;
    isDroppable = [](const QMimeData* data) { return Capture::kind(data).has_value(); };
    setFixedWidth(balloonWidth);
    setAcceptDrops(true);
    setFocusPolicy(Qt::ClickFocus);

    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(surfaceGap);
    stack->setSizeConstraint(QLayout::SetNoConstraint);

    auto* card = new QWidget;
    buildCard(card);
    m_cardSurface = static_cast<GlassSurface*>(Glass::surface(22, false, card));
    stack->addWidget(m_cardSurface);

    auto* bar = new QWidget;
    buildInputBar(bar);
    m_inputSurface = static_cast<GlassSurface*>(Glass::surface(18, true, bar));
    m_inputSurface->setFixedHeight(inputBarHeight);
    stack->addWidget(m_inputSurface);

    setStatus(BalloonStatus::plain);
    updateMessageHeight();
}

BalloonView::~BalloonView() = default;

QMenu* BalloonView::pullDownMenu() const { return m_pullDownMenu.data(); }

void BalloonView::buildCard(QWidget* card) {
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(14, 12, 10, 14);
    column->setSpacing(6);

    // Header: status icon, spinner, title, close button.
    auto* header = new QHBoxLayout;
    header->setSpacing(6);
    header->setContentsMargins(0, 0, 0, 0);
    m_statusIcon = new SymbolView(15);
    m_spinner = new Spinner;
    m_titleLabel = new ElidedLabel;
    m_titleLabel->setFont(Glass::font(13, QFont::DemiBold));
    m_titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_closeButton = new SymbolButton(QStringLiteral("xmark"), 10, 20);
    m_closeButton->setToolTip(tr2("Close (Esc)", "Sulge (Esc)"));
    m_closeButton->setAccessibleName(tr2("Close (Esc)", "Sulge (Esc)"));
    connect(m_closeButton, &QAbstractButton::clicked, this, &BalloonView::closeAction);
    header->addWidget(m_statusIcon, 0, Qt::AlignVCenter);
    header->addWidget(m_spinner, 0, Qt::AlignVCenter);
    header->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    header->addStretch(1);
    header->addWidget(m_closeButton, 0, Qt::AlignVCenter);
    column->addLayout(header);

    // Message: wraps at the text width; past the balloon's height limit it scrolls.
    m_messageLabel = new BalloonText;
    m_messageLabel->setFont(Glass::font(13));
    m_messageLabel->setWrapWidth(textWidth);
    connect(m_messageLabel, &BalloonText::grown, this, [this] {
        updateMessageHeight(true);
        contentDidChange();
    });
    m_messageScroll = new QScrollArea;
    m_messageScroll->setFrameShape(QFrame::NoFrame);
    m_messageScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_messageScroll->setWidgetResizable(false);
    m_messageScroll->setFixedWidth(cardRowWidth);
    m_messageScroll->setAttribute(Qt::WA_TranslucentBackground);
    m_messageScroll->viewport()->setAutoFillBackground(false);
    m_messageScroll->setStyleSheet(QStringLiteral(
        "QScrollArea { background: transparent; }"
        "QScrollBar:vertical { width: 4px; background: transparent; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(128,128,128,110); border-radius: 2px; min-height: 24px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: transparent; }"));
    m_messageScroll->setWidget(m_messageLabel);
    m_messageLabel->setAutoFillBackground(false);
    column->addWidget(m_messageScroll);

    m_detailLabel = new QLabel;
    m_detailLabel->setTextFormat(Qt::PlainText);
    m_detailLabel->setWordWrap(true);
    m_detailLabel->setFont(Glass::font(12));
    m_detailLabel->setFixedWidth(textWidth);
    setTextColor(m_detailLabel, GlassColors::secondaryLabel());
    m_detailLabel->hide();
    column->addWidget(m_detailLabel);

    m_linkList = new QWidget;
    m_linkLayout = new QVBoxLayout(m_linkList);
    m_linkLayout->setContentsMargins(0, 0, 0, 0);
    m_linkLayout->setSpacing(3);
    m_linkList->setFixedWidth(cardRowWidth);
    m_linkList->hide();
    column->addWidget(m_linkList);

    m_choiceList = new QWidget;
    m_choiceLayout = new QVBoxLayout(m_choiceList);
    m_choiceLayout->setContentsMargins(0, 0, 0, 0);
    m_choiceLayout->setSpacing(6);
    m_choiceList->setFixedWidth(cardRowWidth);
    m_choiceList->hide();
    column->addWidget(m_choiceList);

    // Approve, review and decline: equal widths at the leading edge.
    m_decisionRow = new QWidget;
    auto* decisions = new QHBoxLayout(m_decisionRow);
    decisions->setContentsMargins(0, 2, 0, 0);
    decisions->setSpacing(6);
    m_approveButton = new PillButton(PillButton::Role::prominent);
    m_approveButton->setTitle(tr2("Approve", "Kinnita"));
    m_reviewButton = new PillButton(PillButton::Role::normal);
    m_reviewButton->setTitle(tr2("Review", "Vaata üle"));
    m_declineButton = new PillButton(PillButton::Role::destructive);
    m_declineButton->setTitle(tr2("Decline", "Keeldu"));
    int buttonWidth = 0;
    for (PillButton* button : {m_approveButton, m_reviewButton, m_declineButton})
        buttonWidth = qMax(buttonWidth, button->sizeHint().width());
    buttonWidth = qMin(buttonWidth, (cardRowWidth - 12) / 3);
    for (PillButton* button : {m_approveButton, m_reviewButton, m_declineButton}) {
        button->setFixedWidth(buttonWidth);
        decisions->addWidget(button);
    }
    decisions->addStretch(1);
    connect(m_approveButton, &QAbstractButton::clicked, this, &BalloonView::approveAction);
    connect(m_reviewButton, &QAbstractButton::clicked, this, &BalloonView::reviewAction);
    connect(m_declineButton, &QAbstractButton::clicked, this, &BalloonView::declineAction);
    m_decisionRow->setFixedWidth(cardRowWidth);
    m_decisionRow->hide();
    column->addWidget(m_decisionRow);

    m_hintLabel = new ElidedLabel;
    m_hintLabel->setFont(Glass::font(11, QFont::Medium));
    m_hintLabel->setColor(GlassColors::secondaryLabel());
    m_hintLabel->hide();
    column->addWidget(m_hintLabel);

    for (QWidget* text : {static_cast<QWidget*>(m_titleLabel), static_cast<QWidget*>(m_messageLabel),
                          static_cast<QWidget*>(m_hintLabel)})
        text->installEventFilter(this);
    m_messageLabel->viewport()->installEventFilter(this); // the message's clicks land on its viewport
}

void BalloonView::buildInputBar(QWidget* bar) {
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 0, 7, 0);
    row->setSpacing(6);
    m_input = new QLineEdit;
    m_input->setFrame(false);
    m_input->setFont(Glass::font(13));
    m_input->setPlaceholderText(tr2("Ask me anything…", "Küsi minult midagi…"));
    m_input->setAttribute(Qt::WA_MacShowFocusRect, false);
    m_input->setAcceptDrops(false); // drops belong to the balloon, not to the text
    m_input->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; border: none; padding: 0; }"));
    QPalette palette = m_input->palette();
    palette.setColor(QPalette::Text, GlassColors::label());
    palette.setColor(QPalette::PlaceholderText, GlassColors::tertiaryLabel());
    m_input->setPalette(palette);
    m_input->installEventFilter(this);
    connect(m_input, &QLineEdit::returnPressed, this, &BalloonView::submitAction);
    connect(m_input, &QLineEdit::textChanged, this, &BalloonView::updateSendButton);

    m_sendButton = new SymbolButton(QStringLiteral("arrow.up.circle.fill"), 22, 26);
    m_sendButton->setTint(GlassColors::accent());
    m_sendButton->setHoverBackground(false);
    m_sendButton->setAccessibleName(tr2("Send", "Saada"));
    m_sendButton->setEnabled(false);
    connect(m_sendButton, &QAbstractButton::clicked, this, &BalloonView::submitAction);
    row->addWidget(m_input, 1);
    row->addWidget(m_sendButton, 0, Qt::AlignVCenter);
}

// ---- operations ----

void BalloonView::present(const QString& text, BalloonStatus status, const std::optional<QString>& hint, bool clickable,
                          bool muted) {
    endDecision();
    showLinks({});
    m_choices.clear();
    onChoice = [](const ChatChoice&) {};
    clearLayout(m_choiceLayout);
    m_choiceList->hide();
    m_pullDownButton = nullptr;
    if (m_pullDownMenu)
        m_pullDownMenu->deleteLater();

    // A text that grows from the shown one (a streaming answer) keeps where the reader scrolled to.
    m_freshMessage = m_muted || !continues(m_messageLabel->text(), text);
    m_muted = muted;
    m_messageLabel->setText(text);
    setTextColor(m_messageLabel, muted ? GlassColors::secondaryLabel() : GlassColors::label());
    m_messageLabel->setSelectable(!clickable);
    m_hintLabel->setText(hint.value_or(QString()));
    m_hintLabel->setVisible(hint.has_value());
    m_clickable = clickable;
    setStatus(status);
    updateCursors();
    updateMessageHeight();
    contentDidChange();
}

void BalloonView::showThinking() {
    present(tr2("Thinking…", "Mõtlen…"), BalloonStatus::working, std::nullopt, false, true);
}

void BalloonView::setTitle(const QString& title) { m_titleLabel->setText(title); }

void BalloonView::setInputHidden(bool hidden) {
    if (m_inputSurface->isHidden() == hidden)
        return;
    m_inputSurface->setHidden(hidden);
    contentDidChange();
}

bool BalloonView::isInputHidden() const { return m_inputSurface->isHidden(); }

void BalloonView::setPlaceholder(const QString& placeholder) { m_input->setPlaceholderText(placeholder); }

void BalloonView::focusInput() {
    // Kept by Qt for the moment the window shows, when it is not on screen yet.
    m_input->setFocus(Qt::OtherFocusReason);
}

void BalloonView::showDecision(const QString& action, const std::optional<QString>& detail,
                               const std::optional<QString>& warning, Decision decision) {
    present(action, BalloonStatus::notice, warning, false, false);
    m_detailText = detail.value_or(QString());
    m_detailLabel->setText(elideToLines(m_detailText, m_detailLabel->font(), textWidth, 8));
    m_detailLabel->setHidden(m_detailText.isEmpty());
    m_decision = std::move(decision);
    m_decisionRow->show();
    setDecisionEnabled(true);
    m_inputSurface->show();
    m_sendButton->hide();
    m_input->clear();
    m_input->setPlaceholderText(tr2("Add a comment (optional)", "Lisa kommentaar (soovi korral)"));
    updateMessageHeight();
    contentDidChange();
}

void BalloonView::decisionSending() {
    if (!m_decision)
        return;
    setDecisionEnabled(false);
    setStatus(BalloonStatus::working);
}

void BalloonView::decisionFailed(const QString& text) {
    if (!m_decision)
        return;
    setDecisionEnabled(true);
    setStatus(BalloonStatus::failure);
    m_hintLabel->setText(text);
    m_hintLabel->show();
    contentDidChange();
}

void BalloonView::endDecision() {
    if (!m_decision)
        return;
    m_decision.reset();
    m_decisionRow->hide();
    m_detailLabel->hide();
    m_sendButton->show();
    m_input->setEnabled(true);
    m_input->clear();
}

void BalloonView::setDecisionEnabled(bool enabled) {
    for (PillButton* button : {m_approveButton, m_reviewButton, m_declineButton})
        button->setEnabled(enabled);
    m_input->setEnabled(enabled);
}

void BalloonView::setStatus(BalloonStatus status) {
    m_status = status;
    if (auto shown = symbol(status)) {
        m_statusIcon->setSymbol(shown->name, shown->color);
        m_statusIcon->show();
    } else {
        m_statusIcon->setSymbol({}, {});
        m_statusIcon->hide();
    }
    if (status == BalloonStatus::working) {
        m_spinner->show();
        m_spinner->start();
    } else {
        m_spinner->stop();
        m_spinner->hide();
    }
}

void BalloonView::showLinks(const QList<WebLink>& links) {
    clearLayout(m_linkLayout);
    if (links.isEmpty()) {
        m_linkList->hide();
        updateMessageHeight();
        contentDidChange();
        return;
    }
    for (const WebLink& link : links) {
        auto* row = new LinkRow(link, [this](const QUrl& url) { return openLink && openLink(url); });
        row->setMaximumWidth(cardRowWidth);
        addRow(m_linkLayout, row, Qt::AlignLeft);
    }
    m_linkList->show();
    // Under a height limit the message gets what the rows below it leave.
    updateMessageHeight();
    contentDidChange();
}

void BalloonView::showChoices(const QList<ChatChoice>& choices, std::function<void(const ChatChoice&)> onPick) {
    m_choices = choices;
    onChoice = std::move(onPick);
    clearLayout(m_choiceLayout);
    m_pullDownButton = nullptr;
    if (m_pullDownMenu)
        m_pullDownMenu->deleteLater();
    m_choiceList->setHidden(choices.isEmpty());
    if (choices.isEmpty()) {
        updateMessageHeight();
        contentDidChange();
        return;
    }

    QList<PillButton*> buttons;
    const bool pullDown = ChoiceChips::usesPullDown(choices);
    if (pullDown) {
        QList<int> referenced;
        for (int i = 0; i < choices.size(); ++i)
            if (choices[i].ref)
                referenced.append(i);
        auto* button = new PillButton(PillButton::Role::chip);
        const QString count = QString::number(referenced.size());
        button->setTitle(tr2(QStringLiteral("Choose (") + count + u')', QStringLiteral("Vali (") + count + u')'));
        button->setTrailingChevron(true);
        auto* menu = new QMenu(this);
        menu->setFont(Glass::font(13));
        styleMenu(menu);
        for (int i : referenced) {
            QAction* item = menu->addAction(Glass::escapeMnemonic(choices[i].label));
            item->setData(ChoiceChips::firstIndexOf(choices, choices[i]));
            connect(item, &QAction::triggered, this, [this, item] { menuPicked(item->data()); });
        }
        button->setMenu(menu);
        m_pullDownMenu = menu;
        m_pullDownButton = button;
        buttons.append(button);
    }
    for (int i = 0; i < choices.size(); ++i) {
        if (pullDown && choices[i].ref)
            continue;
        auto* chip = new PillButton(PillButton::Role::chip);
        chip->setTitle(choices[i].label);
        chip->setProperty("choiceIndex", i);
        connect(chip, &QAbstractButton::clicked, this, [this, i] { chipPicked(i); });
        buttons.append(chip);
    }

    QList<int> widths;
    for (PillButton* button : buttons)
        widths.append(button->sizeHint().width());
    for (const QList<int>& positions : ChoiceChips::flow(widths)) {
        auto* row = new QWidget;
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(ChoiceChips::gap);
        for (int position : positions) {
            PillButton* button = buttons[position];
            button->setMaximumWidth(ChoiceChips::areaWidth);
            layout->addWidget(button);
        }
        layout->addStretch(1);
        addRow(m_choiceLayout, row);
    }
    updateMessageHeight();
    contentDidChange();
}

void BalloonView::pick(int index) {
    if (index < 0 || index >= m_choices.size() || !onChoice)
        return;
    const ChatChoice choice = m_choices[index];
    auto callback = onChoice;
    showChoices({}, [](const ChatChoice&) {});
    callback(choice);
}

void BalloonView::chipPicked(int index) { pick(index); }

void BalloonView::menuPicked(const QVariant& representedObject) {
    if (representedObject.typeId() != QMetaType::Int)
        return;
    pick(representedObject.toInt());
}

// ---- user actions ----

void BalloonView::submitAction() {
    if (m_decision)
        return;
    const QString text = trimmed(m_input->text());
    if (text.isEmpty())
        return;
    m_input->clear();
    m_sendButton->setEnabled(false);
    emit submitted(text);
}

void BalloonView::closeAction() { emit closeRequested(); }

void BalloonView::textClicked() {
    if (m_clickable)
        emit messageClicked();
}

std::optional<QString> BalloonView::comment() const {
    const QString text = trimmed(m_input->text());
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void BalloonView::approveAction() {
    if (m_decision && m_decision->approve)
        m_decision->approve(comment());
}

void BalloonView::reviewAction() {
    if (m_decision && m_decision->review)
        m_decision->review();
}

void BalloonView::declineAction() {
    if (m_decision && m_decision->decline)
        m_decision->decline(comment());
}

void BalloonView::updateSendButton() { m_sendButton->setEnabled(!trimmed(m_input->text()).isEmpty()); }

void BalloonView::updateCursors() {
    for (QWidget* text : {static_cast<QWidget*>(m_titleLabel), static_cast<QWidget*>(m_messageLabel),
                          static_cast<QWidget*>(m_hintLabel)}) {
        if (m_clickable)
            text->setCursor(Qt::PointingHandCursor);
        else
            text->unsetCursor();
    }
    m_messageLabel->viewport()->setCursor(m_clickable ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

// ---- size ----

void BalloonView::setHeightLimit(int height) {
    if (m_heightLimit == height)
        return;
    m_heightLimit = height;
    updateMessageHeight();
}

int BalloonView::fittingHeight() const {
    // Layouts cache their items' sizes and, while the balloon is not on screen, learn of changed
    // content only later; drop every cache so that a freshly filled balloon measures right.
    for (QWidget* child : findChildren<QWidget*>())
        child->updateGeometry();
    for (QLayout* nested : findChildren<QLayout*>())
        nested->invalidate();
    QLayout* stack = layout();
    stack->invalidate();
    stack->activate();
    if (stack->hasHeightForWidth())
        return stack->totalHeightForWidth(balloonWidth);
    return stack->totalSizeHint().height();
}

void BalloonView::updateMessageHeight(bool laidOutMore) {
    QScrollBar* bar = m_messageScroll->verticalScrollBar();
    const int scrolled = m_freshMessage ? 0 : bar->value();
    // The reader at the end follows the text as it grows; one scrolled up stays. More of the same text laid out
    // keeps what the last change decided.
    if (m_freshMessage)
        m_followEnd = false;
    else if (!laidOutMore)
        m_followEnd = scrolled >= m_scrollEnd;
    m_freshMessage = false;

    const int lineHeight = m_messageLabel->fontMetrics().height();
    auto heightAt = [this, lineHeight](int width) {
        m_messageLabel->setWrapWidth(width);
        return qMax(m_messageLabel->textHeight(), lineHeight);
    };
    int limit = defaultMessageLimit;
    if (m_heightLimit > 0) {
        // What the rest of the balloon needs stays; the message gets what is left.
        const int others = fittingHeight() - m_messageScroll->maximumHeight();
        limit = qMax(minimumMessageLimit, m_heightLimit - others);
    }
    // Scrolling keeps the text clear of the scroll bar. Each change of width lays the whole text out again, so a
    // text far past the limit stays at the scrolling width without trying the full one.
    const int scrollingWidth = textWidth - 8;
    int width = scrollingWidth;
    int textHeight = 0;
    if (m_messageLabel->wrapWidth() == scrollingWidth && (textHeight = heightAt(scrollingWidth)) > 2 * limit) {
        width = scrollingWidth;
    } else {
        width = textWidth;
        textHeight = heightAt(width);
        if (textHeight > limit) {
            width = scrollingWidth;
            textHeight = heightAt(width);
        }
    }
    const int shown = qMin(textHeight, limit);
    m_messageLabel->setFixedSize(width, textHeight);
    m_messageScroll->setFixedHeight(shown);
    // The scroll area learns the new size only from the event loop; the range is set now, so the place holds.
    m_scrollEnd = textHeight - shown;
    bar->setRange(0, m_scrollEnd);
    bar->setValue(m_followEnd ? m_scrollEnd : qMin(scrolled, m_scrollEnd));
}

void BalloonView::contentDidChange() {
    updateGeometry();
    emit contentChanged();
}

// ---- State ----

BalloonView::State BalloonView::state() const {
    State s;
    s.status = m_status;
    s.iconSymbol = m_statusIcon->isHidden() ? QString() : m_statusIcon->symbol();
    s.spinnerVisible = !m_spinner->isHidden();
    s.spinning = m_spinner->isSpinning();
    s.title = m_titleLabel->text();
    s.message = m_messageLabel->text();
    s.messageMuted = m_muted;
    s.messageSelectable = m_messageLabel->isSelectable();
    s.clickable = m_clickable;
    if (!m_hintLabel->isHidden())
        s.hint = m_hintLabel->text();
    if (!m_detailLabel->isHidden())
        s.detail = m_detailLabel->text();
    if (!m_linkList->isHidden()) {
        for (int i = 0; i < m_linkLayout->count(); ++i)
            if (auto* row = qobject_cast<LinkRow*>(m_linkLayout->itemAt(i)->widget())) {
                s.links.append(row->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
                s.linkUrls.append(row->url());
            }
    }
    if (!m_choiceList->isHidden()) {
        for (int r = 0; r < m_choiceLayout->count(); ++r) {
            QWidget* row = m_choiceLayout->itemAt(r)->widget();
            if (!row)
                continue;
            QStringList titles;
            QLayout* rowLayout = row->layout();
            for (int i = 0; i < rowLayout->count(); ++i)
                if (auto* button = qobject_cast<PillButton*>(rowLayout->itemAt(i)->widget()))
                    titles.append(button->title());
            s.chipRows.append(titles);
        }
    }
    if (m_pullDownButton && !m_choiceList->isHidden()) {
        s.pullDownTitle = m_pullDownButton->title();
        for (QAction* item : m_pullDownMenu->actions())
            s.pullDownItems.append(item->text().replace(QStringLiteral("&&"), QStringLiteral("&")));
    }
    s.decisionShown = m_decision.has_value() && !m_decisionRow->isHidden();
    s.decisionEnabled = m_approveButton->isEnabled();
    s.inputHidden = isInputHidden();
    s.inputEnabled = m_input->isEnabled();
    s.input = m_input->text();
    s.placeholder = m_input->placeholderText();
    s.sendVisible = !m_sendButton->isHidden();
    s.sendEnabled = m_sendButton->isEnabled();
    return s;
}

// ---- events ----

bool BalloonView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            closeAction();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease &&
        (watched == m_titleLabel || watched == m_messageLabel || watched == m_messageLabel->viewport() ||
         watched == m_hintLabel)) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && widget->rect().contains(mouse->position().toPoint()))
            textClicked();
    }
    return QWidget::eventFilter(watched, event);
}

void BalloonView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        closeAction();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void BalloonView::dragEnterEvent(QDragEnterEvent* event) {
    const bool take = isDroppable && isDroppable(event->mimeData());
    if (take)
        emit filesOver(true);
    Capture::answer(event, take);
}

void BalloonView::dragMoveEvent(QDragMoveEvent* event) {
    Capture::answer(event, isDroppable && isDroppable(event->mimeData()));
}

void BalloonView::dragLeaveEvent(QDragLeaveEvent*) { emit filesOver(false); }

void BalloonView::dropEvent(QDropEvent* event) { Capture::answer(event, onDrop && onDrop(event->mimeData())); }
