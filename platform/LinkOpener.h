#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

// The one way the app opens a link or a file. Links come from the workspace (notifications, answers, uploads),
// so only http and https addresses with a host are handed to the desktop; anything else (file:, javascript:,
// custom schemes) is refused. Local files are opened only when they are documents; whatever could run is shown
// in the file manager instead.
namespace LinkOpener {
bool isOpenable(const QUrl& url);
// True when the link was handed to the desktop's opener.
bool open(const QUrl& url);

// A regular file that opening cannot run: not executable, and neither by its name nor by its content a program,
// script, launcher, installer or archive of code. Folders and missing files are not documents.
bool isDocument(const QString& path);
// A document opens in its default application; anything else is revealed.
void openFile(const QString& path);
// Shows the item selected in the file manager; without one on the session bus, opens the folder holding it.
void reveal(const QString& path);
// Opens a folder in the file manager; false for anything that is not a folder.
bool openFolder(const QString& path);
} // namespace LinkOpener

// For tests: while one exists, links that reach the desktop's opener are recorded here instead of
// starting a browser. It also catches schemes that must never get through, to prove they do not.
class RecordedLinks : public QObject {
    Q_OBJECT
public:
    RecordedLinks();
    ~RecordedLinks() override;
    QList<QUrl> links;

public slots:
    void openUrl(const QUrl& url) { links.append(url); }
};
