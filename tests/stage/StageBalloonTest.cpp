#include "StageFixture.h"

#include "workspace/Language.h"

using namespace stagefix;
using namespace std::chrono_literals;

namespace {

using StageBalloon = StageTest;

TEST_F(StageBalloon, NotifyBringsTheHiddenCharacterBackAndClosesItselfOnTime) {
    showStage();
    stage->player().delegate()->playerWantsToDisappear(stage->player());
    scheduler.advance(1s);
    ASSERT_TRUE(stage->player().isHidden());

    stage->notify(QStringLiteral("Build finished"), std::nullopt, 6, std::nullopt, std::nullopt, BalloonStatus::notice);
    EXPECT_FALSE(stage->player().isHidden());
    EXPECT_TRUE(window->isVisible());
    ASSERT_TRUE(balloon());
    EXPECT_EQ(state().message, QStringLiteral("Build finished"));
    EXPECT_EQ(state().status, BalloonStatus::notice);
    EXPECT_TRUE(state().inputHidden);
    EXPECT_TRUE(state().clickable);
    EXPECT_EQ(state().title, QStringLiteral("Dorak"));
    EXPECT_TRUE(shows("GetAttention"));

    scheduler.advance(5900ms);
    EXPECT_TRUE(stage->balloonPanel());
    scheduler.advance(100ms);
    EXPECT_FALSE(stage->balloonPanel());
}

TEST_F(StageBalloon, AnAutoDismissSparesABalloonThatWasFocusedOrOpenedForChat) {
    showStage();
    const WorkspaceLink connected;
    stage->notify(QStringLiteral("one"), std::nullopt, 6);
    stage->openChat(false); // the same balloon, now with its input bar
    BalloonPanel* first = stage->balloonPanel();
    scheduler.advance(7s);
    EXPECT_EQ(stage->balloonPanel(), first);

    stage->notify(QStringLiteral("two"), std::nullopt, 30);
    emit stage->balloonPanel()->becameKey(); // the user clicked into the balloon
    scheduler.advance(31s);
    EXPECT_TRUE(stage->balloonPanel());

    // An older dismissal never closes a newer balloon.
    stage->notify(QStringLiteral("three"), std::nullopt, 6);
    stage->closeChat();
    stage->notify(QStringLiteral("four"), std::nullopt, 0);
    BalloonPanel* fourth = stage->balloonPanel();
    scheduler.advance(10s);
    EXPECT_EQ(stage->balloonPanel(), fourth);
}

TEST_F(StageBalloon, AClickRunsTheMessagesActionOnceAfterClosingAndOnlyWithAnAction) {
    showStage();
    stage->notify(QStringLiteral("no action"), std::nullopt, 0, QStringLiteral("Open ›"));
    EXPECT_FALSE(state().hint) << "a hint without an action is not shown";
    balloon()->textClicked();
    EXPECT_TRUE(stage->balloonPanel()) << "a click without an action does nothing";

    int runs = 0;
    bool closedFirst = false;
    stage->notify(QStringLiteral("with action"), std::nullopt, 0, QStringLiteral("Open ›"), QStringLiteral("Custom"),
                  BalloonStatus::notice, [&] {
                      ++runs;
                      closedFirst = !stage->balloonPanel();
                  });
    EXPECT_EQ(state().hint, QStringLiteral("Open ›"));
    EXPECT_EQ(state().title, QStringLiteral("Custom"));
    scheduler.advance(60s);
    ASSERT_TRUE(balloon()) << "seconds 0: the message stays";
    BalloonView* view = balloon();
    view->textClicked();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(closedFirst);
    view->textClicked();
    EXPECT_EQ(runs, 1);

    // A plain message after one with an action clears the action.
    stage->notify(QStringLiteral("again"), std::nullopt, 0, std::nullopt, std::nullopt, BalloonStatus::plain,
                  [&] { ++runs; });
    stage->say(QStringLiteral("Just saying"));
    EXPECT_FALSE(state().inputHidden);
    EXPECT_FALSE(state().clickable);
    EXPECT_TRUE(state().messageSelectable);
    balloon()->textClicked();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(stage->balloonPanel());
}

TEST_F(StageBalloon, ErrorsAndTheNotConnectedMessageFillTheBalloon) {
    showStage();
    BalloonPanel* panel = stage->makeBalloon(false);
    stage->show(ClientError::api(QStringLiteral("The agent is busy.")), panel);
    EXPECT_EQ(state().message, QStringLiteral("The agent is busy."));
    EXPECT_EQ(state().status, BalloonStatus::failure);
    EXPECT_FALSE(state().clickable);
    scheduler.advance(1s);
    EXPECT_TRUE(shows("Stressed"));

    int settingsOpened = 0;
    QObject::connect(&stage->requests(), &StageRequests::settingsRequested, [&] { ++settingsOpened; });
    stage->showNotConnected(panel);
    EXPECT_EQ(state().message,
              QStringLiteral("Connect me to your Corvale workspace first: Personal settings → Connect desktop app."));
    EXPECT_EQ(state().hint, QStringLiteral("Click to open Settings ›"));
    EXPECT_EQ(state().status, BalloonStatus::warning);
    EXPECT_TRUE(state().inputHidden);
    balloon()->textClicked();
    EXPECT_EQ(settingsOpened, 1);
    EXPECT_FALSE(stage->balloonPanel());

    Settings::setValue(SettingsKey::language, QStringLiteral("et"));
    stage->showNotConnected(stage->makeBalloon(false));
    EXPECT_EQ(state().message, QStringLiteral("Ühenda mind kõigepealt oma Corvale tööruumiga: Isiklikud seaded → "
                                              "Ühenda töölaua agendid."));
    EXPECT_EQ(state().hint, QStringLiteral("Ava seaded ›"));
}

TEST_F(StageBalloon, AnAutoCloseBelongsToTheFillThatArmedIt) {
    showStage();
    // Not connected: the chat opens on the not-connected message, whose input bar is hidden too.
    qunsetenv("CORVALE_DESKTOP_KEY");
    stage->notify(QStringLiteral("Build done"), std::nullopt, 6);
    const BalloonLease notice = stage->lease();
    ASSERT_TRUE(notice.isHeld());
    ASSERT_TRUE(stage->isAutoDismissArmed());
    stage->openChat(false);
    EXPECT_FALSE(notice.isHeld()) << "the chat is a fill of its own";
    ASSERT_TRUE(state().inputHidden);
    EXPECT_FALSE(stage->isAutoDismissArmed()) << "replacing the message cancelled its close";
    scheduler.advance(7s);
    ASSERT_TRUE(stage->balloonPanel()) << "the message's close never shuts the chat that replaced it";

    stage->closeChat();
    EXPECT_FALSE(stage->lease().isHeld());
    EXPECT_FALSE(stage->lease().panel());
}

TEST_F(StageBalloon, WhatWaitsForTheBalloonComesInOrderOnceItIsFree) {
    showStage();
    QStringList shown;
    stage->whenBalloonFree([&] { shown << QStringLiteral("at once"); });
    EXPECT_EQ(shown, QStringList{QStringLiteral("at once")}) << "no balloon open";

    stage->say(QStringLiteral("busy"));
    stage->whenBalloonFree([&] {
        shown << QStringLiteral("first");
        stage->say(QStringLiteral("first"));
    });
    stage->whenBalloonFree([&] { shown << QStringLiteral("second"); });
    scheduler.advance(1s);
    EXPECT_EQ(shown.size(), 1);
    stage->closeChat();
    EXPECT_EQ(shown.size(), 1) << "not inside the close";
    scheduler.advance(10ms);
    EXPECT_EQ(shown.last(), QStringLiteral("first"));
    EXPECT_EQ(state().message, QStringLiteral("first"));
    stage->closeChat();
    scheduler.advance(10ms);
    EXPECT_EQ(shown.last(), QStringLiteral("second"));
}

TEST_F(StageBalloon, AShortMessageAfterALongAnswerShrinksTheBalloonToFit) {
    showStage();
    const WorkspaceLink connected;
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    const auto shot = [&] {
        QCoreApplication::processEvents();
        return stage->balloonPanel()->grab().toImage();
    };
    const ClientError error = ClientError::api(QStringLiteral("Agent unavailable"));

    // What the one-line error looks like in a fresh balloon.
    stage->openChat(false);
    stage->show(error, stage->balloonPanel());
    const QImage fresh = shot();
    stage->closeChat();

    stage->openChat(false);
    QString answer;
    for (int i = 0; i < 12; ++i)
        answer += QStringLiteral("A long answer line that wraps across the balloon. ");
    stage->say(answer);
    const QImage tall = shot();
    stage->show(error, stage->balloonPanel());
    const QImage after = shot();

    EXPECT_GT(tall.height(), fresh.height() * 2);
    EXPECT_EQ(after.size(), fresh.size()) << "the balloon shrinks back to its content";
    EXPECT_EQ(stage->balloonPanel()->height(), balloon()->fittingHeight());
    EXPECT_EQ(after, fresh) << "drawn as a fresh balloon with the same message";
}

TEST_F(StageBalloon, ClosingEndsTheLoopAfterItsPassAndForgetsDocumentsButNotEmails) {
    showStage();
    stage->say(QStringLiteral("hello"));
    stage->player().play({QStringLiteral("Processing")}, true);
    stage->droppedDocuments = {CorvaleDocument{QStringLiteral("d1"), QStringLiteral("a.pdf"), QStringLiteral("Up")}};
    stage->droppedEmails = {ForwardedEmail{QStringLiteral("Hi"), QStringLiteral("Ann"), QStringLiteral("a@x.io")}};
    scheduler.advance(1s);
    ASSERT_TRUE(stage->player().isPlaying());

    stage->closeChat();
    EXPECT_FALSE(stage->balloonPanel());
    EXPECT_TRUE(stage->droppedDocuments.isEmpty());
    EXPECT_EQ(stage->droppedEmails.size(), 1);
    scheduler.advance(300ms);
    EXPECT_FALSE(stage->player().isPlaying()) << "the loop ends after its current pass";
}

TEST_F(StageBalloon, SpeechFollowsTheSettingAndTheMute) {
    showStage();
    stage->say(QStringLiteral("quiet"));
    EXPECT_TRUE(speech->spoken.isEmpty());
    Settings::setValue(SettingsKey::speakAnswers, true);
    stage->notify(QStringLiteral("loud"));
    EXPECT_EQ(speech->spoken, QStringList{"loud"});
    stage->player().setMuted(true);
    stage->say(QStringLiteral("muted"));
    EXPECT_EQ(speech->spoken, QStringList{"loud"});
    stage->closeChat();
    EXPECT_FALSE(speech->isSpeaking());
}

TEST_F(StageBalloon, TheTitleNamesThePersonaOnStage) {
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("rulo"));
    EXPECT_EQ(stage->corvaleAgent(), CorvaleAgent::rulo) << "before any character, the last persona used";
    showStage();
    stage->bringOn(QStringLiteral("temsa"));
    scheduler.advance(1s);
    stage->say(QStringLiteral("hi"));
    EXPECT_EQ(state().title, QStringLiteral("Temsa"));
}

struct StageWithAnOtherCharacter : StageTest {
    QStringList ids() const override { return {QStringLiteral("yvra"), QStringLiteral("zed")}; }
};

TEST_F(StageWithAnOtherCharacter, ACharacterThatIsNoPersonaSpeaksAsDorak) {
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("zed"));
    showStage();
    ASSERT_EQ(onStage(), QStringLiteral("zed"));
    EXPECT_EQ(stage->corvaleAgent(), CorvaleAgent::dorak);
    EXPECT_EQ(stage->chatSession().agent(), CorvaleAgent::dorak);
    stage->bringOn(QStringLiteral("yvra"));
    scheduler.advance(1s);
    stage->say(QStringLiteral("hi"));
    EXPECT_EQ(state().title, QStringLiteral("Yvra"));
}

TEST_F(StageBalloon, AHugeDisplayTimeStaysOpenInsteadOfClosingAtOnce) {
    showStage();
    stage->notify(QStringLiteral("Linked message"), std::nullopt, 1e300);
    ASSERT_TRUE(balloon());
    scheduler.advance(10s);
    EXPECT_TRUE(stage->balloonPanel());
}

} // namespace
