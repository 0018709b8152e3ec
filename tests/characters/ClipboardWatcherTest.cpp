// When a copy made elsewhere is offered, and when it is not.
#include <gtest/gtest.h>

#include "characters/ClipboardWatcher.h"
#include "platform/FrontmostApp.h"
#include "support/FakeClock.h"
#include "support/FakeFrontmostApp.h"
#include "support/characters/FakeClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

using namespace std::chrono_literals;

namespace {

class ClipboardWatcherTest : public ::testing::Test {
protected:
    void SetUp() override { frontmost.app = inApp(QStringLiteral("Firefox")); }

    static FrontmostAppInfo inApp(const QString& name) {
        FrontmostAppInfo info;
        info.name = name;
        info.bundleId = name.toLower();
        info.pid = 4242;
        return info;
    }
    static FrontmostAppInfo ourselves() {
        FrontmostAppInfo info;
        info.name = QStringLiteral("Onyra Corvale Agents");
        info.bundleId = QStringLiteral("onyra-corvale-agents");
        info.pid = 1;
        info.isThisProgram = true;
        return info;
    }

    FakeClipboard clipboard;
    FakeFrontmostApp frontmost;
    FakeClock clock;
};

TEST_F(ClipboardWatcherTest, CopyElsewhereIsOfferedOnceWithItsApplication) {
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("hello"));
    watcher.check();
    clock.advance(240s);

    const auto offer = watcher.takeOffer();
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->kind, Capture::Kind::text);
    EXPECT_EQ(offer->app, QStringLiteral("Firefox"));
    EXPECT_FALSE(watcher.takeOffer().has_value()) << "one offer per copy";

    frontmost.app = inApp(QStringLiteral("Files"));
    auto files = std::make_unique<QMimeData>();
    files->setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.pdf"))});
    clipboard.copy(std::move(files));
    const auto next = watcher.takeOffer(); // takeOffer looks first, without waiting for the timer
    ASSERT_TRUE(next.has_value());
    EXPECT_EQ(next->kind, Capture::Kind::files);
    EXPECT_EQ(next->app, QStringLiteral("Files"));
    EXPECT_EQ(watcher.copiedIn(), QStringLiteral("Files"));
}

TEST_F(ClipboardWatcherTest, OfferLastsUnderFiveMinutes) {
    ClipboardWatcher early(clipboard, frontmost, clock);
    ClipboardWatcher late(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("hello"));
    early.check();
    late.check();

    clock.advance(299s);
    EXPECT_TRUE(early.takeOffer().has_value());
    clock.advance(1s);
    EXPECT_FALSE(late.takeOffer().has_value()) << "300 seconds after the copy";
}

// An hour of sleep with the lid closed does not move the monotonic count, and a clock set back
// does not make an old copy new.
TEST_F(ClipboardWatcherTest, OfferLapsesAcrossSleepAndClockChanges) {
    ClipboardWatcher slept(clipboard, frontmost, clock);
    ClipboardWatcher reset(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("hello"));
    slept.check();
    reset.check();

    const QDateTime copied = clock.now();
    clock.setNow(copied.addSecs(3600));
    EXPECT_FALSE(slept.takeOffer().has_value()) << "an hour later by the wall clock";

    clock.setNow(copied.addSecs(-3600));
    clock.advance(300s);
    EXPECT_FALSE(reset.takeOffer().has_value()) << "300 seconds later by the monotonic count";
}

TEST_F(ClipboardWatcherTest, WhatWasCopiedBeforeTheWatcherIsNeverOffered) {
    clipboard.copyText(QStringLiteral("from before"));
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    watcher.check();
    EXPECT_FALSE(watcher.takeOffer().has_value());
}

TEST_F(ClipboardWatcherTest, CopiesMadeByThisProgramAreNeverOffered) {
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("outside"));
    watcher.check();

    // Our own window in front, or our own clipboard ownership, both mean this program copied.
    frontmost.app = ourselves();
    clipboard.copyText(QStringLiteral("ours"));
    watcher.check();
    EXPECT_FALSE(watcher.takeOffer().has_value()) << "the earlier outside copy is gone too";
    EXPECT_EQ(watcher.copiedIn(), QStringLiteral("Firefox")) << "the source name stays";

    frontmost.app = inApp(QStringLiteral("Firefox"));
    clipboard.copyText(QStringLiteral("ours again"), /*byThisProgram=*/true);
    EXPECT_FALSE(watcher.takeOffer().has_value());
}

TEST_F(ClipboardWatcherTest, WithoutAFrontmostApplicationTheCopyIsOfferedWithoutAName) {
    frontmost.app.reset();
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("hello"));
    const auto offer = watcher.takeOffer();
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->app, std::nullopt);

    frontmost.app = inApp(QString());
    clipboard.copyText(QStringLiteral("again"));
    const auto unnamed = watcher.takeOffer();
    ASSERT_TRUE(unnamed.has_value());
    EXPECT_EQ(unnamed->app, std::nullopt);
}

TEST_F(ClipboardWatcherTest, PasswordManagerSecretsAreNeverOffered) {
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("an earlier copy"));
    watcher.check();

    frontmost.app = inApp(QStringLiteral("KeePassXC"));
    auto secret = std::make_unique<QMimeData>();
    secret->setText(QStringLiteral("hunter2"));
    secret->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    clipboard.copy(std::move(secret));
    EXPECT_FALSE(watcher.takeOffer().has_value());
}

TEST_F(ClipboardWatcherTest, SecretArrivingBeforeTheCheckIsNotOfferedAsTheEarlierCopy) {
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    clipboard.copyText(QStringLiteral("an earlier copy"));
    watcher.check();
    // The clipboard's contents changed but its announcement has not arrived yet.
    clipboard.data->setData(QStringLiteral("x-kde-passwordManagerHint"), "secret");
    EXPECT_FALSE(watcher.takeOffer().has_value());
}

TEST_F(ClipboardWatcherTest, UnusableContentIsNotOfferedAndUsesNoOffer) {
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    auto html = std::make_unique<QMimeData>();
    html->setHtml(QStringLiteral("<b>only markup</b>"));
    clipboard.copy(std::move(html));
    EXPECT_FALSE(watcher.takeOffer().has_value());

    clipboard.copyText(QStringLiteral("text now"));
    EXPECT_TRUE(watcher.takeOffer().has_value());
}

TEST_F(ClipboardWatcherTest, TheCheckRunsOnlyAfterACopy) {
    ClipboardWatcher watcher(clipboard, frontmost, clock);
    watcher.start();
    EXPECT_FALSE(watcher.isCheckPending()); // nothing copied: nothing to wake for
    clipboard.copyText(QStringLiteral("copied"));
    EXPECT_TRUE(watcher.isCheckPending());
    watcher.check();                        // as the timer does a second later
    EXPECT_FALSE(watcher.isCheckPending()); // until the next copy
    clipboard.copyText(QStringLiteral("again"));
    EXPECT_TRUE(watcher.isCheckPending());
}

TEST_F(ClipboardWatcherTest, DesktopClipboardChangesAreCounted) {
    SystemClipboard desktop;
    ClipboardWatcher watcher(desktop, frontmost, clock);
    const quint64 before = desktop.changeCount();
    QGuiApplication::clipboard()->setText(QStringLiteral("from the desktop"));
    EXPECT_EQ(desktop.changeCount(), before + 1);
    ASSERT_NE(desktop.mimeData(), nullptr);
    EXPECT_EQ(desktop.mimeData()->text(), QStringLiteral("from the desktop"));

    const auto offer = watcher.takeOffer();
    ASSERT_TRUE(offer.has_value());
    EXPECT_EQ(offer->kind, Capture::Kind::text);
    // A started watcher wakes for the desktop's copies.
    watcher.start();
    QGuiApplication::clipboard()->setText(QStringLiteral("and again"));
    EXPECT_TRUE(watcher.isCheckPending());
    QGuiApplication::clipboard()->clear();
}

} // namespace
