#pragma once

#include <QString>

// Text measured and cut in characters as the user sees them, so that an emoji, a flag or an accented
// letter is neither split nor counted twice.
namespace Graphemes {

qsizetype count(const QString& text);

// The first `limit` characters; all of `text` when it is no longer.
QString left(const QString& text, qsizetype limit);

// When `text` has more than `longest` characters: its first `kept` and "…"; else `text` itself.
QString elided(const QString& text, qsizetype longest, qsizetype kept);

} // namespace Graphemes
