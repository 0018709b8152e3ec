#pragma once

#include <QColor>
#include <QString>
#include <optional>

// The status icon of the balloon's card.
enum class BalloonStatus { plain, working, success, notice, warning, failure };

struct BalloonSymbol {
    QString name; // a name the symbols module draws
    QColor color;
    bool operator==(const BalloonSymbol&) const = default;
};

// The icon of a status; plain and working show none (working shows the spinner).
std::optional<BalloonSymbol> symbol(BalloonStatus status);
