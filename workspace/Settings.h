#pragma once

#include "workspace/Language.h"

#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <optional>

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
QString supportURL();
} // namespace AppIdentity

namespace Settings {
inline constexpr auto defaultCorvaleURL = "https://onyra.app/corvale";
inline constexpr auto defaultOllamaURL = "http://localhost:11434";

void registerDefaults();

// Stored value, else the registered default, else an invalid QVariant.
QVariant value(const QString& key);
bool contains(const QString& key); // stored, not merely registered
void setValue(const QString& key, const QVariant& value);
void remove(const QString& key);

bool boolValue(const QString& key);
double doubleValue(const QString& key);
int intValue(const QString& key);
QString stringValue(const QString& key);

std::optional<QUrl> corvaleURL();
QUrl ollamaURL();
std::optional<AppLanguage> workspaceLanguage();

// The backing store; tests point it at a private file.
QSettings& store();
void useStoreFile(const QString& path);
} // namespace Settings
