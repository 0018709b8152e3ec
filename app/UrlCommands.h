#pragma once

#include <QMap>
#include <QString>
#include <QUrl>
#include <optional>

class AppDelegate;

// The commands other programs and links send through the onyracorvale: scheme. Everything in a link is outside
// input: it picks a command from a fixed table and is otherwise only shown as plain text or passed as a value.
namespace LinkCommands {

inline constexpr auto scheme = "onyracorvale";

void run(const QUrl& url, AppDelegate& app);

// The parts of a link, as the commands read them (exposed for tests).
QMap<QString, QString> parameters(const QUrl& url);
QString command(const QUrl& url);
// Whether a workspace address from a link may receive the desktop key: https, or plain http only to this computer.
bool isAcceptedWorkspace(const QString& address);
// Whether a text holds controls, line breaks or formatting marks (bidirectional overrides and the like), and the
// text with each of them written as a visible \uXXXX.
bool hasHiddenCharacters(const QString& text);
QString visibleText(const QString& text);

} // namespace LinkCommands
