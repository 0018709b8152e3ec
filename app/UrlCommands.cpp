#include "app/UrlCommands.h"

#include "app/AppDelegate.h"
#include "characters/BottomLeft.h"
#include "stage/StageViewController.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Keychain.h"
#include "workspace/Language.h"
#include "workspace/Settings.h"

#include <QCoroTask>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QUrlQuery>
#include <QWidget>
#include <QtGlobal>

namespace LinkCommands {
namespace {

std::optional<double> number(const QMap<QString, QString>& p, const QString& name) {
    const auto it = p.constFind(name);
    if (it == p.cend())
        return std::nullopt;
    bool ok = false;
    const double value = it->trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<QString> item(const QMap<QString, QString>& p, const QString& name) {
    const auto it = p.constFind(name);
    return it == p.cend() ? std::nullopt : std::optional<QString>(*it);
}

QString connectedText(const QString& name) {
    return tr2(QStringLiteral("Connected to Corvale as ") + name + QStringLiteral(". Press Ctrl+Alt+Space to chat."),
               QStringLiteral("Ühendatud Corvalega kui ") + name +
                   QStringLiteral(". Vestlemiseks vajuta Ctrl+Alt+Space."));
}

QString failedText(const QString& error) {
    return tr2(QStringLiteral("Couldn't connect to Corvale: "), QStringLiteral("Corvalega ei õnnestunud ühendada: ")) +
           error;
}

// The rest of a confirmed connect: the key is saved before anything that reads it starts again.
QCoro::Task<> connectConfirmed(QPointer<AppDelegate> app, QString address, QString key) {
    if (!address.isEmpty())
        Settings::setValue(SettingsKey::corvaleURL, address);
    const auto saved = co_await Keychain::save(key, QString::fromLatin1(Keychain::desktopKeyAccount));
    if (!app)
        co_return;
    if (!saved) {
        if (StageViewController* stage = app->stage())
            stage->say(failedText(saved.error()), QStringLiteral("Alert"));
        co_return;
    }
    app->announcedKeyEnded = false;
    const SettingsModel::ConnectionSteps& steps = app->services().connection;
    if (steps.restartEvents)
        steps.restartEvents();
    if (steps.refreshLanguage)
        steps.refreshLanguage();
    if (steps.forgetWorkspace)
        steps.forgetWorkspace();
    if (StageViewController* stage = app->stage())
        stage->appear(false);

    co_await CorvaleClient::reset();
    const auto account = co_await CorvaleClient::whoAmI();
    if (!app || !app->stage())
        co_return;
    if (account)
        app->stage()->say(connectedText(account->name), QStringLiteral("Congratulate"));
    else
        app->stage()->say(failedText(account.error().description()), QStringLiteral("Alert"));
}

void connect(const std::optional<QString>& workspace, const QString& key, AppDelegate& app) {
    const QString address = workspace.value_or(QString()).trimmed();
    if (!isAcceptedWorkspace(address))
        return;
    QString shown = address;
    if (shown.isEmpty()) {
        const auto current = Settings::corvaleURL();
        shown = current ? current->toString() : QString();
    }
    const AppDelegate::Confirmation question{
        tr2("Connect to Corvale?", "Kas ühendada Corvalega?"),
        tr2(QString::fromUtf8(AppIdentity::displayName) +
                QStringLiteral(" will chat and show notifications as you in the workspace at ") + shown +
                QStringLiteral("."),
            QString::fromUtf8(AppIdentity::displayName) +
                QStringLiteral(" vestleb ja näitab teavitusi sinu nimel tööruumis ") + shown + QStringLiteral(".")),
        tr2("Connect", "Ühenda"),
        tr2("Cancel", "Tühista"),
    };
    const QPointer<AppDelegate> guard(&app);
    if (!app.services().confirm(question) || !guard)
        return;
    connectConfirmed(guard, address, key);
}

void move(const QMap<QString, QString>& p, StageViewController& stage) {
    const auto x = number(p, QStringLiteral("x"));
    const auto y = number(p, QStringLiteral("y"));
    if (!x || !y)
        return;
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    const CharacterView* view = stage.characterView();
    const QWidget* window = view ? view->window() : nullptr;
    if (!window)
        return;
    stage.appear(false);
    // x and y put the window's top-left corner that far from the first screen's top-left corner; the stage
    // takes the origin with y running up from the main screen's bottom.
    const QRect screen = screens.first()->geometry();
    const QScreen* main = QGuiApplication::primaryScreen();
    const double desktopHeight = main ? main->geometry().y() + main->geometry().height() : 0;
    const QRectF topLeft(screen.x() + *x, screen.y() + *y, window->width(), window->height());
    stage.move(BottomLeft::flip(topLeft, desktopHeight).topLeft());
}

} // namespace

QMap<QString, QString> parameters(const QUrl& url) {
    QMap<QString, QString> result;
    if (!url.hasQuery())
        return result;
    const QUrlQuery query(url);
    for (const auto& [name, value] : query.queryItems(QUrl::FullyDecoded))
        result.insert(name, value);
    return result;
}

QString command(const QUrl& url) {
    if (!url.host().isEmpty())
        return url.host(QUrl::FullyDecoded).toLower();
    QString path = url.path(QUrl::FullyDecoded);
    while (path.startsWith(u'/'))
        path.remove(0, 1);
    while (path.endsWith(u'/'))
        path.chop(1);
    return path.toLower();
}

bool isAcceptedWorkspace(const QString& address) {
    if (address.isEmpty() || address.startsWith(u"https://"))
        return true;
    // Plain http would carry the desktop key in the clear, so only to this computer; the host must end where the
    // name does, so that "http://localhost.example.net" or "http://127.0.0.1@example.net" is not taken for it.
    for (const QString& host : {QStringLiteral("http://localhost"), QStringLiteral("http://127.0.0.1")}) {
        if (!address.startsWith(host))
            continue;
        const QStringView rest = QStringView(address).mid(host.size());
        if (rest.isEmpty() || rest.front() == u':' || rest.front() == u'/') {
            const QUrl url(address);
            return url.isValid() && (url.host() == u"localhost" || url.host() == u"127.0.0.1");
        }
    }
    return false;
}

void run(const QUrl& url, AppDelegate& app) {
    if (url.scheme().toLower() != QLatin1StringView(scheme))
        return;
    StageViewController* stage = app.stage();
    if (!stage)
        return;
    const QMap<QString, QString> p = parameters(url);
    const QString name = command(url);
    std::optional<QString> text = item(p, QStringLiteral("text"));
    if (text && text->isEmpty())
        text.reset();

    if (name == u"show") {
        stage->appear(false);
    } else if (name == u"hide") {
        if (CharacterPlayerDelegate* delegate = stage->player().delegate())
            delegate->playerWantsToDisappear(stage->player());
    } else if (name == u"chat") {
        stage->openChat(true);
    } else if (name == u"connect") {
        const auto key = item(p, QStringLiteral("key"));
        if (key && !key->isEmpty())
            connect(item(p, QStringLiteral("url")), *key, app);
    } else if (name == u"say") {
        if (text)
            stage->say(*text, item(p, QStringLiteral("animation")));
    } else if (name == u"notify") {
        if (!text)
            return;
        double seconds = number(p, QStringLiteral("seconds")).value_or(10);
        if (seconds <= 0)
            seconds = 0;
        QUrl address;
        if (const auto value = item(p, QStringLiteral("url"))) {
            const QUrl candidate(*value, QUrl::StrictMode);
            if (candidate.isValid() && !candidate.isRelative())
                address = candidate;
        }
        stage->notify(*text, item(p, QStringLiteral("animation")), seconds, address);
    } else if (name == u"ask") {
        const std::optional<QString> question = p.contains(QStringLiteral("q")) ? item(p, QStringLiteral("q")) : text;
        if (!question || question->isEmpty())
            return;
        stage->openChat(false);
        if (CorvaleClient::isConfigured())
            stage->send(*question);
    } else if (name == u"play" || name == u"animate") {
        stage->appear(false);
        if (const auto animation = item(p, QStringLiteral("animation")))
            stage->player().play({*animation});
        else if (const auto named = item(p, QStringLiteral("name")))
            stage->player().play({*named});
        else
            stage->player().playSomething();
    } else if (name == u"report") {
        app.generateReport(app.clock().now());
    } else if (name == u"agent") {
        if (const auto id = item(p, QStringLiteral("name")))
            stage->bringOn(id->toLower());
    } else if (name == u"move") {
        move(p, *stage);
    } else {
        // The command is outside text: a value for the log, never its format.
        qWarning().noquote() << QStringLiteral("Unknown onyracorvale:// command: ") + name;
    }
}

} // namespace LinkCommands
