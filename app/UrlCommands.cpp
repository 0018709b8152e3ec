#include "app/UrlCommands.h"

#include "app/AppDelegate.h"
#include "app/Log.h"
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
#include <algorithm>
#include <limits>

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

// Long texts keep their start and end, where the scheme, host and last segment stand.
QString shortened(const QString& text, qsizetype longest) {
    if (text.size() <= longest)
        return text;
    const qsizetype head = (longest - 1) / 2;
    const qsizetype tail = longest - 1 - head;
    return text.left(head) + QStringLiteral("…") + text.right(tail);
}

// A host is shown as the app will connect to it: in its ASCII (punycode) form, so that a look-alike letter from
// another script ("corvаle" with a Cyrillic а) cannot pass for the real name.
QString serverLine(const QUrl& url) {
    if (url.host().isEmpty())
        return {};
    QString server = url.host(QUrl::EncodeUnicode);
    if (url.port() != -1)
        server += u':' + QString::number(url.port());
    return tr2(QStringLiteral("Server: "), QStringLiteral("Server: ")) + shortened(visibleText(server), 60);
}

// The address as written, but with a host that is not plain ASCII in its ASCII form.
QString shownAddress(const QString& address, const QUrl& url) {
    QString text = address;
    const qsizetype begin = text.indexOf(QStringLiteral("://"));
    if (begin >= 0 && !url.host().isEmpty()) {
        qsizetype end = begin + 3;
        while (end < text.size() && text[end] != u'/' && text[end] != u'?' && text[end] != u'#')
            ++end;
        const QStringView authority = QStringView(text).sliced(begin + 3, end - begin - 3);
        if (std::ranges::any_of(authority, [](QChar c) { return c.unicode() > 0x7f; }))
            text.replace(begin + 3, end - begin - 3, url.authority(QUrl::EncodeUnicode));
    }
    return shortened(visibleText(text), 80);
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

// The rest of a confirmed connect. The key is saved first and the address only once the key is in: a failed save
// leaves both as they were, so the old workspace's key never goes to the new address.
QCoro::Task<> connectConfirmed(QPointer<AppDelegate> app, QString address, QString key) {
    const auto saved = co_await Keychain::save(key, QString::fromLatin1(Keychain::desktopKeyAccount));
    if (!app)
        co_return;
    if (!saved) {
        if (StageViewController* stage = app->stage())
            stage->say(failedText(saved.error()), QStringLiteral("Alert"));
        co_return;
    }
    if (!address.isEmpty())
        Settings::setValue(SettingsKey::corvaleURL, address);
    // An open settings window shows the new key, so its next keystroke does not build on the old one.
    if (SettingsModel* settings = app->settingsModel())
        settings->keyStoredElsewhere();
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
    if (account) {
        app->keyAccepted();
        app->stage()->say(connectedText(account->name), QStringLiteral("Congratulate"));
    } else {
        app->stage()->say(failedText(account.error().description()), QStringLiteral("Alert"));
    }
}

void connect(const std::optional<QString>& workspace, const QString& key, AppDelegate& app) {
    const QString address = workspace.value_or(QString()).trimmed();
    if (!isAcceptedWorkspace(address) || hasHiddenCharacters(address))
        return;
    const QUrl url(address, QUrl::StrictMode);
    if (!address.isEmpty() && (!url.isValid() || url.host().isEmpty()))
        return;
    // A key from the environment wins over the keyring: saving one here would change nothing but the address,
    // and the environment's key would go to the link's workspace.
    if (!qEnvironmentVariableIsEmpty("CORVALE_DESKTOP_KEY")) {
        if (StageViewController* stage = app.stage())
            stage->say(tr2("The desktop key comes from the environment variable CORVALE_DESKTOP_KEY, so a connect "
                           "link changes nothing.",
                           "Töölaua võti tuleb keskkonnamuutujast CORVALE_DESKTOP_KEY, seega ühenduslink ei muuda "
                           "midagi."),
                       QStringLiteral("Alert"));
        return;
    }
    QUrl target = url;
    if (address.isEmpty())
        target = Settings::corvaleURL().value_or(QUrl());
    const QString shown =
        shownAddress(address.isEmpty() ? (target.isEmpty() ? QString() : target.toString()) : address, target);
    AppDelegate::Confirmation question{
        tr2("Connect to Corvale?", "Kas ühendada Corvalega?"),
        tr2(QString::fromUtf8(AppIdentity::displayName) +
                QStringLiteral(" will chat and show notifications as you in the workspace at ") + shown +
                QStringLiteral("."),
            QString::fromUtf8(AppIdentity::displayName) +
                QStringLiteral(" vestleb ja näitab teavitusi sinu nimel tööruumis ") + shown + QStringLiteral(".")),
        tr2("Connect", "Ühenda"),
        tr2("Cancel", "Tühista"),
        shown,
        serverLine(target),
    };
    const QPointer<AppDelegate> guard(&app);
    app.confirm(question, [guard, address, key](bool yes) {
        if (yes && guard)
            connectConfirmed(guard, address, key);
    });
}

// The item's value is the decoded text of an address: one whose file name held a space ("Report%20Q1.pdf" in the
// link) now has a plain space, which only the tolerant reading takes back into an address.
QUrl linkedAddress(const QString& value) {
    for (const QUrl::ParsingMode mode : {QUrl::StrictMode, QUrl::TolerantMode}) {
        const QUrl candidate(value, mode);
        if (candidate.isValid() && !candidate.isRelative() && !value.trimmed().isEmpty() && value.trimmed() == value)
            return candidate;
    }
    return {};
}

// A window wholly on the screen that holds its centre, else on the nearest one: far-off coordinates would put the
// character where nobody can reach it until the next start.
QRectF keptOnScreen(QRectF frame, const QList<QScreen*>& screens) {
    const QPointF centre = frame.center();
    QRectF best;
    double bestDistance = std::numeric_limits<double>::infinity();
    for (const QScreen* s : screens) {
        const QRectF area = s->geometry();
        const double dx = std::max({area.left() - centre.x(), 0.0, centre.x() - area.right()});
        const double dy = std::max({area.top() - centre.y(), 0.0, centre.y() - area.bottom()});
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = area;
        }
    }
    if (best.isNull())
        return frame;
    frame.moveLeft(
        std::clamp(frame.left(), best.left(), std::max(best.left(), best.left() + best.width() - frame.width())));
    frame.moveTop(
        std::clamp(frame.top(), best.top(), std::max(best.top(), best.top() + best.height() - frame.height())));
    return frame;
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
    QRectF topLeft(screen.x() + std::clamp(*x, -1e6, 1e6), screen.y() + std::clamp(*y, -1e6, 1e6), window->width(),
                   window->height());
    topLeft = keptOnScreen(topLeft, screens);
    stage.move(BottomLeft::flip(topLeft, desktopHeight).topLeft());
}

} // namespace

namespace {
// Characters that change how the text around them is drawn without showing themselves: controls, line breaks, and
// the bidirectional and other formatting marks (a right-to-left override turns a path into what reads like another
// host).
bool isHidden(QChar c) {
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}
} // namespace

bool hasHiddenCharacters(const QString& text) { return std::ranges::any_of(text, isHidden); }

QString visibleText(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (isHidden(c))
            out += QStringLiteral("\\u") + QString::number(c.unicode(), 16).rightJustified(4, u'0').toUpper();
        else
            out += c;
    }
    return out;
}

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
        // A blank key would remove the stored one.
        const auto key = item(p, QStringLiteral("key"));
        if (key && !key->trimmed().isEmpty())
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
        if (const auto value = item(p, QStringLiteral("url")))
            address = linkedAddress(*value);
        stage->notify(*text, item(p, QStringLiteral("animation")), seconds, address);
    } else if (name == u"ask") {
        const std::optional<QString> question = p.contains(QStringLiteral("q")) ? item(p, QStringLiteral("q")) : text;
        if (!question || question->isEmpty())
            return;
        // A link is not the user: it may put the question in front of them, and they send it.
        stage->offerQuestion(*question);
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
        qCWarning(appLog).noquote() << QStringLiteral("Unknown onyracorvale:// command: ") + name;
    }
}

} // namespace LinkCommands
