#pragma once

#include "workspace/Language.h"

#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>
#include <type_traits>

class QSettings;

// In-process announcements of settings that observers react to.
class SettingsNotifier : public QObject {
    Q_OBJECT
public:
    static SettingsNotifier& shared();

signals:
    void settingsDidChange(); // "CorvaleAgentsSettingsDidChange"
    void languageDidChange(); // "CorvaleAgentsLanguageDidChange"
    // A stored setting was written or removed, whoever did it; main thread.
    void valueDidChange(const QString& key);
};

namespace AppIdentity {
inline constexpr auto displayName = "Onyra Corvale Agents";
// "Onyra Corvale Agents" in the user's application data folder; never created here.
QString supportPath();
} // namespace AppIdentity

namespace Settings {
inline constexpr auto defaultCorvaleURL = "https://onyra.app/corvale";
inline constexpr auto defaultOllamaURL = "http://localhost:11434";

// A stored setting: its name in the settings file, its type, and its registered default.
template <typename T> struct Key {
    QString name;
    T fallback{};
};

// Puts the defaults of the key table in place; the application does it first thing at launch. Until
// then an absent setting reads as its type's empty value.
void registerDefaults();

namespace detail {
bool defaultsRegistered();
QVariant read(const QString& name); // invalid when absent
bool has(const QString& name);
void write(const QString& name, const QVariant& value);
void erase(const QString& name);
} // namespace detail

// The stored value converted to the key's type, else the key's registered default.
template <typename T> T value(const Key<T>& key) {
    const QVariant stored = detail::read(key.name);
    if (!stored.isValid())
        return detail::defaultsRegistered() ? key.fallback : T{};
    if constexpr (std::is_same_v<T, QVariant>)
        return stored;
    else
        return stored.value<T>();
}
template <typename T> bool contains(const Key<T>& key) { return detail::has(key.name); } // stored, not a fallback
template <typename T> void setValue(const Key<T>& key, const std::type_identity_t<T>& value) {
    detail::write(key.name, QVariant(value));
}
template <typename... T> void remove(const Key<T>&... keys) { (detail::erase(keys.name), ...); }

std::optional<QUrl> corvaleURL();
QUrl ollamaURL();
std::optional<AppLanguage> workspaceLanguage();

// The backing store; tests point it at a private file.
QSettings& store();
void useStoreFile(const QString& path);

// Why the settings file is not used. The app then runs on its defaults, kept in memory only, and never writes the
// file; and it takes no workspace address it was not given until the user has seen the problem.
enum class StoreProblem { none, notAFile, tooLarge, unreadable };
StoreProblem storeProblem();
QString storeFilePath();
// The user has been shown the problem (the settings window is open): the default workspace counts again.
void storeProblemSeen();
} // namespace Settings

// Every setting the app stores. The names are those of the settings file, so renaming one loses what
// users have stored under it.
namespace SettingsKey {
using Settings::Key;
inline const Key<bool> isMuted{QStringLiteral("isMuted"), false};
inline const Key<double> scale{QStringLiteral("scale"), 1.0};
inline const Key<QString> corvaleURL{QStringLiteral("corvaleURL"), QString::fromUtf8(Settings::defaultCorvaleURL)};
inline const Key<bool> idleAnimations{QStringLiteral("idleAnimations"), true};
inline const Key<bool> speakAnswers{QStringLiteral("speakAnswers"), false};
inline const Key<bool> notifications{QStringLiteral("notifications"), true};
inline const Key<QString> ollamaURL{QStringLiteral("ollamaURL"), QString::fromUtf8(Settings::defaultOllamaURL)};
inline const Key<QString> ollamaModel{QStringLiteral("ollamaModel")};
inline const Key<QString> reportModel{QStringLiteral("reportModel")};
inline const Key<bool> recordActivity{QStringLiteral("recordActivity"), true};
inline const Key<bool> recordWindowTitles{QStringLiteral("recordWindowTitles"), false};
inline const Key<int> reportMinutes{QStringLiteral("reportMinutes"), 1050}; // 17:30
inline const Key<QString> language{QStringLiteral("language")};             // empty: automatic
inline const Key<QString> workspaceLanguage{QStringLiteral("workspaceLanguage")};
inline const Key<QString> lastUsedAgent{QStringLiteral("lastUsedAgent")};
inline const Key<QString> dayEndOffered{QStringLiteral("dayEndOffered")}; // the day, ISO
inline const Key<QRect> characterWindowFrame{QStringLiteral("CharacterWindow frame")};
// An agent's recent thread in one workspace (a map of "id" and "used"), one per workspace and agent.
Key<QVariant> thread(const QString& workspace, const QString& agent);
} // namespace SettingsKey
