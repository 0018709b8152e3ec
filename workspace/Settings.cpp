#include "workspace/Settings.h"

#include "platform/PrivateFiles.h"
#include "workspace/Log.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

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

struct StoreState {
    Settings::StoreProblem problem = Settings::StoreProblem::none;
    QString path;
    bool seen = false;
};

StoreState& storeState() {
    static StoreState state;
    return state;
}

// A settings file holds a few lines; anything near this is not one the app wrote.
constexpr qint64 largestStoreFile = 1 << 20;

// Looked at before the file is read: reading a FIFO or a device would wait for ever or without end.
Settings::StoreProblem checkStoreFile(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT ? Settings::StoreProblem::none : Settings::StoreProblem::unreadable;
    struct stat info {};
    Settings::StoreProblem problem = Settings::StoreProblem::none;
    if (::fstat(fd, &info) != 0)
        problem = Settings::StoreProblem::unreadable;
    else if (!S_ISREG(info.st_mode))
        problem = Settings::StoreProblem::notAFile;
    else if (info.st_size > largestStoreFile)
        problem = Settings::StoreProblem::tooLarge;
    ::close(fd);
    return problem;
}

// The store for the file at `path`, or, when the file cannot be used, one in memory that never writes it.
std::unique_ptr<QSettings> openStore(const QString& path, const std::function<std::unique_ptr<QSettings>()>& make) {
    StoreState& state = storeState();
    state = {checkStoreFile(path), path, false};
    std::unique_ptr<QSettings> settings;
    if (state.problem == Settings::StoreProblem::none) {
        settings = make();
        if (settings->status() == QSettings::AccessError)
            state.problem = Settings::StoreProblem::unreadable;
    }
    if (state.problem != Settings::StoreProblem::none) {
        qCWarning(workspaceLog).noquote()
            << QStringLiteral("The settings file cannot be read; running on defaults and leaving "
                              "it as it is: ") +
                   path;
        settings = std::make_unique<QSettings>(QString(), QSettings::IniFormat);
    }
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
        // Where QSettings keeps the user's file for this organisation and application.
        const QString path = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                             QStringLiteral("/Onyra/") + QString::fromUtf8(AppIdentity::displayName) +
                             QStringLiteral(".ini");
        s = openStore(path, [] {
            return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Onyra"),
                                               QString::fromUtf8(AppIdentity::displayName));
        });
        // The file names the workspace and the last agent used: the user's alone. Its folder is the app's own.
        if (storeState().problem == StoreProblem::none) {
            PrivateFiles::makeFolder(QFileInfo(s->fileName()).absolutePath());
            PrivateFiles::makeFile(s->fileName());
        }
    }
    return *s;
}

void useStoreFile(const QString& path) {
    storage() = openStore(path, [&path] { return std::make_unique<QSettings>(path, QSettings::IniFormat); });
    if (storeState().problem == StoreProblem::none)
        PrivateFiles::makeFile(path);
}

StoreProblem storeProblem() {
    store();
    return storeState().problem;
}

QString storeFilePath() {
    store();
    return storeState().path;
}

void storeProblemSeen() { storeState().seen = true; }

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
    // Settings that could not be read may have named another workspace: the default one is not the user's choice
    // until they have seen why.
    if (storeProblem() != StoreProblem::none && !storeState().seen && !contains(SettingsKey::corvaleURL))
        return std::nullopt;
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
