#include "app/SettingsWindow.h"

#include "app/SettingsModel.h"
#include "characters/DelayedWork.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

// An on/off switch: a rounded track with a knob, as settings forms show their toggles.
class SettingsSwitch : public QAbstractButton {
public:
    explicit SettingsSwitch(QWidget* parent = nullptr) : QAbstractButton(parent) {
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::StrongFocus);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override { return {38, 22}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        if (!isEnabled())
            p.setOpacity(0.45);
        const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
        const qreal radius = track.height() / 2;
        const QColor on = palette().color(QPalette::Highlight);
        const QColor off = palette().color(QPalette::Mid);
        p.setPen(Qt::NoPen);
        p.setBrush(isChecked() ? on : off);
        p.drawRoundedRect(track, radius, radius);
        const qreal knob = track.height() - 4;
        const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
        p.setBrush(QColor(0, 0, 0, 40));
        p.drawEllipse(QRectF(x, track.top() + 2.6, knob, knob));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
        if (hasFocus()) {
            QColor ring = on;
            ring.setAlpha(120);
            p.setPen(QPen(ring, 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius + 1, radius + 1);
        }
    }
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
            click();
        else
            QAbstractButton::keyPressEvent(event);
    }
};

namespace {

enum class Tone { secondary, warning, failure };

QColor toneColor(const QPalette& palette, Tone tone) {
    switch (tone) {
    case Tone::warning:
        return QColor(0xc2, 0x5e, 0x00);
    case Tone::failure:
        return QColor(0xc6, 0x28, 0x28);
    case Tone::secondary:
        break;
    }
    // Halfway between the text and the window: quieter than text, still readable.
    const QColor text = palette.color(QPalette::WindowText);
    const QColor back = palette.color(QPalette::Window);
    return QColor((text.red() * 11 + back.red() * 9) / 20, (text.green() * 11 + back.green() * 9) / 20,
                  (text.blue() * 11 + back.blue() * 9) / 20);
}

// Every label shows its text as plain text: statuses and errors carry outside words.
QLabel* label(QWidget* parent, const char* name, bool wrap = true) {
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromUtf8(name));
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(wrap);
    return l;
}

QLabel* caption(QWidget* parent, const char* name, Tone tone) {
    QLabel* l = label(parent, name);
    QFont font = l->font();
    font.setPointSizeF(font.pointSizeF() * 0.87);
    l->setFont(font);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, toneColor(palette, tone));
    l->setPalette(palette);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

template <typename T> T* named(T* widget, const char* name) {
    widget->setObjectName(QString::fromUtf8(name));
    return widget;
}

// One row of a section: a hairline above it (none on the first row) and its content.
QWidget* addRow(QFrame* section, QWidget* left, QWidget* right = nullptr, bool stretchLeft = true) {
    auto* sectionLayout = static_cast<QVBoxLayout*>(section->layout());
    auto* row = new QWidget(section);
    auto* outer = new QVBoxLayout(row);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    if (sectionLayout->count() > 0) {
        auto* line = new QFrame(row);
        line->setFixedHeight(1);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        QColor hair = palette.color(QPalette::WindowText);
        hair.setAlpha(28);
        palette.setColor(QPalette::Window, hair);
        line->setPalette(palette);
        auto* indent = new QHBoxLayout;
        indent->setContentsMargins(12, 0, 0, 0);
        indent->addWidget(line);
        outer->addLayout(indent);
    }
    auto* content = new QHBoxLayout;
    content->setContentsMargins(12, 6, 12, 6);
    content->setSpacing(12);
    left->setParent(row);
    content->addWidget(left, stretchLeft ? 1 : 0, Qt::AlignVCenter);
    if (right) {
        right->setParent(row);
        if (!stretchLeft)
            content->addStretch(1);
        content->addWidget(right, 0, Qt::AlignVCenter);
    }
    outer->addLayout(content);
    sectionLayout->addWidget(row);
    return row;
}

} // namespace

SettingsWindow::SettingsWindow(SettingsModel* model, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      m_model(model), m_scheduler(&Scheduler::main()) {
    m_model->setParent(this);
    setObjectName(QStringLiteral("settingsWindow"));

    // The form scrolls only on a screen too short for it; elsewhere the window has its full height.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidgetResizable(true);
    m_scroll->setBackgroundRole(QPalette::Window);
    m_scroll->viewport()->setBackgroundRole(QPalette::Window);
    outer->addWidget(m_scroll);
    m_page = new QWidget(m_scroll);
    m_page->setObjectName(QStringLiteral("settingsPage"));
    m_page->setBackgroundRole(QPalette::Window);
    m_scroll->setWidget(m_page);

    auto* page = new QVBoxLayout(m_page);
    page->setContentsMargins(20, 14, 20, 18);
    page->setSpacing(0);
    m_sections = page;

    // Section 1: the workspace connection.
    QFrame* corvale = addSection(m_corvaleHeader, QStringLiteral("corvaleSection"));
    m_workspaceLabel = label(this, "workspaceLabel");
    m_workspaceField = named(new QLineEdit(this), "workspaceField");
    m_workspaceField->setPlaceholderText(QString::fromUtf8(Settings::defaultCorvaleURL));
    m_workspaceField->setFixedWidth(250);
    m_workspaceLabel->setBuddy(m_workspaceField);
    addRow(corvale, m_workspaceLabel, m_workspaceField);
    m_keyLabel = label(this, "keyLabel");
    m_keyField = named(new QLineEdit(this), "keyField");
    m_keyField->setEchoMode(QLineEdit::Password);
    m_keyField->setPlaceholderText(QString::fromUtf8(desktopKeyPrefix) + QStringLiteral("…"));
    m_keyField->setFixedWidth(250);
    m_keyLabel->setBuddy(m_keyField);
    addRow(corvale, m_keyLabel, m_keyField);
    m_corvaleStatus = caption(this, "corvaleStatus", Tone::secondary);
    m_getKey = named(new QPushButton(this), "getKeyButton");
    addRow(corvale, m_corvaleStatus, m_getKey);
    m_keyHelp = caption(this, "keyHelp", Tone::secondary);
    addRow(corvale, m_keyHelp);
    m_notificationsLabel = label(this, "notificationsLabel");
    m_notifications = named(new SettingsSwitch(this), "notificationsSwitch");
    addRow(corvale, m_notificationsLabel, m_notifications);

    // Section 2: the daily report.
    QFrame* report = addSection(m_reportHeader, QStringLiteral("reportSection"));
    m_recordActivityLabel = label(this, "recordActivityLabel");
    m_recordActivity = named(new SettingsSwitch(this), "recordActivitySwitch");
    addRow(report, m_recordActivityLabel, m_recordActivity);
    m_windowTitlesLabel = label(this, "windowTitlesLabel");
    m_windowTitles = named(new SettingsSwitch(this), "windowTitlesSwitch");
    addRow(report, m_windowTitlesLabel, m_windowTitles);
    m_limitation = caption(this, "recordingLimitation", Tone::warning);
    m_limitationRow = addRow(report, m_limitation);
    m_reportTimeLabel = label(this, "reportTimeLabel");
    m_reportTime = named(new QTimeEdit(this), "reportTimeEdit");
    m_reportTime->setDisplayFormat(QStringLiteral("HH:mm"));
    m_reportTime->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_reportTime->setMinimumWidth(80);
    m_reportTimeLabel->setBuddy(m_reportTime);
    addRow(report, m_reportTimeLabel, m_reportTime);
    m_reportModelLabel = label(this, "reportModelLabel");
    m_reportModel = named(new QComboBox(this), "reportModelPicker");
    m_reportModel->setMinimumWidth(200);
    m_reportModel->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_reportModelLabel->setBuddy(m_reportModel);
    addRow(report, m_reportModelLabel, m_reportModel);
    m_ollamaLabel = label(this, "ollamaLabel");
    m_ollamaField = named(new QLineEdit(this), "ollamaField");
    m_ollamaField->setPlaceholderText(QString::fromUtf8(Settings::defaultOllamaURL));
    m_ollamaField->setFixedWidth(250);
    m_ollamaLabel->setBuddy(m_ollamaField);
    addRow(report, m_ollamaLabel, m_ollamaField);
    m_ollamaStatus = caption(this, "ollamaStatus", Tone::secondary);
    m_refresh = named(new QPushButton(this), "refreshButton");
    addRow(report, m_ollamaStatus, m_refresh);
    m_reportNote = caption(this, "reportNote", Tone::secondary);
    addRow(report, m_reportNote);
    auto* buttons = new QWidget(this);
    auto* buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(8);
    m_writeReport = named(new QPushButton(buttons), "writeReportButton");
    m_openReports = named(new QPushButton(buttons), "openReportsButton");
    buttonsLayout->addWidget(m_writeReport);
    buttonsLayout->addWidget(m_openReports);
    buttonsLayout->addStretch(1);
    addRow(report, buttons);

    // Section 3: the assistant.
    QFrame* assistant = addSection(m_assistantHeader, QStringLiteral("assistantSection"));
    m_sizeLabel = label(this, "sizeLabel");
    m_size = named(new QComboBox(this), "sizePicker");
    m_size->addItem(QString(), 1.0);
    m_size->addItem(QString(), 2.0);
    m_size->setMinimumWidth(140);
    m_sizeLabel->setBuddy(m_size);
    addRow(assistant, m_sizeLabel, m_size);
    m_idleLabel = label(this, "idleAnimationsLabel");
    m_idle = named(new SettingsSwitch(this), "idleAnimationsSwitch");
    addRow(assistant, m_idleLabel, m_idle);
    m_speakLabel = label(this, "speakAnswersLabel");
    m_speak = named(new SettingsSwitch(this), "speakAnswersSwitch");
    addRow(assistant, m_speakLabel, m_speak);

    // Section 4: general.
    QFrame* general = addSection(m_generalHeader, QStringLiteral("generalSection"));
    m_languageLabel = label(this, "languageLabel");
    m_language = named(new QComboBox(this), "languagePicker");
    m_language->addItem(QString(), QString());
    m_language->addItem(QStringLiteral("English"), QStringLiteral("en"));
    m_language->addItem(QStringLiteral("Eesti"), QStringLiteral("et"));
    m_language->setMinimumWidth(140);
    m_language->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_languageLabel->setBuddy(m_language);
    addRow(general, m_languageLabel, m_language);
    m_loginLabel = label(this, "launchAtLoginLabel");
    m_login = named(new SettingsSwitch(this), "launchAtLoginSwitch");
    addRow(general, m_loginLabel, m_login);
    m_loginError = caption(this, "launchAtLoginError", Tone::failure);
    m_loginErrorRow = addRow(general, m_loginError);
    m_hotKeyNote = caption(this, "hotKeyNote", Tone::secondary);
    addRow(general, m_hotKeyNote);

    // What the plain settings rows write.
    // A half-typed address or key is never used: the address counts once Return is pressed or the field is left,
    // the key once typing pauses (or on Return).
    connect(m_workspaceField, &QLineEdit::returnPressed, this, [this] { commitWorkspace(true); });
    connect(m_workspaceField, &QLineEdit::editingFinished, this, [this] { commitWorkspace(false); });
    connect(m_keyField, &QLineEdit::textEdited, this,
            [this] { m_keyPauseWork = m_scheduler->after(keyPause, [this] { commitKey(); }); });
    connect(m_keyField, &QLineEdit::editingFinished, this, &SettingsWindow::commitKey);
    connect(m_getKey, &QPushButton::clicked, this, [] { CorvaleClient::openDashboard(QStringLiteral("/settings")); });
    const auto storeOnClick = [this](SettingsSwitch* control, const Settings::Key<bool>& key) {
        connect(control, &QAbstractButton::clicked, this, [this, &key](bool on) {
            Settings::setValue(key, on);
            updateRows();
        });
    };
    storeOnClick(m_notifications, SettingsKey::notifications);
    storeOnClick(m_recordActivity, SettingsKey::recordActivity);
    storeOnClick(m_idle, SettingsKey::idleAnimations);
    storeOnClick(m_speak, SettingsKey::speakAnswers);
    connect(m_windowTitles, &QAbstractButton::clicked, this, [this](bool on) { m_model->setRecordWindowTitles(on); });
    connect(m_reportTime, &QTimeEdit::timeChanged, this,
            [this](QTime time) { m_model->setReportTime(QDateTime(m_model->reportTime().date(), time)); });
    connect(m_reportModel, &QComboBox::activated, this, [this](int index) {
        Settings::setValue(SettingsKey::reportModel, m_reportModel->itemData(index).toString());
    });
    connect(m_ollamaField, &QLineEdit::textEdited, this,
            [](const QString& text) { Settings::setValue(SettingsKey::ollamaURL, text); });
    connect(m_ollamaField, &QLineEdit::returnPressed, this, [this] { m_model->loadOllamaModels(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] { m_model->loadOllamaModels(); });
    connect(m_writeReport, &QPushButton::clicked, this, [this] { m_model->writeTodaysReport(); });
    connect(m_openReports, &QPushButton::clicked, this, [this] { m_model->openReportsFolder(); });
    connect(m_size, &QComboBox::activated, this, &SettingsWindow::setSize);
    connect(m_language, &QComboBox::activated, this, &SettingsWindow::setLanguage);
    connect(m_login, &QAbstractButton::clicked, this, [this](bool on) { m_model->setLaunchAtLogin(on); });

    // What the model tells.
    connect(m_model, &SettingsModel::corvaleKeyChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::corvaleStatusChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::launchAtLoginChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::launchAtLoginErrorChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::ollamaModelsChanged, this, &SettingsWindow::rebuildReportModels);
    connect(m_model, &SettingsModel::ollamaStatusChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::canReadWindowTitlesChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::recordWindowTitlesChanged, this, &SettingsWindow::syncModel);
    connect(m_model, &SettingsModel::reportTimeChanged, this, &SettingsWindow::syncModel);
    connect(&SettingsNotifier::shared(), &SettingsNotifier::languageDidChange, this,
            &SettingsWindow::languageDidChange);
    connect(&SettingsNotifier::shared(), &SettingsNotifier::valueDidChange, this, &SettingsWindow::settingChanged);

    retranslate();
    syncSettings();
    syncModel();
}

SettingsWindow::~SettingsWindow() = default;

QFrame* SettingsWindow::addSection(QLabel*& header, const QString& name) {
    if (m_sections->count() > 0)
        m_sections->addSpacing(14);
    header = new QLabel(this);
    header->setObjectName(name + QStringLiteral("Header"));
    header->setTextFormat(Qt::PlainText);
    QFont bold = header->font();
    bold.setBold(true);
    header->setFont(bold);
    header->setContentsMargins(4, 0, 0, 5);
    m_sections->addWidget(header);

    auto* section = new QFrame(this);
    section->setObjectName(name);
    const QPalette palette = section->palette();
    QColor border = palette.color(QPalette::WindowText);
    border.setAlpha(38);
    section->setStyleSheet(
        QStringLiteral("QFrame#%1 { background-color: %2; border: 1px solid %3; border-radius: 9px; }")
            .arg(name, palette.color(QPalette::Base).name(QColor::HexRgb), border.name(QColor::HexArgb)));
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 2, 0, 2);
    layout->setSpacing(0);
    m_sections->addWidget(section);
    return section;
}

QString SettingsWindow::settingsTitle() { return tr2("Onyra Corvale Agents Settings", "Onyra Corvale Agents seaded"); }

QString SettingsWindow::automaticLanguageLabel() {
    QString text = tr2("Same as Corvale", "Sama mis Corvales");
    const QString workspace = Settings::value(SettingsKey::workspaceLanguage);
    if (workspace == u"en")
        text += QStringLiteral(" (English)");
    else if (workspace == u"et")
        text += QStringLiteral(" (Eesti)");
    return text;
}

void SettingsWindow::present() {
    show();
    raise();
    activateWindow();
}

void SettingsWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Settings may have changed elsewhere while the window was hidden (a connect link, the workspace's language).
    retranslate();
    syncSettings();
    m_model->refresh();
}

void SettingsWindow::languageDidChange() {
    retranslate();
    m_model->refresh();
}

void SettingsWindow::retranslate() {
    setWindowTitle(settingsTitle());

    m_corvaleHeader->setText(QStringLiteral("Corvale"));
    m_workspaceLabel->setText(tr2("Workspace", "Tööruum"));
    m_keyLabel->setText(tr2("Desktop key", "Töölaua võti"));
    m_getKey->setText(tr2("Get a key…", "Hangi võti…"));
    m_keyHelp->setText(
        tr2("In Corvale: Personal settings → Signed-in devices → Connect desktop app. The key is kept in your keyring "
            "and opens only chat, notifications, adding files and deciding approvals sent to you. Remove the desktop "
            "app from that list to disconnect it.",
            "Corvales: Isiklikud seaded → Sisse logitud seadmed → Ühenda töölaua agendid. Võti hoitakse sinu "
            "võtmehoidjas ja see avab ainult vestluse, teavitused, failide lisamise ja sulle saadetud kinnituste "
            "otsustamise. Ühenduse katkestamiseks eemalda töölauarakendus sellest loendist."));
    m_notificationsLabel->setText(tr2("Show Corvale notifications", "Näita Corvale teavitusi"));

    m_reportHeader->setText(tr2("Daily report", "Päeva aruanne"));
    m_recordActivityLabel->setText(tr2("Record which apps I use (stays on this computer)",
                                       "Salvesta, milliseid rakendusi kasutan (jääb sellesse arvutisse)"));
    m_windowTitlesLabel->setText(tr2("Include window titles", "Kaasa akende pealkirjad"));
    m_reportTimeLabel->setText(tr2("Write the report at", "Kirjuta aruanne kell"));
    m_reportModelLabel->setText(tr2("Report model", "Aruande mudel"));
    m_ollamaLabel->setText(tr2("Ollama address", "Ollama aadress"));
    m_refresh->setText(tr2("Refresh", "Värskenda"));
    m_reportNote->setText(tr2("Reports are written by Ollama on this computer and never sent to Corvale. Activity "
                              "logs are kept for 30 days.",
                              "Aruanded kirjutab Ollama selles arvutis ja neid ei saadeta kunagi Corvalesse. "
                              "Tegevuslogisid hoitakse 30 päeva."));
    m_writeReport->setText(tr2("Write Today's Report", "Kirjuta tänane aruanne"));
    m_openReports->setText(tr2("Open Reports Folder", "Ava aruannete kaust"));

    m_assistantHeader->setText(tr2("Assistant", "Assistent"));
    m_sizeLabel->setText(tr2("Size", "Suurus"));
    m_size->setItemText(0, tr2("Original", "Algne"));
    m_size->setItemText(1, tr2("Double", "Kahekordne"));
    m_idleLabel->setText(tr2("Idle animations", "Animatsioonid jõudeajal"));
    m_speakLabel->setText(tr2("Speak answers aloud", "Loe vastused ette"));

    m_generalHeader->setText(tr2("General", "Üldine"));
    m_languageLabel->setText(tr2("Language", "Keel"));
    m_language->setItemText(0, automaticLanguageLabel());
    m_loginLabel->setText(tr2("Launch at login", "Käivita sisselogimisel"));
    m_hotKeyNote->setText(
        tr2("Summon the chat anywhere with Ctrl+Alt+Space.", "Ava vestlus kõikjal klahvidega Ctrl+Alt+Space."));

    // Switches have no text of their own; screen readers take their row's label.
    const std::pair<SettingsSwitch*, QLabel*> switches[] = {{m_notifications, m_notificationsLabel},
                                                            {m_recordActivity, m_recordActivityLabel},
                                                            {m_windowTitles, m_windowTitlesLabel},
                                                            {m_idle, m_idleLabel},
                                                            {m_speak, m_speakLabel},
                                                            {m_login, m_loginLabel}};
    for (const auto& [control, name] : switches)
        control->setAccessibleName(name->text());

    rebuildReportModels();
    updateRows();
}

void SettingsWindow::syncSettings(const QString& only) {
    const auto setText = [&only](QLineEdit* field, const Settings::Key<QString>& key) {
        if (!only.isEmpty() && only != key.name)
            return;
        const QString text = Settings::value(key);
        if (field->text() != text) {
            const QSignalBlocker block(field);
            field->setText(text);
        }
    };
    setText(m_workspaceField, SettingsKey::corvaleURL);
    setText(m_ollamaField, SettingsKey::ollamaURL);
    m_notifications->setChecked(Settings::value(SettingsKey::notifications));
    m_recordActivity->setChecked(Settings::value(SettingsKey::recordActivity));
    m_idle->setChecked(Settings::value(SettingsKey::idleAnimations));
    m_speak->setChecked(Settings::value(SettingsKey::speakAnswers));

    const double scale = Settings::value(SettingsKey::scale);
    m_size->setCurrentIndex(scale == 1.0 ? 0 : scale == 2.0 ? 1 : -1);
    const QString language = Settings::value(SettingsKey::language);
    m_language->setCurrentIndex(language == u"en" ? 1 : language == u"et" ? 2 : 0);
    rebuildReportModels();
    updateRows();
}

void SettingsWindow::commitWorkspace(bool returnPressed) {
    const QString text = m_workspaceField->text();
    const bool changed = text != Settings::value(SettingsKey::corvaleURL);
    if (changed)
        Settings::setValue(SettingsKey::corvaleURL, text);
    // Return reconnects even with the address unchanged; leaving the field only when it changed.
    if (changed || returnPressed)
        m_model->workspaceDidChange();
}

void SettingsWindow::commitKey() {
    m_keyPauseWork.reset();
    if (m_keyField->text() != m_model->corvaleKey())
        m_model->setCorvaleKey(m_keyField->text());
}

void SettingsWindow::settingChanged(const QString& key) {
    // Only the rows bound to the setting: a field the user is typing in keeps its text otherwise.
    static const QStringList bound{SettingsKey::corvaleURL.name,     SettingsKey::ollamaURL.name,
                                   SettingsKey::notifications.name,  SettingsKey::recordActivity.name,
                                   SettingsKey::idleAnimations.name, SettingsKey::speakAnswers.name,
                                   SettingsKey::scale.name,          SettingsKey::language.name,
                                   SettingsKey::reportModel.name,    SettingsKey::workspaceLanguage.name};
    if (!bound.contains(key))
        return;
    if (key == SettingsKey::workspaceLanguage.name)
        m_language->setItemText(0, automaticLanguageLabel());
    syncSettings(key);
}

void SettingsWindow::syncModel() {
    // Characters typed into the key field wait for their pause; the model's older value must not replace them.
    if (!m_keyPauseWork && m_keyField->text() != m_model->corvaleKey()) {
        const QSignalBlocker block(m_keyField);
        m_keyField->setText(m_model->corvaleKey());
    }
    m_corvaleStatus->setText(m_model->statusLine());
    m_ollamaStatus->setText(m_model->ollamaStatus());
    m_windowTitles->setChecked(m_model->recordWindowTitles());
    m_login->setChecked(m_model->launchAtLogin());
    m_loginError->setText(m_model->launchAtLoginError().value_or(QString()));
    const QTime time = m_model->reportTime().time();
    if (m_reportTime->time() != time) {
        const QSignalBlocker block(m_reportTime);
        m_reportTime->setTime(time);
    }
    updateRows();
}

void SettingsWindow::rebuildReportModels() {
    const QString stored = Settings::value(SettingsKey::reportModel);
    // The server's models and the stored choice, so a model the server no longer lists stays selectable.
    std::set<QString> names; // ordered by character codes, not by the user's locale
    for (const QString& name : m_model->ollamaModels())
        if (!name.isEmpty())
            names.insert(name);
    if (!stored.isEmpty())
        names.insert(stored);

    const QSignalBlocker block(m_reportModel);
    m_reportModel->clear();
    m_reportModel->addItem(tr2("First installed model", "Esimene paigaldatud mudel"), QString());
    for (const QString& name : names)
        m_reportModel->addItem(name, name);
    m_reportModel->setCurrentIndex(std::max(0, m_reportModel->findData(stored)));
}

void SettingsWindow::updateRows() {
    m_windowTitles->setEnabled(m_recordActivity->isChecked());
    m_windowTitlesLabel->setEnabled(m_recordActivity->isChecked());
    const QString limitation = m_model->recordingLimitation();
    m_limitation->setText(limitation);
    m_limitationRow->setVisible(!limitation.isEmpty());
    m_loginErrorRow->setVisible(m_model->launchAtLoginError().has_value());
    fitHeight();
}

void SettingsWindow::setHeightLimit(int pixels) {
    m_heightLimit = pixels;
    fitHeight();
}

void SettingsWindow::fitHeight() {
    // Fixed width; the height follows the wrapped texts and the rows shown.
    QLayout* page = m_page->layout();
    page->activate();
    const int height = page->hasHeightForWidth() ? page->heightForWidth(formWidth) : page->sizeHint().height();
    int limit = m_heightLimit.value_or(0);
    if (!m_heightLimit) {
        const QScreen* s = screen();
        // Room for the title bar and a panel.
        limit = s ? s->availableGeometry().height() - 64 : height;
    }
    if (height <= limit) {
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFixedSize(formWidth, height);
    } else {
        m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        setFixedSize(formWidth + m_scroll->verticalScrollBar()->sizeHint().width(), std::max(limit, 200));
    }
}

void SettingsWindow::setSize(int index) {
    const double scale = m_size->itemData(index).toDouble();
    if (Settings::value(SettingsKey::scale) == scale)
        return; // the same choice again is no change
    Settings::setValue(SettingsKey::scale, scale);
    emit SettingsNotifier::shared().settingsDidChange();
}

void SettingsWindow::setLanguage(int index) {
    const QString language = m_language->itemData(index).toString();
    if (Settings::value(SettingsKey::language) == language)
        return;
    Settings::setValue(SettingsKey::language, language);
    emit SettingsNotifier::shared().languageDidChange();
}
