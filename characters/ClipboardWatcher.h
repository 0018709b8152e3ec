#pragma once

#include "characters/Capture.h"

#include <QDateTime>
#include <QMimeData>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class FrontmostApp;

// The clipboard as the watcher sees it: a count that grows with every new copy, and its contents.
class ClipboardSource {
public:
    virtual ~ClipboardSource() = default;
    virtual quint64 changeCount() const = 0;
    // Valid until the next copy; may be null.
    virtual const QMimeData* mimeData() const = 0;
    // The copy was made by this program.
    virtual bool ownedByThisProgram() const = 0;
    // Told after each new copy, so that the watcher can sleep while nothing is copied.
    std::function<void()> onCopy;
};

// The desktop's clipboard; counts the change announcements of QClipboard.
class SystemClipboard final : public QObject, public ClipboardSource {
    Q_OBJECT
public:
    explicit SystemClipboard(QObject* parent = nullptr);
    quint64 changeCount() const override { return m_count; }
    const QMimeData* mimeData() const override;
    bool ownedByThisProgram() const override;

private:
    quint64 m_count = 0;
};

// Notices copies made in other applications and offers the latest one once, within five minutes.
class ClipboardWatcher final : public QObject {
    Q_OBJECT
public:
    struct Offer {
        Capture::Kind kind;
        std::optional<QString> app;
        // What was on the clipboard when the offer was made, and the clipboard's count then.
        std::shared_ptr<const QMimeData> content;
        quint64 changeCount = 0;
    };

    static constexpr std::chrono::seconds offerWindow{300};

    // The watcher of the desktop's clipboard; needs the application object.
    static ClipboardWatcher& shared();

    ClipboardWatcher(ClipboardSource& pasteboard, FrontmostApp& frontmost, Clock& clock, QObject* parent = nullptr);

    // Begins the one-second check; later calls do nothing. The check runs a second after each copy and sleeps
    // while nothing is copied (between copies it would find nothing new).
    void start();
    // One look at the clipboard; the timer calls it a second after a copy.
    void check();
    // The kind, source application and content of a recent copy made elsewhere, at most once per copy.
    std::optional<Offer> takeOffer();
    // Nothing was copied since the offer was made.
    bool isUnchanged(const Offer& offer) const { return m_pasteboard.changeCount() == offer.changeCount; }

    ClipboardSource& pasteboard() const { return m_pasteboard; }
    // Display name of the application the last outside copy came from.
    std::optional<QString> copiedIn() const { return m_copiedIn; }
    bool isStarted() const { return m_timer != nullptr; }
    bool isCheckPending() const { return m_timer && m_timer->isActive(); }

private:
    ClipboardSource& m_pasteboard;
    FrontmostApp& m_frontmost;
    Clock& m_clock;
    quint64 m_seen = 0;
    // When the last outside copy was noticed, as wall time (which also runs while the computer
    // sleeps) and as the monotonic count (which a clock set back does not move).
    std::optional<QDateTime> m_copiedAt;
    std::optional<std::chrono::milliseconds> m_copiedAtMonotonic;
    std::optional<QString> m_copiedIn;
    std::optional<quint64> m_offered;
    QTimer* m_timer = nullptr;
};
