#include "characters/ClipboardWatcher.h"

#include "platform/Clock.h"
#include "platform/FrontmostApp.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

SystemClipboard::SystemClipboard(QObject* parent) : QObject(parent) {
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, [this] {
        ++m_count;
        if (onCopy)
            onCopy();
    });
}

const QMimeData* SystemClipboard::mimeData() const { return QGuiApplication::clipboard()->mimeData(); }

bool SystemClipboard::ownedByThisProgram() const { return QGuiApplication::clipboard()->ownsClipboard(); }

ClipboardWatcher& ClipboardWatcher::shared() {
    static SystemClipboard clipboard;
    static ClipboardWatcher watcher(clipboard, FrontmostApp::system(), Clock::system());
    return watcher;
}

ClipboardWatcher::ClipboardWatcher(ClipboardSource& pasteboard, FrontmostApp& frontmost, Clock& clock, QObject* parent)
    : QObject(parent), m_pasteboard(pasteboard), m_frontmost(frontmost), m_clock(clock),
      // What was copied before we started is never offered.
      m_seen(pasteboard.changeCount()) {}

void ClipboardWatcher::start() {
    if (m_timer)
        return;
    m_timer = new QTimer(this);
    m_timer->setInterval(1000);
    m_timer->setTimerType(Qt::CoarseTimer);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, &ClipboardWatcher::check);
    m_pasteboard.onCopy = [self = QPointer(this)] {
        if (self && self->m_timer && !self->m_timer->isActive())
            self->m_timer->start();
    };
    // A copy made while the watcher was being set up is looked at too.
    if (m_pasteboard.changeCount() != m_seen)
        m_timer->start();
}

void ClipboardWatcher::check() {
    if (m_timer)
        m_timer->stop(); // this look is the one a copy asked for
    const quint64 count = m_pasteboard.changeCount();
    if (count == m_seen)
        return;
    m_seen = count;
    if (Capture::isSecret(m_pasteboard.mimeData())) {
        m_copiedAt.reset();
        m_copiedAtMonotonic.reset();
        return;
    }
    const auto app = m_frontmost.current();
    const bool ours = m_pasteboard.ownedByThisProgram() || (app && app->isThisProgram);
    if (ours) {
        m_copiedAt.reset();
        m_copiedAtMonotonic.reset();
        return;
    }
    m_copiedAt = m_clock.now();
    m_copiedAtMonotonic = m_clock.monotonic();
    m_copiedIn = app && !app->name.isEmpty() ? std::optional<QString>(app->name) : std::nullopt;
}

std::optional<ClipboardWatcher::Offer> ClipboardWatcher::takeOffer() {
    check();
    if (!m_copiedAt || !m_copiedAtMonotonic)
        return std::nullopt;
    const std::chrono::milliseconds wall{m_copiedAt->msecsTo(m_clock.now())};
    if (wall >= offerWindow || m_clock.monotonic() - *m_copiedAtMonotonic >= offerWindow)
        return std::nullopt;
    if (m_offered && *m_offered == m_seen)
        return std::nullopt;
    const QMimeData* data = m_pasteboard.mimeData();
    if (Capture::isSecret(data))
        return std::nullopt;
    const auto kind = Capture::kind(data);
    if (!kind)
        return std::nullopt;
    m_offered = m_seen;
    return Offer{*kind, m_copiedIn, Capture::snapshot(data), m_seen};
}
