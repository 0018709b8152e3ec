#include "SettingsFixture.h"
#include "support/characters/FakeScheduler.h"

#include "app/SettingsWindow.h"
#include "platform/LinkOpener.h"
#include "workspace/Language.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTimeEdit>

namespace {

struct SettingsWindowTest : SettingsFixture {
    FakeScheduler scheduler{clock};
    std::unique_ptr<SettingsWindow> window;
    int sizeNotices = 0;
    int languageNotices = 0;
    QList<QDateTime> reportsAsked;
    int foldersOpened = 0;

    void SetUp() override {
        SettingsFixture::SetUp();
        ollama.onJson("GET", "/api/tags", 200, R"({"models":[{"name":"qwen3"},{"name":"llama3.2"}]})");
        workspace.onJson("GET", "/api/auth/me", 200, R"({"name":"Ann Tamm","email":"ann@example.com"})");
        QObject::connect(&SettingsNotifier::shared(), &SettingsNotifier::settingsDidChange, &workspace,
                         [this] { ++sizeNotices; });
        QObject::connect(&SettingsNotifier::shared(), &SettingsNotifier::languageDidChange, &workspace,
                         [this] { ++languageNotices; });
    }
    void TearDown() override {
        if (window)
            settled(window->model());
        window.reset();
        SettingsFixture::TearDown();
    }

    SettingsWindow& open() {
        auto model = makeModel();
        model->setAppLink({[this] { steps << QStringLiteral("rearm key ended"); },
                           [this](QDateTime day) { reportsAsked << day; }, [this] { ++foldersOpened; }});
        window = std::make_unique<SettingsWindow>(model.release());
        window->useScheduler(scheduler);
        window->setHeightLimit(100000); // the offscreen screen is shorter than the form
        window->present();
        settled(window->model());
        return *window;
    }

    template <typename T> T* find(const char* name) const {
        T* widget = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    static void type(QWidget* target, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(target, &press);
        }
    }
    static void press(QWidget* target, Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
    static QStringList items(const QComboBox* box) {
        QStringList out;
        for (int i = 0; i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    }
};

// The four sections stand one below the other inside the window, each row inside its section,
// and the picture actually shows them. Set CORVALE_SCREENSHOT_DIR to keep the pictures.
TEST_F(SettingsWindowTest, SectionsAreLaidOutInsideTheWindowInBothLanguages) {
    frontmost.visible = false; // shows the limitation line too
    for (const char* language : {"en", "et"}) {
        Settings::setValue(SettingsKey::language, QString::fromUtf8(language));
        storeKey(QStringLiteral("cdk_0123456789"));
        SettingsWindow& w = open();
        ASSERT_TRUE(settled(w.model()));
        EXPECT_EQ(w.width(), SettingsWindow::formWidth);

        const QImage shot = w.grab().toImage();
        ASSERT_EQ(shot.size(), w.size() * shot.devicePixelRatio());
        if (const QString dir = qEnvironmentVariable("CORVALE_SCREENSHOT_DIR"); !dir.isEmpty()) {
            QDir().mkpath(dir);
            shot.save(dir + QStringLiteral("/settings-%1.png").arg(QString::fromUtf8(language)));
        }

        int previousBottom = 0;
        for (const char* name : {"corvaleSection", "reportSection", "assistantSection", "generalSection"}) {
            const auto* section = find<QFrame>(name);
            ASSERT_NE(section, nullptr);
            const QRect box(section->mapTo(&w, QPoint(0, 0)), section->size());
            EXPECT_TRUE(w.rect().contains(box)) << name << " lies inside the window";
            EXPECT_GT(box.top(), previousBottom) << name << " follows the one before";
            previousBottom = box.bottom();
            for (const QWidget* child : section->findChildren<QWidget*>()) {
                if (!child->isVisibleTo(&w))
                    continue;
                const QRect inWindow(child->mapTo(&w, QPoint(0, 0)), child->size());
                EXPECT_TRUE(box.contains(inWindow)) << name << "/" << child->objectName().toStdString();
            }
            // The section's card is drawn: its middle differs from the window's margin.
            const QPoint margin(4, box.center().y());
            const QPoint inside(box.left() + 3, box.top() + box.height() / 2);
            EXPECT_NE(shot.pixelColor(margin * shot.devicePixelRatio()),
                      shot.pixelColor(inside * shot.devicePixelRatio()))
                << name;
        }
        // Long texts wrap inside the window rather than being cut off.
        for (const QLabel* l : w.findChildren<QLabel*>()) {
            if (l->isVisibleTo(&w) && !l->text().isEmpty()) {
                EXPECT_GE(l->height(), l->heightForWidth(l->width())) << l->objectName().toStdString();
            }
        }

        EXPECT_EQ(find<QLabel>("corvaleStatus")->text(), tr2("Connected as Ann Tamm.", "Ühendatud kui Ann Tamm."));
        EXPECT_EQ(find<QLabel>("ollamaStatus")->text(),
                  tr2("Running, 2 chat models installed.", "Töötab, paigaldatud 2 vestlusmudelit."));
        EXPECT_TRUE(find<QLabel>("recordingLimitation")->isVisibleTo(&w));
        window.reset();
        storeKey({});
    }
}

TEST_F(SettingsWindowTest, OnAShortScreenTheFormScrollsInsteadOfRunningOffIt) {
    SettingsWindow& w = open();
    const int full = w.height();
    w.setHeightLimit(500);
    EXPECT_EQ(w.height(), 500);
    auto* scroll = find<QScrollArea>("settingsScroll");
    EXPECT_TRUE(scroll->verticalScrollBar()->isVisibleTo(&w));
    EXPECT_EQ(scroll->verticalScrollBar()->maximum(), full - 500);
    EXPECT_EQ(scroll->viewport()->width(), SettingsWindow::formWidth) << "the form keeps its width beside the bar";
    w.setHeightLimit(100000);
    EXPECT_EQ(w.height(), full);
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisibleTo(&w));
}

TEST_F(SettingsWindowTest, PickingALanguageRetitlesAndRedrawsTheFormAndRefreshesTheModel) {
    Settings::setValue(SettingsKey::language, QStringLiteral("en"));
    Settings::setValue(SettingsKey::workspaceLanguage, QStringLiteral("et"));
    SettingsWindow& w = open();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Onyra Corvale Agents Settings"));
    auto* picker = find<QComboBox>("languagePicker");
    EXPECT_EQ(items(picker), QStringList({"Same as Corvale (Eesti)", "English", "Eesti"}));
    EXPECT_EQ(picker->currentIndex(), 1);
    const int listings = ollama.count("GET", "/api/tags");

    picker->setCurrentIndex(2);
    emit picker->activated(2);
    EXPECT_EQ(Settings::value(SettingsKey::language), QStringLiteral("et"));
    EXPECT_EQ(languageNotices, 1);
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Onyra Corvale Agents seaded"));
    EXPECT_EQ(find<QLabel>("corvaleSectionHeader")->text(), QStringLiteral("Corvale"));
    EXPECT_EQ(find<QLabel>("reportSectionHeader")->text(), QStringLiteral("Päeva aruanne"));
    EXPECT_EQ(find<QLabel>("hotKeyNote")->text(), QStringLiteral("Ava vestlus kõikjal klahvidega Ctrl+Alt+Space."));
    EXPECT_EQ(find<QPushButton>("getKeyButton")->text(), QStringLiteral("Hangi võti…"));
    EXPECT_EQ(items(picker).first(), QStringLiteral("Sama mis Corvales (Eesti)"));
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(ollama.count("GET", "/api/tags"), listings + 1) << "the model refreshed";
    EXPECT_EQ(find<QLabel>("ollamaStatus")->text(), QStringLiteral("Töötab, paigaldatud 2 vestlusmudelit."));

    emit picker->activated(2); // the same choice again changes nothing
    EXPECT_EQ(languageNotices, 1);

    // A workspace language refresh elsewhere retitles the window as well.
    Settings::setValue(SettingsKey::language, QString());
    Settings::remove(SettingsKey::workspaceLanguage);
    Settings::setValue(SettingsKey::workspaceLanguage, QStringLiteral("en"));
    emit SettingsNotifier::shared().languageDidChange();
    EXPECT_EQ(w.windowTitle(), QStringLiteral("Onyra Corvale Agents Settings"));
    EXPECT_EQ(items(picker).first(), QStringLiteral("Same as Corvale (English)"));
    Settings::remove(SettingsKey::workspaceLanguage);
    EXPECT_EQ(SettingsWindow::automaticLanguageLabel(), QStringLiteral("Same as Corvale"));
}

TEST_F(SettingsWindowTest, TheWorkspaceAddressCountsOnReturnOrWhenTheFieldIsLeftNeverHalfTyped) {
    storeKey(QStringLiteral("cdk_k"));
    SettingsWindow& w = open();
    auto* field = find<QLineEdit>("workspaceField");
    EXPECT_EQ(field->text(), workspace.baseUrl());
    steps.clear();
    const int writes = keys.writes;
    const int exchanges = workspace.count("POST", "/api/auth/desktop/token");
    type(field, QStringLiteral("/x"));
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), workspace.baseUrl());
    EXPECT_TRUE(steps.isEmpty()) << "a half-typed address is not used";
    EXPECT_EQ(workspace.count("POST", "/api/auth/desktop/token"), exchanges);

    press(field, Qt::Key_Backspace);
    press(field, Qt::Key_Backspace);
    press(field, Qt::Key_Return);
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), workspace.baseUrl());
    EXPECT_EQ(steps, QStringList({"rearm key ended", "restart events", "refresh language", "forget workspace"}))
        << "Return reconnects even with the address unchanged";
    EXPECT_EQ(keys.writes, writes);
    EXPECT_EQ(find<QLabel>("corvaleStatus")->text(), QStringLiteral("Connected as Ann Tamm."));

    // Leaving the field counts as well.
    steps.clear();
    type(field, QStringLiteral("/"));
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), workspace.baseUrl() + u'/');
    EXPECT_EQ(steps, QStringList({"rearm key ended", "restart events", "refresh language", "forget workspace"}));
}

TEST_F(SettingsWindowTest, TheKeyIsSavedAndTriedOnceTypingPausesOrOnReturn) {
    SettingsWindow& w = open();
    auto* field = find<QLineEdit>("keyField");
    EXPECT_EQ(field->echoMode(), QLineEdit::Password);
    EXPECT_EQ(field->placeholderText(), QStringLiteral("cdk_…"));
    type(field, QStringLiteral("cdk_9"));
    scheduler.advance(SettingsWindow::keyPause - std::chrono::milliseconds(1));
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(keys.writes, 0);
    EXPECT_EQ(workspace.count("POST", "/api/auth/desktop/token"), 0);
    EXPECT_EQ(field->text(), QStringLiteral("cdk_9")) << "the model's older value does not replace typing";
    scheduler.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(key(), QStringLiteral("cdk_9"));
    EXPECT_EQ(keys.writes, 1);
    EXPECT_EQ(workspace.count("POST", "/api/auth/desktop/token"), 1);
    EXPECT_EQ(find<QLabel>("corvaleStatus")->text(), QStringLiteral("Connected as Ann Tamm."));

    // Return does not wait for the pause.
    type(field, QStringLiteral("x"));
    press(field, Qt::Key_Return);
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(key(), QStringLiteral("cdk_9x"));
    EXPECT_EQ(keys.writes, 2);
    scheduler.advance(SettingsWindow::keyPause);
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(keys.writes, 2);

    Settings::store().sync();
    QFile file(Settings::store().fileName());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_FALSE(file.readAll().contains("cdk_9"));
}

TEST_F(SettingsWindowTest, BoundRowsFollowSettingsChangedElsewhere) {
    SettingsWindow& w = open();
    auto* field = find<QLineEdit>("workspaceField");
    // A connect link stores another address while the window is open: the next edit builds on it.
    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("https://elsewhere.example.com"));
    EXPECT_EQ(field->text(), QStringLiteral("https://elsewhere.example.com"));
    type(field, QStringLiteral("/a"));
    press(field, Qt::Key_Return);
    ASSERT_TRUE(settled(w.model()));
    EXPECT_EQ(Settings::value(SettingsKey::corvaleURL), QStringLiteral("https://elsewhere.example.com/a"));

    Settings::setValue(SettingsKey::notifications, false);
    EXPECT_FALSE(find<QAbstractButton>("notificationsSwitch")->isChecked());
    Settings::setValue(SettingsKey::notifications, true);
    EXPECT_TRUE(find<QAbstractButton>("notificationsSwitch")->isChecked());
    Settings::setValue(SettingsKey::scale, 2.0);
    EXPECT_EQ(find<QComboBox>("sizePicker")->currentIndex(), 1);

    // A setting the field is not bound to leaves its unsaved typing alone.
    type(field, QStringLiteral("b"));
    Settings::setValue(SettingsKey::lastUsedAgent, QStringLiteral("temsa"));
    EXPECT_EQ(field->text(), QStringLiteral("https://elsewhere.example.com/ab"));
    Settings::remove(SettingsKey::lastUsedAgent);
}

TEST_F(SettingsWindowTest, ReportModelPickerOffersTheServersModelsAndTheStoredOneSorted) {
    Settings::setValue(SettingsKey::reportModel, QStringLiteral("mistral"));
    open();
    auto* picker = find<QComboBox>("reportModelPicker");
    EXPECT_EQ(items(picker), QStringList({"First installed model", "llama3.2", "mistral", "qwen3"}));
    EXPECT_EQ(picker->currentText(), QStringLiteral("mistral"));
    picker->setCurrentIndex(0);
    emit picker->activated(0);
    EXPECT_EQ(Settings::value(SettingsKey::reportModel), QString());

    // The server goes away: the list empties, the stored model would stay.
    Settings::setValue(SettingsKey::reportModel, QStringLiteral("qwen3"));
    ollama.clearRoutes();
    ollama.onJson("GET", "/api/tags", 200, R"({"models":[]})");
    emit find<QPushButton>("refreshButton")->clicked();
    ASSERT_TRUE(settled(window->model()));
    EXPECT_EQ(items(picker), QStringList({"First installed model", "qwen3"}));
    EXPECT_EQ(find<QLabel>("ollamaStatus")->text(), QStringLiteral("Running, but no chat models installed."));
}

TEST_F(SettingsWindowTest, SizePickerStoresExactlyTheChoiceAndAnnouncesItOnce) {
    Settings::setValue(SettingsKey::scale, 1.5);
    open();
    auto* picker = find<QComboBox>("sizePicker");
    EXPECT_EQ(picker->currentIndex(), -1) << "an odd stored size selects nothing";
    picker->setCurrentIndex(1);
    emit picker->activated(1);
    EXPECT_EQ(Settings::value(SettingsKey::scale), 2.0);
    EXPECT_EQ(sizeNotices, 1);
    emit picker->activated(1);
    EXPECT_EQ(sizeNotices, 1);
}

TEST_F(SettingsWindowTest, RowsFollowTheirSettingsAndTheModel) {
    Settings::setValue(SettingsKey::recordActivity, false);
    loginItem.failure = LoginItemError{LoginItemError::Kind::write, QStringLiteral("No space left on device")};
    SettingsWindow& w = open();
    auto* titles = find<QAbstractButton>("windowTitlesSwitch");
    EXPECT_FALSE(titles->isEnabled()) << "greyed out while activity is not recorded";
    EXPECT_FALSE(find<QLabel>("recordingLimitation")->isVisibleTo(&w)) << "this session sees other windows";

    auto* record = find<QAbstractButton>("recordActivitySwitch");
    record->click();
    EXPECT_TRUE(Settings::value(SettingsKey::recordActivity));
    EXPECT_TRUE(titles->isEnabled());
    titles->click();
    EXPECT_TRUE(Settings::value(SettingsKey::recordWindowTitles));

    auto* login = find<QAbstractButton>("launchAtLoginSwitch");
    const int height = w.height();
    login->click();
    EXPECT_FALSE(login->isChecked()) << "back to the real state";
    auto* error = find<QLabel>("launchAtLoginError");
    EXPECT_TRUE(error->isVisibleTo(&w));
    EXPECT_EQ(error->text(), QStringLiteral("The autostart entry could not be written: No space left on device"));
    EXPECT_GT(w.height(), height) << "the window grows to show the error";
    loginItem.failure.reset();
    login->click();
    EXPECT_TRUE(login->isChecked());
    EXPECT_FALSE(error->isVisibleTo(&w));

    find<QTimeEdit>("reportTimeEdit")->setTime(QTime(7, 5));
    EXPECT_EQ(Settings::value(SettingsKey::reportMinutes), 425);
}

TEST_F(SettingsWindowTest, ButtonsReachTheWorkspacePageAndTheApp) {
    RecordedLinks links;
    open();
    emit find<QPushButton>("getKeyButton")->clicked();
    ASSERT_EQ(links.links.size(), 1);
    EXPECT_EQ(links.links[0], QUrl(workspace.baseUrl() + QStringLiteral("/settings")));

    emit find<QPushButton>("writeReportButton")->clicked();
    emit find<QPushButton>("openReportsButton")->clicked();
    EXPECT_EQ(reportsAsked, QList<QDateTime>({clock.now()}));
    EXPECT_EQ(foldersOpened, 1);

    Settings::setValue(SettingsKey::corvaleURL, QStringLiteral("http://exa mple/%%"));
    emit find<QPushButton>("getKeyButton")->clicked();
    EXPECT_EQ(links.links.size(), 1) << "no workspace address, nothing opened";
}

} // namespace
