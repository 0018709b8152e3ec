#pragma once

#include <QAbstractNativeEventFilter>
#include <QMap>
#include <QObject>
#include <QString>
#include <memory>

// Desktop-wide key combinations that reach the app whichever window has the keyboard. Each grab is one key
// (an X keysym) with a modifier mask; a grab can fail on its own (another program holds the combination)
// while the others still work. Presses arrive as `pressed(id)` on the main thread.
class GlobalHotKeys : public QObject {
    Q_OBJECT
public:
    // X modifier bits.
    static constexpr quint32 shiftMask = 1 << 0;
    static constexpr quint32 lockMask = 1 << 1; // Caps Lock
    static constexpr quint32 controlMask = 1 << 2;
    static constexpr quint32 mod1Mask = 1 << 3; // Alt
    static constexpr quint32 mod2Mask = 1 << 4; // Num Lock
    static constexpr quint32 mod4Mask = 1 << 6; // Super
    static constexpr quint32 controlAlt = controlMask | mod1Mask;

    using QObject::QObject;

    // True when the combination is now the app's; `id` names it in `pressed` and `ungrab`.
    virtual bool grab(quint32 id, quint32 keySym, quint32 modifiers) = 0;
    virtual void ungrab(quint32 id) = 0;

signals:
    void pressed(quint32 id);
};

// Grabs on the X root window, also with Caps Lock and Num Lock on, so the combination works whatever the
// lock keys say; presses are picked out of Qt's own xcb event stream.
class X11GlobalHotKeys final : public GlobalHotKeys, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    // None when the app does not run on an X display (offscreen, Wayland without XWayland).
    static std::unique_ptr<X11GlobalHotKeys> forApplication(QObject* parent = nullptr);
    ~X11GlobalHotKeys() override;

    bool grab(quint32 id, quint32 keySym, quint32 modifiers) override;
    void ungrab(quint32 id) override;
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Why the last grab failed, for the one line the app writes.
    QString lastError() const { return m_lastError; }

private:
    struct Grab {
        quint8 keyCode;
        quint32 modifiers;
    };
    X11GlobalHotKeys(void* connection, quint32 root, QObject* parent);
    quint8 keyCodeFor(quint32 keySym) const;
    void release(const Grab& grab) const;

    void* m_connection; // xcb_connection_t, owned by Qt
    quint32 m_root;
    QMap<quint32, Grab> m_grabs;
    QString m_lastError;
};
