#include "stage/ClosureMenuItem.h"

#include "workspace/CorvaleClient.h"

namespace {

QString escapedMnemonics(QString title) { return title.replace(QLatin1Char('&'), QStringLiteral("&&")); }

} // namespace

ClosureMenuItem::ClosureMenuItem(const QString& title, const QKeySequence& keyEquivalent, std::function<void()> run,
                                 QObject* parent)
    : QAction(escapedMnemonics(title), parent), run(std::move(run)) {
    setShortcut(keyEquivalent);
    connect(this, &QAction::triggered, this, &ClosureMenuItem::runClosure);
}

QString ClosureMenuItem::title() const { return text().replace(QStringLiteral("&&"), QStringLiteral("&")); }

void ClosureMenuItem::runClosure() {
    if (run)
        run();
}

ClosureMenuItem* ClosureMenuItem::corvaleLink(const QString& title, const QString& path, QObject* parent) {
    return new ClosureMenuItem(
        title, QKeySequence(), [path] { CorvaleClient::openDashboard(path); }, parent);
}
