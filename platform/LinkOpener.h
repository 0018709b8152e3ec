#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// The one way the app opens a link in the user's browser. Links come from the workspace (notifications,
// answers, uploads), so only http and https addresses with a host are handed to the desktop;
// anything else (file:, javascript:, custom schemes) is refused.
namespace LinkOpener {
bool isOpenable(const QUrl& url);
// True when the link was handed to the desktop's opener.
bool open(const QUrl& url);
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
