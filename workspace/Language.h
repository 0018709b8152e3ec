#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

enum class AppLanguage { en, et };

namespace Language {
// The language in effect, decided afresh at every call.
AppLanguage current();
// Asks the workspace's company record for its language in the background.
void refreshWorkspaceLanguage();
// The same fetch as a task that ends when the answer is stored (or dropped).
QCoro::Task<> fetchWorkspaceLanguage();

QString rawValue(AppLanguage language);
std::optional<AppLanguage> fromRaw(const QString& raw);
} // namespace Language

// A user text written once at its point of use in both languages.
inline QString tr2(const char* english, const char* estonian) {
    return QString::fromUtf8(Language::current() == AppLanguage::et ? estonian : english);
}
inline QString tr2(const QString& english, const QString& estonian) {
    return Language::current() == AppLanguage::et ? estonian : english;
}
