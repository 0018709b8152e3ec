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
    const QString chosen = Settings::stringValue(QStringLiteral("language"));
    if (auto explicitChoice = fromRaw(chosen))
        return *explicitChoice;
    if (auto workspace = Settings::workspaceLanguage())
        return *workspace;
    return QLocale::system().language() == QLocale::Estonian ? AppLanguage::et : AppLanguage::en;
}

namespace {

QCoro::Task<> fetchWorkspaceLanguage(QUrl address) {
    QNetworkRequest request(address);
    request.setTransferTimeout(15'000);
    request.setRawHeader("Accept", "application/json");
    std::unique_ptr<QNetworkReply> reply(sharedNetwork().get(request));
    co_await reply.get();

    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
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
    Settings::setValue(QStringLiteral("workspaceLanguage"), rawValue(*received));
    if (current() != before)
        emit SettingsNotifier::shared().languageDidChange();
}

} // namespace

void refreshWorkspaceLanguage() {
    const auto base = Settings::corvaleURL();
    if (!base)
        return;
    const QUrl address(base->toString() + QStringLiteral("/api/company"), QUrl::StrictMode);
    if (!address.isValid())
        return;
    fetchWorkspaceLanguage(address);
}

} // namespace Language
