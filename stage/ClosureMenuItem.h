#pragma once

#include <QAction>
#include <QKeySequence>
#include <QString>
#include <functional>

// A menu item that runs a stored action: every menu item of the app that does something is one (separators and
// submenu parents are plain QActions). Menus are rebuilt each time they open, so items live as long as their menu.
class ClosureMenuItem : public QAction {
    Q_OBJECT
public:
    // The title is shown as it stands: workspace text such as a project's name may hold "&", which a menu would
    // otherwise take as a mnemonic marker.
    ClosureMenuItem(const QString& title, const QKeySequence& keyEquivalent, std::function<void()> run,
                    QObject* parent);

    // The title as given, without the mnemonic escaping.
    QString title() const;

    // An item that opens a workspace page (a path such as "/approvals") in the browser; it does nothing while no
    // workspace address can be formed. It does not depend on any stage.
    static ClosureMenuItem* corvaleLink(const QString& title, const QString& path, QObject* parent);

    std::function<void()> run;

public slots:
    void runClosure();
};
