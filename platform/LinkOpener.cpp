#include "platform/LinkOpener.h"

#include <QDesktopServices>

namespace {
const QStringList recordedSchemes{QStringLiteral("http"),   QStringLiteral("https"),
                                  QStringLiteral("file"),   QStringLiteral("javascript"),
                                  QStringLiteral("mailto"), QStringLiteral("onyracorvale")};
}

bool LinkOpener::isOpenable(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool LinkOpener::open(const QUrl& url) {
    if (!isOpenable(url))
        return false;
    return QDesktopServices::openUrl(url);
}

RecordedLinks::RecordedLinks() {
    for (const auto& scheme : recordedSchemes)
        QDesktopServices::setUrlHandler(scheme, this, "openUrl");
}

RecordedLinks::~RecordedLinks() {
    for (const auto& scheme : recordedSchemes)
        QDesktopServices::unsetUrlHandler(scheme);
}
