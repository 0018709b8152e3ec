// Screenshots of the balloon and the report panel for looking at them, not a check: run by
// tools/balloon-shots.sh (Xvfb with a compositor, or offscreen) with
//   --gtest_also_run_disabled_tests --gtest_filter='*Shots*'
// and CORVALE_SHOTS_DIR set to the folder that receives the pictures.
#include <gtest/gtest.h>

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/DorakReportPanel.h"
#include "characters/GlassSurface.h"
#include "characters/Symbols.h"
#include "support/Settle.h"
#include "workspace/Settings.h"

#include <QApplication>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QRadialGradient>
#include <QScreen>
#include <QTimeZone>
#include <QWindow>
#include <functional>

namespace {

QImage backdrop(QSize size, bool dark) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient sky(0, 0, size.width(), size.height());
    if (dark) {
        sky.setColorAt(0, QColor(24, 30, 52));
        sky.setColorAt(1, QColor(60, 28, 70));
    } else {
        sky.setColorAt(0, QColor(210, 228, 246));
        sky.setColorAt(1, QColor(246, 226, 210));
    }
    p.fillRect(image.rect(), sky);
    // A few busy shapes, so that the surface's translucency shows.
    p.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 7; ++i) {
        QRadialGradient blob(QPointF(size.width() * (0.1 + 0.15 * i), size.height() * (0.3 + 0.1 * (i % 3))),
                             size.height() * 0.25);
        QColor c = QColor::fromHsv((i * 53) % 360, 160, dark ? 150 : 240, 150);
        blob.setColorAt(0, c);
        c.setAlpha(0);
        blob.setColorAt(1, c);
        p.fillRect(image.rect(), blob);
    }
    p.setPen(dark ? QColor(255, 255, 255, 40) : QColor(0, 0, 0, 30));
    for (int x = 0; x < size.width(); x += 40)
        p.drawLine(x, 0, x, size.height());
    return image;
}

struct Scene {
    QString name;
    std::function<void(BalloonView&)> fill;
};

// Until the window is on screen and painted, as far as this program can tell.
bool exposed(QWidget& window) {
    return settle::until([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
}

// The screen's `area` once it shows a change from `before` and a second look finds it the same: a compositor
// paints on its own time.
QImage onScreen(QScreen* screen, QRect area, const QImage& before) {
    QImage last;
    settle::until([&] {
        const QImage now = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
        const bool done = now != before && now == last;
        last = now;
        return done;
    });
    return last;
}

QList<Scene> scenes() {
    QList<Scene> list;
    list.append({"plain", [](BalloonView& b) {
                     b.setTitle("Dorak");
                     b.present(
                         QString::fromUtf8(u8"Hi! I’m here. Ask me about your projects, clients or the week ahead."),
                         BalloonStatus::plain);
                 }});
    list.append({"thinking", [](BalloonView& b) {
                     b.setTitle("Temsa");
                     b.showThinking();
                 }});
    list.append({"success", [](BalloonView& b) {
                     b.setTitle("Yvra");
                     b.setInputHidden(true);
                     b.present(QString::fromUtf8(u8"Logged 2 h 15 min on “Website refresh · Design review”."),
                               BalloonStatus::success);
                 }});
    list.append({"notice", [](BalloonView& b) {
                     b.setTitle("Maria & Co <b>Team</b>");
                     b.setInputHidden(true);
                     b.present("Maria commented on the Q3 budget: \"Can we move the launch to <Monday>?\"",
                               BalloonStatus::notice, QString::fromUtf8(u8"Click to open the thread ›"), true);
                 }});
    list.append({"warning", [](BalloonView& b) {
                     b.setTitle("Dorak");
                     b.setInputHidden(true);
                     b.present(QString::fromUtf8(u8"Connect me to your Corvale workspace first: Personal settings → "
                                                 u8"Connect desktop app."),
                               BalloonStatus::warning, QString::fromUtf8(u8"Click to open Settings ›"), true);
                 }});
    list.append({"failure", [](BalloonView& b) {
                     b.setTitle("Rulo");
                     b.present("Corvale: HTTP 502", BalloonStatus::failure);
                 }});
    list.append(
        {"links-chips", [](BalloonView& b) {
             b.setTitle("Rulo");
             b.present("The migration plan is ready. I drafted the timeline and listed the open risks; "
                       "pick what to do next.",
                       BalloonStatus::plain);
             b.showLinks({{"Migration plan", QUrl("https://app.corvale.example/projects/42")},
                          {"www.example.com", QUrl("https://www.example.com/a")},
                          {"A very long document title that will not fit into one row of the balloon",
                           QUrl("https://docs.example.org/x")}});
             b.showChoices(
                 {{"Approve plan", "a"}, {"Change dates", "b"}, {"Tom & Jerry", std::nullopt}, {"Ask the team", "d"}},
                 [](const ChatChoice&) {});
         }});
    list.append({"pulldown", [](BalloonView& b) {
                     b.setTitle("Yvra");
                     b.present("Which project should I log this time to?", BalloonStatus::plain);
                     b.showChoices({{"Website refresh", "p1"},
                                    {"Mobile app", "p2"},
                                    {"Internal tools", "p3"},
                                    {"Client onboarding", "p4"},
                                    {"Research", "p5"},
                                    {"None of these", std::nullopt},
                                    {"Skip", std::nullopt}},
                                   [](const ChatChoice&) {});
                 }});
    list.append({"decision", [](BalloonView& b) {
                     b.setTitle("Temsa");
                     b.showDecision("Send the renewal offer to Acme Ltd (12 licences, 14 400 EUR)?",
                                    QString("To: procurement@acme.example\nSubject: Renewal offer 2027\n\nHello Anna, "
                                            "as discussed, here is our offer for the next year. The price includes "
                                            "support and onboarding for new users."),
                                    QString::fromUtf8(u8"This cannot be undone."), BalloonView::Decision{});
                 }});
    list.append({"decision-failed", [](BalloonView& b) {
                     b.setTitle("Temsa");
                     b.showDecision("Archive 18 closed tickets?", std::nullopt, std::nullopt, BalloonView::Decision{});
                     b.inputField()->setText("Fine, but keep the VIP ones");
                     b.decisionFailed("Corvale: approval already decided");
                 }});
    list.append(
        {"long", [](BalloonView& b) {
             b.setTitle("Dorak");
             QString text;
             for (int i = 1; i <= 30; ++i)
                 text += QString("%1. A long answer line that keeps going so that the message must scroll.\n").arg(i);
             b.present(text.trimmed(), BalloonStatus::plain);
             b.setHeightLimit(600);
         }});
    return list;
}

DorakReport sampleReport() {
    DorakReport r;
    r.healthScore = 72;
    r.healthLine = "Healthy, with two risks to watch this week.";
    r.narrative = "Revenue is on plan and the team closed most of the sprint. Support load rose after the release, "
                  "and the Acme renewal still waits for a signature.";
    r.positives = {"Sprint 41 closed with 92 % of the planned work", "Two new clients signed in November",
                   "Invoice backlog down to 3 items"};
    r.concerns = {{"Support tickets up 35 %", "Most are about the new export; a fix is in review."},
                  {"Acme renewal unsigned", ""}};
    r.recommendations = {{"Call Acme about the renewal", "Temsa", " NOW ", "Keeps 14 400 EUR this year"},
                         {"Ship the export fix", "Rulo", "today", ""},
                         {"Review hiring plan", "", "", "Less overtime in Q1"}};
    r.generatedAt = QDateTime(QDate(2026, 12, 18), QTime(8, 30), QTimeZone::utc());
    return r;
}

QString shotsDir() { return qEnvironmentVariable("CORVALE_SHOTS_DIR"); }

// Offscreen: the panel's own pixels laid over a light and a dark backdrop.
void compose(QWidget& panel, const QString& file) {
    const QPixmap shot = panel.grab();
    const QSize pad(40, 40);
    const QSize tile = shot.deviceIndependentSize().toSize() + 2 * pad;
    QImage out(QSize(tile.width() * 2, tile.height()), QImage::Format_ARGB32_Premultiplied);
    QPainter p(&out);
    p.drawImage(0, 0, backdrop(tile, false));
    p.drawImage(tile.width(), 0, backdrop(tile, true));
    p.drawPixmap(pad.width(), pad.height(), shot);
    p.drawPixmap(tile.width() + pad.width(), pad.height(), shot);
    p.end();
    out.save(file);
}

// On a real X server: a backdrop window and the panel over it, captured from the screen.
void captureOnScreen(QWidget& panel, const QString& file, bool dark) {
    QScreen* screen = QGuiApplication::primaryScreen();
    QLabel back;
    // Kept below and unfocused, a pixel short of the screen: a focused window covering the screen counts as
    // full screen and would stand above the panels.
    back.setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint | Qt::WindowDoesNotAcceptFocus);
    back.setPixmap(QPixmap::fromImage(backdrop(screen->geometry().size(), dark)));
    back.setGeometry(screen->geometry().adjusted(0, 0, 0, -1));
    back.show();
    EXPECT_TRUE(exposed(back));
    panel.move(60, std::clamp(screen->geometry().height() - panel.height() - 40, 0, 60));
    const QImage bare = onScreen(screen, QRect(panel.pos(), panel.size()).adjusted(-40, -40, 40, 40), {});
    panel.show();
    panel.raise();
    EXPECT_TRUE(exposed(panel));
    const QRect area = panel.frameGeometry().adjusted(-40, -40, 40, 40);
    onScreen(screen, area, bare).save(file);
    panel.hide();
    back.hide();
    settle::posted();
}

} // namespace

TEST(BalloonShots, DISABLED_Render) {
    const QString dir = shotsDir();
    if (dir.isEmpty())
        GTEST_SKIP() << "CORVALE_SHOTS_DIR not set";
    QDir().mkpath(dir);
    const QPalette original = QApplication::palette();
    if (qEnvironmentVariableIsSet("CORVALE_SHOTS_DARK")) {
        // The desktop's dark appearance.
        QPalette dark = original;
        dark.setColor(QPalette::Window, QColor(40, 40, 44));
        dark.setColor(QPalette::WindowText, Qt::white);
        dark.setColor(QPalette::Base, QColor(30, 30, 34));
        dark.setColor(QPalette::Text, Qt::white);
        QApplication::setPalette(dark);
    }
    const bool onScreen = QGuiApplication::platformName() == QLatin1String("xcb");
    {
        const QStringList names = Symbols::names();
        QImage sheet(names.size() * 80 + 16, 2 * 80 + 16, QImage::Format_ARGB32_Premultiplied);
        sheet.fill(Qt::white);
        QPainter p(&sheet);
        for (int i = 0; i < names.size(); ++i) {
            Symbols::paint(p, names[i], QRectF(16 + i * 80, 16, 64, 64), QColor(20, 20, 20));
            Symbols::paint(p, names[i], QRectF(16 + i * 80 + 24, 104, 15, 15), QColor(20, 20, 20));
        }
        p.end();
        sheet.save(dir + "/symbols.png");
    }
    for (const QString& language : {QStringLiteral("en"), QStringLiteral("et")}) {
        Settings::setValue(SettingsKey::language, language);
        for (const Scene& scene : scenes()) {
            BalloonPanel panel;
            scene.fill(*panel.balloon());
            panel.place(QRect(700, 300, 160, 160), QGuiApplication::primaryScreen());
            panel.resize(BalloonView::balloonWidth, panel.balloon()->fittingHeight());
            const QString base = dir + "/balloon-" + scene.name + "-" + language;
            if (QMenu* menu = panel.balloon()->pullDownMenu()) {
                menu->popup(QPoint(100, 100));
                EXPECT_TRUE(exposed(*menu));
                menu->grab().save(base + "-menu.png");
                menu->hide();
            }
            if (onScreen) {
                captureOnScreen(panel, base + "-light.png", false);
                captureOnScreen(panel, base + "-dark.png", true);
            } else {
                panel.show();
                EXPECT_TRUE(exposed(panel));
                compose(panel, base + ".png");
            }
        }
        DorakReportPanel report(sampleReport(), [] {});
        report.place(QRect(700, 300, 160, 160), QGuiApplication::primaryScreen());
        const QString base = dir + "/report-" + language;
        if (onScreen) {
            captureOnScreen(report, base + "-light.png", false);
            captureOnScreen(report, base + "-dark.png", true);
        } else {
            report.show();
            EXPECT_TRUE(exposed(report));
            compose(report, base + ".png");
        }
        DorakReport empty;
        empty.healthScore = 31;
        DorakReportPanel bare(empty, [] {});
        bare.place(QRect(700, 300, 160, 160), QGuiApplication::primaryScreen());
        bare.show();
        EXPECT_TRUE(exposed(bare));
        compose(bare, dir + "/report-empty-" + language + ".png");
    }
    Settings::remove(SettingsKey::language);
    QApplication::setPalette(original);
}

// On a real X server with a window manager: a notification leaves the keyboard where it is; the
// chat takes it.
TEST(BalloonShots, DISABLED_FocusOnScreen) {
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X server";
    QWidget other;
    other.setGeometry(100, 100, 300, 200);
    other.show();
    other.activateWindow();
    ASSERT_TRUE(settle::until([&] { return QApplication::activeWindow() == &other; }));
    ASSERT_EQ(QApplication::activeWindow(), &other);
    BalloonPanel panel;
    panel.balloon()->present("A notification", BalloonStatus::notice);
    panel.place(QRect(600, 200, 120, 120), QGuiApplication::primaryScreen());
    panel.orderFront(false);
    ASSERT_TRUE(exposed(panel)) << "shown, so that a wrong activation would have come";
    EXPECT_EQ(QApplication::activeWindow(), &other);
    panel.orderFront(true);
    panel.balloon()->focusInput();
    settle::until([&] { return QApplication::activeWindow() == &panel && panel.balloon()->inputField()->hasFocus(); });
    EXPECT_EQ(QApplication::activeWindow(), &panel);
    EXPECT_TRUE(panel.balloon()->inputField()->hasFocus());
}
