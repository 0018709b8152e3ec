#pragma once

#include "stage/ClosureMenuItem.h"

#include <QAction>
#include <QMenu>
#include <QStringList>

// Reading menus in tests the way a person reads them.
namespace menuinspect {

// What a menu shows, "---" for a separator; a submenu parent is followed by its items in brackets.
inline QStringList titles(const QList<QAction*>& items) {
    QStringList out;
    for (QAction* item : items) {
        if (item->isSeparator())
            out << QStringLiteral("---");
        else if (auto* closure = qobject_cast<ClosureMenuItem*>(item))
            out << closure->title();
        else
            out << item->text();
        if (item->menu())
            out << QStringLiteral("[") + titles(item->menu()->actions()).join(QStringLiteral(" | ")) +
                       QStringLiteral("]");
    }
    return out;
}

inline QAction* find(const QList<QAction*>& items, const QString& title) {
    for (QAction* item : items)
        if (!item->isSeparator() && titles({item}).value(0) == title)
            return item;
    return nullptr;
}

} // namespace menuinspect
