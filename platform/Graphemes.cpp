#include "platform/Graphemes.h"

#include <QTextBoundaryFinder>

namespace Graphemes {

qsizetype count(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() >= 0)
        ++characters;
    return characters;
}

QString left(const QString& text, qsizetype limit) {
    if (limit <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() >= 0)
        if (++characters == limit)
            return text.left(finder.position());
    return text;
}

QString elided(const QString& text, qsizetype longest, qsizetype kept) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    qsizetype cut = 0;
    while (finder.toNextBoundary() >= 0) {
        if (++characters == kept)
            cut = finder.position();
        if (characters > longest)
            return text.left(cut) + QStringLiteral("…");
    }
    return text;
}

} // namespace Graphemes
