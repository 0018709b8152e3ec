#pragma once

class QString;

// Whether something listens on the local (AF_UNIX) socket at `path`: one connect, closed at once.
bool unixSocketAnswers(const QString& path);
