#include "activity/ActivityRecorder.h"

#include "platform/Clock.h"
#include "platform/FrontmostApp.h"
#include "platform/Graphemes.h"
#include "platform/IdleTime.h"
#include "platform/PrivateFiles.h"
#include "platform/SessionEvents.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

namespace {

std::optional<QString> nonEmpty(const QString& s) {
    if (s.isEmpty())
        return std::nullopt;
    return s;
}

std::optional<QString> cleanTitle(const QString& raw) {
    const QString trimmed = raw.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return Graphemes::left(trimmed, 200);
}

} // namespace

ActivityRecorder::ActivityRecorder(Clock& clock, FrontmostApp& frontmost, IdleTime& idle, SessionEvents* events,
                                   QObject* parent)
    : QObject(parent), m_clock(clock), m_frontmost(frontmost), m_idle(idle) {
    if (events) {
        m_locked = events->isLocked();
        connect(events, &SessionEvents::willSleep, this, [this] { closeCurrent(m_clock.now()); });
        connect(events, &SessionEvents::locked, this, [this] {
            m_locked = true;
            closeCurrent(m_clock.now());
        });
        connect(events, &SessionEvents::unlocked, this, [this] { m_locked = false; });
    }
}

ActivityRecorder::~ActivityRecorder() = default;

ActivityRecorder& ActivityRecorder::shared() {
    static ActivityRecorder recorder(Clock::system(), FrontmostApp::system(), IdleTime::system(),
                                     &SessionEvents::system());
    return recorder;
}

const QSet<QString>& ActivityRecorder::awayBundleIDs() {
    static const QSet<QString> ids{QStringLiteral("com.apple.loginwindow"),
                                   QStringLiteral("com.apple.ScreenSaver.Engine")};
    return ids;
}

QString ActivityRecorder::folderPath() { return AppIdentity::supportPath() + QStringLiteral("/Activity"); }

QString ActivityRecorder::dayName(QDate day) { return day.toString(QStringLiteral("yyyy-MM-dd")); }

QString ActivityRecorder::filePath(QDate day) { return folderPath() + u'/' + dayName(day) + QStringLiteral(".jsonl"); }

bool ActivityRecorder::canSeeApps() const { return m_frontmost.canSeeOtherApps(); }

QString ActivityRecorder::limitationText() const {
    if (canSeeApps())
        return {};
    return tr2("This session (Wayland) does not let programs see which application is in front, so no activity is "
               "recorded. Log in to an X11 session to record activity.",
               "See seanss (Wayland) ei näita programmidele, milline rakendus on ees, seega tegevust ei salvestata. "
               "Tegevuse salvestamiseks logi sisse X11-seanssi.");
}

void ActivityRecorder::start() {
    if (m_timer)
        return;
    // The logs carry window titles: the folders and files are the user's alone.
    PrivateFiles::makeFolder(AppIdentity::supportPath());
    PrivateFiles::makeFolder(folderPath());
    deleteOldLogs();
    m_retentionDay = m_clock.now().toLocalTime().date();
    m_timer = std::make_unique<QTimer>();
    m_timer->setInterval(sampleSeconds * 1000);
    // Whole seconds are precise enough, and let the system batch the wake-ups.
    m_timer->setTimerType(Qt::VeryCoarseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, [self = QPointer(this)] {
        if (self)
            self->sample();
    });
    m_timer->start();
    if (auto* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, m_timer.get(), &QTimer::stop);
    sample();
}

void ActivityRecorder::sample() {
    const QDateTime now = m_clock.now();

    // The app runs for weeks: old logs go when the day changes, not only at start.
    const QDate today = now.toLocalTime().date();
    if (m_timer && m_retentionDay != today) {
        m_retentionDay = today;
        deleteOldLogs();
    }

    // A gap since the stretch last grew was no use: the stretch ends where the samples stopped.
    if (m_current && m_current->end.secsTo(now) > gapSeconds)
        closeCurrent(m_current->end);

    if (!Settings::value(SettingsKey::recordActivity)) {
        closeCurrent(now);
        return;
    }
    const double idle = m_idle.secondsSinceLastInput().value_or(0.0);
    if (idle > idleSeconds) {
        closeCurrent(now.addMSecs(-qint64(idle * 1000)));
        return;
    }
    if (m_locked) {
        closeCurrent(now);
        return;
    }
    const std::optional<FrontmostAppInfo> app = m_frontmost.current();
    if (!app)
        return;
    const std::optional<QString> bundleID = nonEmpty(app->bundleId);
    if (bundleID && awayBundleIDs().contains(*bundleID)) {
        closeCurrent(now);
        return;
    }
    // Told by the process behind the window: on X11 any program may choose our window class.
    if (app->isThisProgram) {
        if (m_current)
            m_current->end = now;
        return;
    }
    QString name = app->name;
    if (name.isEmpty())
        name = bundleID.value_or(QStringLiteral("Unknown app"));
    std::optional<QString> title;
    if (Settings::value(SettingsKey::recordWindowTitles))
        title = cleanTitle(app->windowTitle);

    if (m_current && m_current->bundleID == bundleID && m_current->title == title &&
        m_current->start.secsTo(now) < splitSeconds &&
        m_current->start.toLocalTime().date() == now.toLocalTime().date()) {
        m_current->end = now;
        return;
    }
    closeCurrent(now);
    m_current = ActivitySpan{now, now, name, bundleID, title};
}

void ActivityRecorder::closeCurrent(QDateTime at) {
    if (!m_current)
        return;
    ActivitySpan span = std::move(*m_current);
    m_current.reset();
    QDateTime end = std::min(at, m_clock.now());
    if (end < span.start)
        end = span.start;
    span.end = end;
    if (span.start.msecsTo(span.end) >= 1000)
        append(span);
}

void ActivityRecorder::append(const ActivitySpan& span) {
    QByteArray line = span.toJsonLine();
    line += '\n';
    QFile file(filePath(span.start.toLocalTime().date()));
    if (file.exists()) {
        if (!file.open(QIODevice::ReadWrite))
            return;
        // A crash or a full disk may have left a torn last line: never glue onto it.
        if (const qint64 size = file.size(); size > 0 && file.seek(size - 1)) {
            char last = 0;
            if (file.getChar(&last) && last != '\n')
                line.prepend('\n');
        }
        file.seek(file.size());
        file.write(line);
        return;
    }
    if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        file.write(line);
}

QList<ActivitySpan> ActivityRecorder::spans(QDate day) const {
    QList<ActivitySpan> out;
    QFile file(filePath(day));
    if (file.open(QIODevice::ReadOnly)) {
        // Line by line, so that one torn or foreign line costs only itself, not the whole day.
        const QByteArray data = file.readAll();
        out = ActivitySpan::readLines(data);
        out.removeIf([](const ActivitySpan& s) { return awayBundleIDs().contains(s.bundleID.value_or(QString())); });
    }
    if (m_current && m_current->start.toLocalTime().date() == day)
        out.append(*m_current);
    return out;
}

void ActivityRecorder::deleteOldLogs() {
    const QDateTime now = m_clock.now().toLocalTime();
    const QDateTime cutoff = now.addDays(-keepDays);
    if (!cutoff.isValid())
        return;
    QDir dir(folderPath());
    if (!dir.exists())
        return;
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QFileInfo info(name);
        if (info.suffix() != u"jsonl")
            continue;
        const QDate day = QDate::fromString(info.completeBaseName(), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            continue;
        if (QDateTime(day, QTime(0, 0)) < cutoff)
            dir.remove(name);
    }
}
