#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class CharacterLibrary;
class QAction;
class QKeySequence;
class QMenu;
class QSystemTrayIcon;
class QWidget;
class StageViewController;
class TimeTracker;

// The app's item in the desktop's system tray: an icon whose tool tip carries the running workspace timer, and
// the menu that opens from it, rebuilt every time it opens. The tray has no text beside its icon, so the timer
// title lives in the tool tip. Without a tray host (no StatusNotifierItem watcher and no XEmbed tray) the item
// is not shown; the menu is then out of reach and the context menu and hot keys remain.
class StatusMenu : public QObject {
    Q_OBJECT
public:
    // What the menu reaches in the app; the application delegate fills these and outlives the menu.
    struct Hooks {
        std::function<StageViewController*()> stage; // none before the stage is set up
        std::function<void()> openCorvale;
        std::function<void()> openSettings;
        std::function<void()> quit; // default: the application quits
    };

    StatusMenu(Hooks hooks, TimeTracker& timer, QObject* parent = nullptr);
    ~StatusMenu() override;

    // Writes the running timer into the item: the tracker's changes and a language change call it.
    void showTimer();
    // Rebuilds the menu; it runs just before the menu opens.
    void menuNeedsUpdate();

    // What the item would show as its text beside the icon: " 1:15 · label", empty without a running timer.
    const QString& title() const { return m_title; }
    QString toolTip() const;
    QSystemTrayIcon& item() const { return *m_item; }
    QMenu& menu() const { return *m_menu; }

    // The characters submenu, shared with the character's context menu.
    static QMenu* charactersMenu(const std::optional<QString>& current, std::function<void(const QString&)> choose,
                                 QWidget* parent = nullptr);
    static QMenu* charactersMenu(const std::optional<QString>& current, std::function<void(const QString&)> choose,
                                 QWidget* parent, CharacterLibrary& library);

    // The label as the item's title shows it: 18 characters at most, else 17 and "…".
    static QString shortLabel(const QString& label);

private:
    QAction* add(const QString& title, const QKeySequence& key, std::function<void(StatusMenu&)> action);
    StageViewController* stage() const;
    void toggleMute();

    Hooks m_hooks;
    std::unique_ptr<QMenu> m_menu; // before the item, which shows it
    std::unique_ptr<QSystemTrayIcon> m_item;
    TimeTracker& m_timer;
    QString m_title;
};
