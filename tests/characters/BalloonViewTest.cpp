#include <gtest/gtest.h>

#include "characters/BalloonLinks.h"
#include "characters/BalloonText.h"
#include "characters/BalloonView.h"
#include "characters/ChoiceChips.h"
#include "characters/GlassSurface.h"
#include "platform/LinkOpener.h"
#include "support/Settle.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

namespace {

void press(QWidget* target, int key) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(target, &down);
}

void clickOn(QWidget* target) {
    const QPointF inside(2, 2);
    QMouseEvent pressed(QEvent::MouseButtonPress, inside, target->mapToGlobal(inside), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
    QMouseEvent released(QEvent::MouseButtonRelease, inside, target->mapToGlobal(inside), Qt::LeftButton, Qt::NoButton,
                         Qt::NoModifier);
    QApplication::sendEvent(target, &pressed);
    QApplication::sendEvent(target, &released);
}

class UseLanguage {
public:
    explicit UseLanguage(const char* code) { Settings::setValue(SettingsKey::language, QString::fromLatin1(code)); }
    ~UseLanguage() { Settings::remove(SettingsKey::language); }
};

struct BalloonFixture : ::testing::Test {
    UseLanguage english{"en"};
    BalloonView balloon;
    QStringList submitted;
    int closed = 0;
    int clicked = 0;

    void SetUp() override {
        QObject::connect(&balloon, &BalloonView::submitted, [this](const QString& text) { submitted.append(text); });
        QObject::connect(&balloon, &BalloonView::closeRequested, [this] { ++closed; });
        QObject::connect(&balloon, &BalloonView::messageClicked, [this] { ++clicked; });
    }
    QLineEdit* input() { return balloon.inputField(); }
    void type(const QString& text) {
        input()->setText(text);
        emit input()->textEdited(text);
    }
    template <typename T> T* find(const QString& text) {
        for (T* widget : balloon.findChildren<T*>())
            if (widget->text() == text && !widget->isHidden())
                return widget;
        return nullptr;
    }
    BalloonText* messageLabel() { return find<BalloonText>(balloon.state().message); }
};

} // namespace

TEST_F(BalloonFixture, NewBalloonIsPlainEmptyAndReadyForAQuestion) {
    const auto s = balloon.state();
    EXPECT_EQ(s.status, BalloonStatus::plain);
    EXPECT_TRUE(s.iconSymbol.isEmpty());
    EXPECT_FALSE(s.spinnerVisible);
    EXPECT_TRUE(s.title.isEmpty());
    EXPECT_TRUE(s.message.isEmpty());
    EXPECT_FALSE(s.hint || s.detail || s.decisionShown);
    EXPECT_TRUE(s.links.isEmpty());
    EXPECT_TRUE(s.chipRows.isEmpty());
    EXPECT_FALSE(s.inputHidden);
    EXPECT_EQ(s.placeholder, QString::fromUtf8("Ask me anything…"));
    EXPECT_TRUE(s.sendVisible);
    EXPECT_FALSE(s.sendEnabled);
    EXPECT_FALSE(s.clickable);
    EXPECT_EQ(balloon.width(), BalloonView::balloonWidth);
}

TEST(Balloon, FixedTextsFollowTheLanguageWhenMade) {
    UseLanguage estonian("et");
    BalloonView balloon;
    EXPECT_EQ(balloon.state().placeholder, QString::fromUtf8("Küsi minult midagi…"));
    balloon.showThinking();
    EXPECT_EQ(balloon.state().message, QString::fromUtf8("Mõtlen…"));
    balloon.showDecision("x", std::nullopt, std::nullopt, {});
    EXPECT_EQ(balloon.state().placeholder, QString::fromUtf8("Lisa kommentaar (soovi korral)"));
    QStringList titles;
    for (auto* button : balloon.findChildren<PillButton*>())
        titles.append(button->title());
    EXPECT_TRUE(titles.contains("Kinnita") && titles.contains(QString::fromUtf8("Vaata üle")) &&
                titles.contains("Keeldu"));
}

TEST_F(BalloonFixture, ReturnSendsTheTrimmedQuestionOnce) {
    type("   ");
    EXPECT_FALSE(balloon.state().sendEnabled);
    press(input(), Qt::Key_Return);
    EXPECT_TRUE(submitted.isEmpty());

    type("  When is the launch?\n ");
    EXPECT_TRUE(balloon.state().sendEnabled);
    press(input(), Qt::Key_Return);
    EXPECT_EQ(submitted, QStringList{"When is the launch?"});
    EXPECT_TRUE(balloon.state().input.isEmpty());
    EXPECT_FALSE(balloon.state().sendEnabled);
    press(input(), Qt::Key_Return);
    EXPECT_EQ(submitted.size(), 1);
}

TEST_F(BalloonFixture, EscapeAndTheCloseButtonClose) {
    press(input(), Qt::Key_Escape);
    EXPECT_EQ(closed, 1);
    press(&balloon, Qt::Key_Escape);
    EXPECT_EQ(closed, 2);
    auto buttons = balloon.findChildren<SymbolButton*>();
    auto close = std::find_if(buttons.begin(), buttons.end(), [](auto* b) { return b->symbol() == "xmark"; });
    ASSERT_NE(close, buttons.end());
    (*close)->click();
    EXPECT_EQ(closed, 3);
    EXPECT_TRUE(submitted.isEmpty());
}

TEST_F(BalloonFixture, OnlyAClickableMessageReportsClicks) {
    balloon.setTitle("Dorak");
    balloon.present("Read me", BalloonStatus::plain, QString("a hint"), false);
    clickOn(messageLabel());
    EXPECT_EQ(clicked, 0);
    EXPECT_TRUE(balloon.state().messageSelectable);
    EXPECT_NE(messageLabel()->cursor().shape(), Qt::PointingHandCursor);

    balloon.present("Open me", BalloonStatus::notice, QString("Click to open ›"), true);
    EXPECT_FALSE(balloon.state().messageSelectable);
    EXPECT_EQ(messageLabel()->cursor().shape(), Qt::PointingHandCursor);
    clickOn(messageLabel());
    EXPECT_EQ(clicked, 1);
    for (auto* label : balloon.findChildren<ElidedLabel*>())
        if (!label->isHidden()) {
            EXPECT_EQ(label->cursor().shape(), Qt::PointingHandCursor);
            clickOn(label); // the title and the hint
        }
    EXPECT_EQ(clicked, 3);
}

TEST_F(BalloonFixture, PresentShowsTheStatusAndHint) {
    struct Case {
        BalloonStatus status;
        const char* symbol;
        bool spinner;
    };
    for (const Case& c : {Case{BalloonStatus::plain, "", false}, Case{BalloonStatus::working, "", true},
                          Case{BalloonStatus::success, "checkmark.circle.fill", false},
                          Case{BalloonStatus::notice, "bell.badge.fill", false},
                          Case{BalloonStatus::warning, "exclamationmark.triangle.fill", false},
                          Case{BalloonStatus::failure, "xmark.octagon.fill", false}}) {
        balloon.present("text", c.status);
        const auto s = balloon.state();
        EXPECT_EQ(s.iconSymbol, QString(c.symbol));
        EXPECT_EQ(s.spinnerVisible, c.spinner);
        EXPECT_EQ(s.spinning, c.spinner);
        EXPECT_FALSE(s.hint);
    }
    balloon.present("muted", BalloonStatus::plain, QString("hint"), false, true);
    EXPECT_TRUE(balloon.state().messageMuted);
    EXPECT_EQ(balloon.state().hint, QString("hint"));

    balloon.showThinking();
    const auto thinking = balloon.state();
    EXPECT_EQ(thinking.message, QString::fromUtf8("Thinking…"));
    EXPECT_EQ(thinking.status, BalloonStatus::working);
    EXPECT_TRUE(thinking.messageMuted && thinking.spinning);
    EXPECT_FALSE(thinking.hint || thinking.clickable);
}

TEST_F(BalloonFixture, OutsideTextIsShownAsPlainText) {
    balloon.setTitle("Tom & <b>Jerry</b>");
    balloon.present("<img src=x> & <a href='file:///etc'>link</a>", BalloonStatus::plain);
    ASSERT_TRUE(messageLabel());
    EXPECT_EQ(messageLabel()->toPlainText(), "<img src=x> & <a href='file:///etc'>link</a>") << "shown as written";
    EXPECT_EQ(balloon.state().title, "Tom & <b>Jerry</b>");
    balloon.showDecision("a", QString("<b>detail</b>"), std::nullopt, {});
    for (auto* label : balloon.findChildren<QLabel*>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// ---- a long message scrolls; a growing one keeps the reader's place ----

struct ScrollingMessage : BalloonFixture {
    QScrollBar* bar() { return balloon.findChild<QScrollArea*>()->verticalScrollBar(); }
    static QString lines(int from, int to) {
        QString text;
        for (int i = from; i < to; ++i)
            text += QString("Line %1 of an answer that goes on.\n").arg(i);
        return text;
    }
};

TEST_F(ScrollingMessage, AGrowingAnswerKeepsTheReadersPlaceAndFollowsTheEndOnlyFromThere) {
    const QString start = lines(0, 80);
    balloon.present(start, BalloonStatus::working);
    ASSERT_GT(bar()->maximum(), 0);
    EXPECT_EQ(bar()->value(), 0) << "a new message shows from its top";

    // The wheel over the text is left to the message area, which scrolls (a wheel the text took would be lost).
    QWidget* text = balloon.findChild<QScrollArea*>()->widget();
    QWidget* under = text->childAt(5, 5) ? text->childAt(5, 5) : text;
    const auto wheelOn = [](QWidget* target) {
        QWheelEvent wheel(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &wheel);
        return wheel.isAccepted();
    };
    EXPECT_FALSE(wheelOn(under));
    EXPECT_EQ(bar()->value(), 0);
    EXPECT_TRUE(wheelOn(balloon.findChild<QScrollArea*>()->viewport()));
    EXPECT_GT(bar()->value(), 0);
    bar()->setValue(0);

    // Scrolled up into the text: more text leaves the place where it was.
    bar()->setValue(bar()->maximum() / 2);
    const int place = bar()->value();
    balloon.present(start + lines(80, 120), BalloonStatus::working);
    EXPECT_EQ(bar()->value(), place);
    balloon.present(start + lines(80, 120), BalloonStatus::success); // the final answer
    EXPECT_EQ(bar()->value(), place);

    // At the end: the end is followed as the text grows.
    bar()->setValue(bar()->maximum());
    const int end = bar()->maximum();
    balloon.present(start + lines(80, 160), BalloonStatus::working);
    EXPECT_GT(bar()->maximum(), end);
    EXPECT_EQ(bar()->value(), bar()->maximum());

    // Another message starts again at its top.
    balloon.present(lines(500, 600), BalloonStatus::plain);
    EXPECT_EQ(bar()->value(), 0);
}

// A word wider than the balloon (a long file name, a pasted blob) breaks at the edge, so all of it can be
// scrolled to instead of being cut off.
TEST_F(ScrollingMessage, AWordLongerThanTheBalloonBreaksAndScrolls) {
    for (const int length : {200, 20'000}) {
        const QString word = QString("report_final_version_").repeated(length / 21 + 1).left(length);
        balloon.present(word, BalloonStatus::plain);
        QWidget* text = balloon.findChild<QScrollArea*>()->widget();
        const QFontMetrics metrics(text->font());
        const int lines = metrics.horizontalAdvance(word) / BalloonView::textWidth;
        // A long text is laid out over a few turns of the event loop.
        EXPECT_TRUE(settle::until([&] { return text->height() >= lines * metrics.lineSpacing(); })) << length;
        EXPECT_LE(text->width(), BalloonView::textWidth) << length;
        EXPECT_EQ(bar()->maximum() > 0, lines * metrics.lineSpacing() > 420) << length;
    }
}

TEST_F(BalloonFixture, InputBarHidesAndShowsWhole) {
    balloon.setInputHidden(true);
    EXPECT_TRUE(balloon.isInputHidden());
    EXPECT_TRUE(balloon.inputSurface()->isHidden());
    balloon.setInputHidden(false);
    EXPECT_FALSE(balloon.isInputHidden());
    balloon.setPlaceholder("Reply");
    EXPECT_EQ(balloon.state().placeholder, "Reply");
    balloon.focusInput(); // not on screen yet: nothing breaks
}

TEST_F(BalloonFixture, ALongDetailIsCutAfterEightLines) {
    QString detail;
    for (int i = 0; i < 20; ++i)
        detail += QString("Line %1 of the request's payload\n").arg(i);
    balloon.showDecision("Approve?", detail, std::nullopt, {});
    const QString shown = *balloon.state().detail;
    EXPECT_TRUE(shown.endsWith(QString::fromUtf8("…"))) << shown.toStdString();
    EXPECT_LE(shown.count(u'\n'), 8);
    EXPECT_TRUE(shown.startsWith("Line 0 of"));
    balloon.showDecision("Approve?", QString("short"), std::nullopt, {});
    EXPECT_EQ(balloon.state().detail, QString("short"));
}

struct DecisionFixture : BalloonFixture {
    QList<std::optional<QString>> approved, declined;
    int reviewed = 0;
    void showIt(std::optional<QString> detail = QString("payload"),
                std::optional<QString> warning = QString("careful")) {
        balloon.showDecision("Send the offer?", detail, warning,
                             {[this](std::optional<QString> c) { approved.append(c); }, [this] { ++reviewed; },
                              [this](std::optional<QString> c) { declined.append(c); }});
    }
    PillButton* button(const char* title) { return find<PillButton>(Glass::escapeMnemonic(title)); }
};

TEST_F(DecisionFixture, ShowsTheFormAndPassesTheTrimmedComment) {
    balloon.setInputHidden(true);
    showIt();
    auto s = balloon.state();
    EXPECT_TRUE(s.decisionShown && s.decisionEnabled);
    EXPECT_EQ(s.status, BalloonStatus::notice);
    EXPECT_EQ(s.detail, QString("payload"));
    EXPECT_EQ(s.hint, QString("careful"));
    EXPECT_FALSE(s.inputHidden);
    EXPECT_FALSE(s.sendVisible);
    EXPECT_EQ(s.placeholder, "Add a comment (optional)");

    type("   ");
    button("Approve")->click();
    type("  keep VIPs  ");
    press(input(), Qt::Key_Return); // Return does nothing while a decision is shown
    EXPECT_TRUE(submitted.isEmpty());
    EXPECT_EQ(balloon.state().input, "  keep VIPs  ");
    button("Decline")->click();
    button("Review")->click();
    EXPECT_EQ(approved, (QList<std::optional<QString>>{std::nullopt}));
    EXPECT_EQ(declined, (QList<std::optional<QString>>{QString("keep VIPs")}));
    EXPECT_EQ(reviewed, 1);
}

TEST_F(DecisionFixture, SendingAndFailingOnlyWhileShown) {
    showIt(std::nullopt, std::nullopt);
    EXPECT_FALSE(balloon.state().detail);
    balloon.decisionSending();
    auto s = balloon.state();
    EXPECT_FALSE(s.decisionEnabled || s.inputEnabled);
    EXPECT_EQ(s.status, BalloonStatus::working);
    balloon.decisionFailed("Corvale: HTTP 500");
    s = balloon.state();
    EXPECT_TRUE(s.decisionEnabled && s.inputEnabled);
    EXPECT_EQ(s.status, BalloonStatus::failure);
    EXPECT_EQ(s.hint, QString("Corvale: HTTP 500"));

    type("note");
    balloon.present("Done", BalloonStatus::success);
    s = balloon.state();
    EXPECT_FALSE(s.decisionShown || s.detail);
    EXPECT_TRUE(s.sendVisible && s.inputEnabled);
    EXPECT_TRUE(s.input.isEmpty());
    EXPECT_EQ(s.placeholder, "Add a comment (optional)"); // the placeholder stays

    balloon.decisionSending();
    balloon.decisionFailed("late");
    EXPECT_EQ(balloon.state().status, BalloonStatus::success);
    EXPECT_FALSE(balloon.state().hint);
    balloon.approveAction();
    EXPECT_TRUE(approved.isEmpty());
}

TEST_F(BalloonFixture, DragsNeedTheClassifierAndTheDropHandler) {
    QList<bool> over;
    QObject::connect(&balloon, &BalloonView::filesOver, [&](bool on) { over.append(on); });
    QMimeData unknown;
    unknown.setData("application/x-nothing-we-read", "x");
    QDragEnterEvent refused(QPoint(5, 5), Qt::CopyAction, &unknown, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&balloon, &refused);
    EXPECT_FALSE(refused.isAccepted());
    EXPECT_TRUE(over.isEmpty());

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QCoreApplication::applicationFilePath())});
    QDragEnterEvent entered(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&balloon, &entered);
    EXPECT_TRUE(entered.isAccepted());
    EXPECT_EQ(over, QList<bool>{true});

    QDropEvent noHandler(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&balloon, &noHandler);
    EXPECT_FALSE(noHandler.isAccepted());
    int drops = 0;
    balloon.onDrop = [&](const QMimeData*) { return ++drops > 0; };
    QDragEnterEvent again(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&balloon, &again); // a drop goes to the widget that took the drag
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&balloon, &dropped);
    EXPECT_TRUE(dropped.isAccepted());
    EXPECT_EQ(drops, 1);
}

// ---- links ----

struct HostCase {
    const char* name;
    const char* title;
    const char* url;
    const char* shown;
};

class LinkHostRule : public ::testing::TestWithParam<HostCase> {};

TEST_P(LinkHostRule, ShowsTitleAndHost) {
    const HostCase& c = GetParam();
    EXPECT_EQ(LinkRow::displayTitle({QString::fromUtf8(c.title), QUrl(c.url)}), QString::fromUtf8(c.shown));
}

INSTANTIATE_TEST_SUITE_P(
    Balloon, LinkHostRule,
    ::testing::Values(
        HostCase{"TitleIsTheHost", "www.example.com", "https://www.example.com/a", "example.com"},
        HostCase{"TitleIsTheBareHost", "example.com", "https://example.com", "example.com"},
        HostCase{"OtherTitleWwwHost", "Plan", "https://www.example.com/p", "Plan · example.com"},
        HostCase{"WorkspacePath", "Budget", "https://app.corvale.example/projects/7", "Budget · app.corvale.example"},
        HostCase{"NoHost", "Notes", "mailto:a@b.example", "Notes"},
        HostCase{"TitleWithoutWwwForWwwHost", "example.com", "https://www.example.com", "example.com · example.com"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BalloonFixture, LinkRowsOpenOnlyWebAddresses) {
    QList<QUrl> opened;
    balloon.openLink = [&](const QUrl& url) {
        opened.append(url);
        return true;
    };
    balloon.showLinks({{"Plan", QUrl("https://www.example.com/plan")},
                       {"Bad", QUrl("javascript:alert(1)")},
                       {"Local", QUrl("file:///etc/passwd")},
                       {"Old", QUrl("HTTP://example.org")}});
    const auto s = balloon.state();
    EXPECT_EQ(s.links.size(), 4);
    EXPECT_EQ(s.links[0], QString::fromUtf8("Plan · example.com"));
    for (auto* row : balloon.findChildren<LinkRow*>()) {
        EXPECT_LE(row->maximumWidth(), BalloonView::cardRowWidth);
        EXPECT_FALSE(row->toolTip().contains(u'<'));
        row->click();
    }
    EXPECT_EQ(opened, (QList<QUrl>{QUrl("https://www.example.com/plan"), QUrl("HTTP://example.org")}));

    // By default the rows go through the shared link opener.
    BalloonView plain;
    RecordedLinks recorded;
    plain.showLinks({{"Plan", QUrl("https://example.com/p")}, {"Bad", QUrl("javascript:alert(1)")}});
    for (auto* row : plain.findChildren<LinkRow*>())
        row->click();
    EXPECT_EQ(recorded.links, QList<QUrl>{QUrl("https://example.com/p")});

    balloon.showLinks({});
    EXPECT_TRUE(balloon.state().links.isEmpty());
    balloon.showLinks({{"x", QUrl("https://x.example")}});
    balloon.present("next", BalloonStatus::plain);
    EXPECT_TRUE(balloon.state().links.isEmpty()); // presenting clears the links
}

// ---- choices ----

TEST(ChoiceFlow, RowsFollowTheAreaWidth) {
    using Rows = QList<QList<int>>;
    EXPECT_EQ(ChoiceChips::flow({100, 150, 10}), (Rows{{0, 1}, {2}})); // 100 + 6 + 150 = 256 fits
    EXPECT_EQ(ChoiceChips::flow({100, 156}), (Rows{{0, 1}}));          // exactly 262
    EXPECT_EQ(ChoiceChips::flow({100, 157}), (Rows{{0}, {1}}));
    EXPECT_EQ(ChoiceChips::flow({100, 156, 0}), (Rows{{0, 1}, {2}}));
    EXPECT_EQ(ChoiceChips::flow({400, 50}), (Rows{{0}, {1}})); // a wide chip fills a row alone
    EXPECT_EQ(ChoiceChips::flow({50, 400, 50}), (Rows{{0}, {1}, {2}}));
    EXPECT_EQ(ChoiceChips::flow({}), Rows{});
}

TEST_F(BalloonFixture, FewReferencedChoicesAreChips) {
    QList<ChatChoice> choices{{"A", "1"}, {"B", "2"}, {"C", "3"}, {"D", "4"}, {"E", std::nullopt}, {"F", std::nullopt}};
    balloon.showChoices(choices, [](const ChatChoice&) {});
    const auto s = balloon.state();
    EXPECT_FALSE(s.pullDownTitle);
    QStringList all;
    for (const QStringList& row : s.chipRows)
        all += row;
    EXPECT_EQ(all, (QStringList{"A", "B", "C", "D", "E", "F"}));
}

TEST_F(BalloonFixture, ManyReferencedChoicesGoIntoOnePullDown) {
    QList<ChatChoice> choices{{"Web", "p1"}, {"Plain", std::nullopt}, {"App", "p2"},         {"Web", "p1"},
                              {"Ops", "p3"}, {"Lab", "p4"},           {"Skip", std::nullopt}};
    QList<ChatChoice> picked;
    balloon.showChoices(choices, [&](const ChatChoice& c) { picked.append(c); });
    auto s = balloon.state();
    EXPECT_EQ(s.pullDownTitle, QString("Choose (5)"));
    EXPECT_EQ(s.pullDownItems, (QStringList{"Web", "App", "Web", "Ops", "Lab"}));
    ASSERT_FALSE(s.chipRows.isEmpty());
    QStringList all;
    for (const QStringList& row : s.chipRows)
        all += row;
    EXPECT_EQ(all, (QStringList{"Choose (5)", "Plain", "Skip"}));

    // Both copies of an equal choice pick the first of them.
    const auto items = balloon.pullDownMenu()->actions();
    EXPECT_EQ(items[0]->data(), items[2]->data());
    items[2]->trigger();
    EXPECT_EQ(picked, (QList<ChatChoice>{{"Web", "p1"}}));
    EXPECT_TRUE(balloon.state().chipRows.isEmpty()); // picked once, the chips are gone
    EXPECT_TRUE(balloon.choices().isEmpty());

    UseLanguage estonian("et");
    balloon.showChoices(choices, [](const ChatChoice&) {});
    EXPECT_EQ(balloon.state().pullDownTitle, QString("Vali (5)"));
}

TEST_F(BalloonFixture, APickClearsTheChipsBeforeTheCallbackRuns) {
    balloon.showChoices({{"Yes", "y"}, {"No", std::nullopt}}, [&](const ChatChoice& c) {
        EXPECT_TRUE(balloon.state().chipRows.isEmpty());
        balloon.showChoices({{"Next " + c.label, std::nullopt}}, [](const ChatChoice&) {});
    });
    find<PillButton>("No")->click();
    EXPECT_EQ(balloon.state().chipRows, (QList<QStringList>{{"Next No"}}));
    balloon.chipPicked(7);                      // a stale index
    balloon.menuPicked(QVariant());             // the title item
    balloon.menuPicked(QVariant(QString("0"))); // not an index
    EXPECT_EQ(balloon.state().chipRows, (QList<QStringList>{{"Next No"}}));
    balloon.present("new", BalloonStatus::plain);
    EXPECT_TRUE(balloon.state().chipRows.isEmpty());
    balloon.chipPicked(0); // after presenting, nothing is left to pick
}

TEST_F(BalloonFixture, ChipsEscapeAmpersandsAndStayInsideTheArea) {
    const QString wide =
        QString("A very long choice label that is much wider than the whole choice area of the balloon");
    balloon.showChoices({{"Tom & Jerry", std::nullopt}, {wide, std::nullopt}, {"After", std::nullopt}},
                        [](const ChatChoice&) {});
    const auto rows = balloon.state().chipRows;
    EXPECT_EQ(rows, (QList<QStringList>{{"Tom & Jerry"}, {wide}, {"After"}}));
    PillButton* tom = find<PillButton>("Tom && Jerry");
    ASSERT_TRUE(tom);
    EXPECT_EQ(tom->title(), "Tom & Jerry");
    EXPECT_TRUE(tom->shortcut().isEmpty());
    for (auto* chip : balloon.findChildren<PillButton*>())
        EXPECT_LE(chip->maximumWidth(), ChoiceChips::areaWidth);

    QList<ChatChoice> many;
    for (int i = 0; i < 5; ++i)
        many.append({QString("R&D %1").arg(i), QString::number(i)});
    balloon.showChoices(many, [](const ChatChoice&) {});
    EXPECT_EQ(balloon.pullDownMenu()->actions().first()->text(), "R&&D 0");
}
