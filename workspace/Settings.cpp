#include "workspace/Settings.h"

#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

SettingsNotifier& SettingsNotifier::shared() {
    static SettingsNotifier notifier;
    return notifier;
}

QString AppIdentity::supportURL() {
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/") + QString::fromUtf8(displayName);
}

namespace {

std::unique_ptr<QSettings>& storage() {
    static std::unique_ptr<QSettings> settings;
    return settings;
}

QHash<QString, QVariant>& registered() {
    static QHash<QString, QVariant> defaults;
    return defaults;
}

// QSettings reads "/" as a group separator and "\" as its escape; keys such as
// "thread.https://host.dorak" must come back exactly as written.
QString storageKey(const QString& key) {
    QString out;
    out.reserve(key.size());
    for (const QChar c : key) {
        if (c == u'%')
            out += QStringLiteral("%25");
        else if (c == u'/')
            out += QStringLiteral("%2F");
        else if (c == u'\\')
            out += QStringLiteral("%5C");
        else
            out += c;
    }
    return out;
}

} // namespace

namespace Settings {

QSettings& store() {
    auto& s = storage();
    if (!s) {
        s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Onyra"),
                                        QString::fromUtf8(AppIdentity::displayName));
        // The file names the workspace and the last agent used: the user's alone. Its folder is the app's own.
        PrivateFiles::makeFolder(QFileInfo(s->fileName()).absolutePath());
        PrivateFiles::makeFile(s->fileName());
    }
    return *s;
}

void useStoreFile(const QString& path) {
    storage() = std::make_unique<QSettings>(path, QSettings::IniFormat);
    PrivateFiles::makeFile(path);
}

void registerDefaults() {
    auto& d = registered();
    d.insert(QStringLiteral("isMuted"), false);
    d.insert(QStringLiteral("scale"), 1.0);
    d.insert(QStringLiteral("corvaleURL"), QString::fromUtf8(defaultCorvaleURL));
    d.insert(QStringLiteral("idleAnimations"), true);
    d.insert(QStringLiteral("speakAnswers"), false);
    d.insert(QStringLiteral("notifications"), true);
    d.insert(QStringLiteral("ollamaURL"), QString::fromUtf8(defaultOllamaURL));
    d.insert(QStringLiteral("ollamaModel"), QString());
    d.insert(QStringLiteral("reportModel"), QString());
    d.insert(QStringLiteral("recordActivity"), true);
    d.insert(QStringLiteral("recordWindowTitles"), false);
    d.insert(QStringLiteral("reportMinutes"), 1050);
    d.insert(QStringLiteral("language"), QString());
}

QVariant value(const QString& key) {
    const auto stored = store().value(storageKey(key));
    if (stored.isValid())
        return stored;
    return registered().value(key);
}

bool contains(const QString& key) { return store().contains(storageKey(key)); }

void setValue(const QString& key, const QVariant& v) {
    store().setValue(storageKey(key), v);
    store().sync();
    emit SettingsNotifier::shared().valueDidChange(key);
}

void remove(const QString& key) {
    store().remove(storageKey(key));
    store().sync();
    emit SettingsNotifier::shared().valueDidChange(key);
}

bool boolValue(const QString& key) { return value(key).toBool(); }
double doubleValue(const QString& key) { return value(key).toDouble(); }
int intValue(const QString& key) { return value(key).toInt(); }
QString stringValue(const QString& key) { return value(key).toString(); }

std::optional<QUrl> corvaleURL() {
    QString text = stringValue(QStringLiteral("corvaleURL")).trimmed();
    while (text.endsWith(u'/'))
        text.chop(1);
    if (text.isEmpty())
        text = QString::fromUtf8(defaultCorvaleURL);
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("https://"));
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QUrl ollamaURL() {
    const QString text = stringValue(QStringLiteral("ollamaURL")).trimmed();
    const QUrl fallback(QString::fromUtf8(defaultOllamaURL));
    if (text.isEmpty())
        return fallback;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return fallback;
    return url;
}

std::optional<AppLanguage> workspaceLanguage() {
    if (!contains(QStringLiteral("workspaceLanguage")))
        return std::nullopt;
    return Language::fromRaw(stringValue(QStringLiteral("workspaceLanguage")));
}

} // namespace Settings
