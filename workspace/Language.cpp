#include "workspace/Language.h"

#include "platform/Network.h"
#include "workspace/Settings.h"

#include <QCoroNetworkReply>
#include <QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <memory>

namespace Language {

QString rawValue(AppLanguage language) {
    return language == AppLanguage::et ? QStringLiteral("et") : QStringLiteral("en");
}

std::optional<AppLanguage> fromRaw(const QString& raw) {
    if (raw == u"en")
        return AppLanguage::en;
    if (raw == u"et")
        return AppLanguage::et;
    return std::nullopt;
}

AppLanguage current() {
    const QString chosen = Settings::value(SettingsKey::language);
    if (auto explicitChoice = fromRaw(chosen))
        return *explicitChoice;
    if (auto workspace = Settings::workspaceLanguage())
        return *workspace;
    return QLocale::system().language() == QLocale::Estonian ? AppLanguage::et : AppLanguage::en;
}

QCoro::Task<> fetchWorkspaceLanguage() {
    const auto base = Settings::corvaleURL();
    if (!base)
        co_return;
    const QUrl address(base->toString(QUrl::FullyEncoded) + QStringLiteral("/api/company"), QUrl::StrictMode);
    if (!address.isValid())
        co_return;

    // No credentials: the company record is public.
    QNetworkRequest request(address);
    request.setTransferTimeout(15'000);
    request.setRawHeader("Accept", "application/json");
    ReplyPtr reply(sharedNetwork().get(request));
    co_await reply.get();

    // Qt reports HTTP errors as reply errors too; only failures below HTTP mean a broken answer.
    if (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied)
        co_return;
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() != 200)
        co_return;
    const auto doc = QJsonDocument::fromJson(reply->readAll());
    if (!doc.isObject())
        co_return;
    const auto field = doc.object().value(QStringLiteral("language"));
    if (!field.isString())
        co_return;
    const auto received = fromRaw(field.toString());
    if (!received || received == Settings::workspaceLanguage())
        co_return;

    const AppLanguage before = current();
    Settings::setValue(SettingsKey::workspaceLanguage, rawValue(*received));
    if (current() != before)
        emit SettingsNotifier::shared().languageDidChange();
}

void refreshWorkspaceLanguage() {
    // Each call runs on its own; overlapping answers apply in the order they arrive.
    fetchWorkspaceLanguage();
}

} // namespace Language
