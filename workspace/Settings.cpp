#include "workspace/Settings.h"

#include "platform/PrivateFiles.h"

#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <memory>

SettingsNotifier& SettingsNotifier::shared() {
    static SettingsNotifier notifier;
    return notifier;
}

QString AppIdentity::supportPath() {
    const auto base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return base + QStringLiteral("/") + QString::fromUtf8(displayName);
}

namespace {

std::unique_ptr<QSettings>& storage() {
    static std::unique_ptr<QSettings> settings;
    return settings;
}

bool& registered() {
    static bool defaults = false;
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

void registerDefaults() { registered() = true; }

namespace detail {

bool defaultsRegistered() { return registered(); }

QVariant read(const QString& name) { return store().value(storageKey(name)); }

bool has(const QString& name) { return store().contains(storageKey(name)); }

void write(const QString& name, const QVariant& v) {
    store().setValue(storageKey(name), v);
    store().sync();
    emit SettingsNotifier::shared().valueDidChange(name);
}

void erase(const QString& name) {
    store().remove(storageKey(name));
    store().sync();
    emit SettingsNotifier::shared().valueDidChange(name);
}

} // namespace detail

std::optional<QUrl> corvaleURL() {
    QString text = value(SettingsKey::corvaleURL).trimmed();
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
    const QString text = value(SettingsKey::ollamaURL).trimmed();
    const QUrl fallback(QString::fromUtf8(defaultOllamaURL));
    if (text.isEmpty())
        return fallback;
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty())
        return fallback;
    return url;
}

std::optional<AppLanguage> workspaceLanguage() {
    if (!contains(SettingsKey::workspaceLanguage))
        return std::nullopt;
    return Language::fromRaw(value(SettingsKey::workspaceLanguage));
}

} // namespace Settings

Settings::Key<QVariant> SettingsKey::thread(const QString& workspace, const QString& agent) {
    return {QStringLiteral("thread.") + workspace + u'.' + agent};
}
