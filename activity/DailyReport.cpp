#include "activity/DailyReport.h"

#include "activity/ActivityRecorder.h"
#include "platform/Clock.h"
#include "platform/Graphemes.h"
#include "platform/PrivateFiles.h"
#include "workspace/Settings.h"

#include <QDir>
#include <QHostAddress>
#include <QLocale>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <map>

namespace DailyReport {

namespace {

// Longest first; equal totals by name, so that the output is stable.
template <typename Map> std::vector<std::pair<QString, double>> sortedTotals(const Map& totals) {
    std::vector<std::pair<QString, double>> out(totals.begin(), totals.end());
    std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        if (a.second != b.second)
            return a.second > b.second;
        return a.first < b.first;
    });
    return out;
}

QStringList splitLines(const QString& text) {
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    return text.split(breaks, Qt::SkipEmptyParts);
}

// A cell of the usage table: a bar, a line break or a trailing backslash must not end the cell.
QString tableCell(const QString& text) {
    QString out;
    out.reserve(text.size());
    const QStringList lines = splitLines(text);
    const QString joined = lines.join(u' ');
    for (const QChar c : joined) {
        if (c == u'\\' || c == u'|')
            out += u'\\';
        out += c;
    }
    return out;
}

// A name from outside inside the footer's running text: one line, every mark that could start
// emphasis, code, a link or markup written as itself.
QString inlineText(const QString& text) {
    QString out;
    const QString joined = splitLines(text).join(u' ');
    out.reserve(joined.size());
    for (const QChar c : joined) {
        if (QStringView(u"\\`*_[]<>~&|#").contains(c))
            out += u'\\';
        out += c;
    }
    return out;
}

QLocale uiLocale(AppLanguage language) {
    return QLocale(language == AppLanguage::et ? QStringLiteral("et_EE") : QStringLiteral("en_US"));
}

// Weekday, day, month and year; Estonian names in lower case, as the language writes them.
QString fullDate(QDate day, AppLanguage language) {
    if (language == AppLanguage::et)
        return uiLocale(language).toString(day, QStringLiteral("dddd, d. MMMM yyyy")).toLower();
    return uiLocale(language).toString(day, QLocale::LongFormat);
}

enum class Relative { today, yesterday, other };

std::pair<Relative, QString> relativeDay(QDate day, const Clock& clock) {
    const QDate today = clock.now().toLocalTime().date();
    if (day == today)
        return {Relative::today, {}};
    if (day == today.addDays(-1))
        return {Relative::yesterday, {}};
    const AppLanguage language = Language::current();
    QString weekday = uiLocale(language).toString(day, QStringLiteral("dddd"));
    if (language == AppLanguage::et) {
        // Estonian writes weekdays in lower case; the sentences need the genitive of "-päev".
        weekday = weekday.toLower();
        if (weekday.endsWith(QStringLiteral("päev")))
            weekday += u'a';
    }
    return {Relative::other, weekday};
}

std::unexpected<ReportError> failWith(OllamaClient::ClientError error) {
    return std::unexpected(ReportError{ReportError::Kind::model, std::move(error), {}});
}

} // namespace

QString ReportError::description() const {
    switch (kind) {
    case Kind::noActivity:
        return tr2("No recent usage data.", "Hiljutisi kasutusandmeid pole.");
    case Kind::model:
        return model ? model->description() : QString();
    case Kind::file:
        return fileText;
    }
    return {};
}

QString format(double seconds) {
    const double m = std::round(seconds / 60.0);
    if (!(m >= 1))
        return QStringLiteral("<1m");
    const auto minutes = static_cast<long long>(m);
    if (minutes < 60)
        return QString::number(minutes) + u'm';
    const long long h = minutes / 60;
    const long long r = minutes % 60;
    if (r == 0)
        return QString::number(h) + u'h';
    return QString::number(h) + QStringLiteral("h ") + QString::number(r) + u'm';
}

std::optional<Digest> makeDigest(QDate day, const QList<ActivitySpan>& spans) {
    // Instants are converted once per stretch: conversions to and from local time dominate otherwise.
    struct Counted {
        const ActivitySpan* span;
        qint64 startMs;
        qint64 endMs;
    };
    std::vector<Counted> counted;
    counted.reserve(spans.size());
    for (const ActivitySpan& s : spans) {
        const qint64 startMs = s.start.toMSecsSinceEpoch();
        const qint64 endMs = s.end.toMSecsSinceEpoch();
        if (endMs > startMs)
            counted.push_back({&s, startMs, endMs});
    }
    if (counted.empty())
        return std::nullopt;
    std::stable_sort(counted.begin(), counted.end(),
                     [](const Counted& a, const Counted& b) { return a.startMs < b.startMs; });

    Digest d;
    qint64 lastEndMs = counted.front().endMs;
    for (const Counted& c : counted) {
        d.activeTime += (c.endMs - c.startMs) / 1000.0;
        lastEndMs = std::max(lastEndMs, c.endMs);
    }
    if (d.activeTime < 60)
        return std::nullopt;
    const auto localTime = [](qint64 ms) {
        return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("HH:mm"));
    };
    d.firstTime = localTime(counted.front().startMs);
    d.lastTime = localTime(lastEndMs);
    d.timeRange = d.firstTime + QStringLiteral(" and ") + d.lastTime;

    // The local hour of an instant; offsets from UTC only change on quarter hours.
    std::map<qint64, int> offsets;
    const auto localHour = [&offsets](qint64 ms) {
        constexpr qint64 quarter = 15 * 60 * 1000;
        const qint64 slot = ms >= 0 ? ms / quarter : (ms - quarter + 1) / quarter;
        auto it = offsets.find(slot);
        if (it == offsets.end())
            it = offsets.emplace(slot, QDateTime::fromMSecsSinceEpoch(slot * quarter).offsetFromUtc()).first;
        const qint64 localSeconds = ms / 1000 + it->second;
        const qint64 secondsOfDay = ((localSeconds % 86400) + 86400) % 86400;
        return int(secondsOfDay / 3600);
    };

    std::map<QString, double> perApp;
    std::map<QString, std::map<QString, double>> perTitle;
    std::map<int, std::map<QString, double>> perHour;
    for (const Counted& c : counted) {
        const double len = (c.endMs - c.startMs) / 1000.0;
        perApp[c.span->app] += len;
        if (c.span->title)
            perTitle[c.span->app][*c.span->title] += len;
        perHour[localHour(c.startMs)][c.span->app] += len;
    }
    d.appTotals = sortedTotals(perApp);
    d.hasTitles = !perTitle.empty();

    QStringList lines;
    lines << QStringLiteral("Date: ") + QLocale::system().toString(day, QLocale::LongFormat);
    lines << QStringLiteral("Active time: ") + format(d.activeTime) + QStringLiteral(", between ") + d.timeRange + u'.';
    lines << QString();
    lines << QStringLiteral("Time per app:");
    double shortVisits = 0;
    for (const auto& [app, total] : d.appTotals) {
        if (total < 60) {
            shortVisits += total;
            continue;
        }
        lines << QStringLiteral("- ") + app + QStringLiteral(": ") + format(total);
        if (auto it = perTitle.find(app); it != perTitle.end()) {
            int listed = 0;
            for (const auto& [title, t] : sortedTotals(it->second)) {
                if (t < 120 || listed == 6)
                    break;
                ++listed;
                lines << QStringLiteral("  - \"") + title + QStringLiteral("\": ") + format(t);
            }
        }
    }
    if (shortVisits > 0)
        lines << QStringLiteral("- Short visits to other apps: ") + format(shortVisits);
    lines << QString();
    lines << QStringLiteral("Timeline (by hour):");
    for (const auto& [hour, apps] : perHour) {
        QStringList entries;
        for (const auto& [app, t] : sortedTotals(apps)) {
            if (t < 60 || entries.size() == 4)
                break;
            entries << app + u' ' + format(t);
        }
        if (!entries.isEmpty())
            lines << QStringLiteral("- %1:00: ").arg(hour, 2, 10, QLatin1Char('0')) +
                         entries.join(QStringLiteral(", "));
    }
    d.text = lines.join(u'\n');
    return d;
}

QString systemPrompt(AppLanguage language) {
    QString text = QStringLiteral(
        "You write concise daily timelog reports for the user, from app-usage data recorded on their computer. The "
        "durations are already calculated: use them as given and don't invent activities.");
    if (language == AppLanguage::et)
        text += QStringLiteral(" Write the whole report, headings and category names included, in Estonian.");
    return text;
}

QString userPrompt(const Digest& digest) {
    QString text = QStringLiteral(
        "Provide a summarised and categorised time in a concise summary of this user activity for a daily timelog "
        "report. Answer in Markdown with:\n"
        "1. One sentence summarising the day.\n"
        "2. A \"## Time by category\" section: a bullet list like \"* Coding - 2.5h\" (use minutes for short items, "
        "e.g. \"* Browsing - 19min\"). Group apps into categories such as Coding, Meetings, Chatting, Browsing, "
        "Writing, Design, Admin and Other. The categories should add up to the active time.\n");
    text += digest.hasTitles ? QStringLiteral("3. A \"## Highlights\" section with up to 5 bullets about what was "
                                              "worked on, based on the window titles.")
                             : QStringLiteral("Don't add any other sections.");
    text += QStringLiteral("\n\nHere is the user's app usage:\n");
    text += digest.text;
    return text;
}

bool isLocalServer(const QUrl& base) {
    const QString host = base.host();
    if (host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 ||
        host.endsWith(QStringLiteral(".localhost"), Qt::CaseInsensitive))
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

QString assemble(QDate day, const Digest& digest, const QString& answer, const QString& model, const QUrl& server,
                 AppLanguage language) {
    const bool et = language == AppLanguage::et;
    QString out;
    out += QStringLiteral("# ");
    out += et ? QStringLiteral("Päeva aruanne") : QStringLiteral("Daily report");
    out += QStringLiteral(": ");
    out += fullDate(day, language);
    out += QStringLiteral("\n\n");
    out += answer.trimmed();
    out += QStringLiteral("\n\n---\n\n## ");
    out += et ? QStringLiteral("Salvestatud rakenduste kasutus") : QStringLiteral("Recorded app usage");
    out += QStringLiteral("\n\n| ");
    out += et ? QStringLiteral("Rakendus") : QStringLiteral("App");
    out += QStringLiteral(" | ");
    out += et ? QStringLiteral("Aeg") : QStringLiteral("Time");
    out += QStringLiteral(" |\n|---|---|\n");
    QStringList rows;
    for (const auto& [app, total] : digest.appTotals)
        rows << QStringLiteral("| ") + tableCell(app) + QStringLiteral(" | ") + format(total) + QStringLiteral(" |");
    out += rows.join(u'\n');
    out += QStringLiteral("\n\n_");
    const QString host = server.host();
    if (et) {
        out += QStringLiteral("Aktiivne ") + format(digest.activeTime) + QStringLiteral(" kell ") + digest.firstTime +
               QChar(0x2013) + digest.lastTime + QStringLiteral(". Kirjutas ") + inlineText(model);
        out += isLocalServer(server)
                   ? QStringLiteral(" selles arvutis; tegevusandmeid ei saadetud kuhugi.")
                   : QStringLiteral(" serveris ") + host + QStringLiteral("; tegevusandmed saadeti ainult sinna.");
    } else {
        out += QStringLiteral("Active ") + format(digest.activeTime) + QStringLiteral(" between ") + digest.timeRange +
               QStringLiteral(". Written by ") + inlineText(model);
        out += isLocalServer(server)
                   ? QStringLiteral(" on this computer; the activity data was not sent anywhere.")
                   : QStringLiteral(" on ") + host + QStringLiteral("; the activity data was sent only there.");
    }
    out += QStringLiteral("_\n");
    return out;
}

QString headline(const QString& reply) {
    for (const QString& raw : splitLines(reply)) {
        QString piece = raw;
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t'))
            piece.remove(0, 1);
        while (!piece.isEmpty() && (piece.back() == u' ' || piece.back() == u'\t'))
            piece.chop(1);
        if (piece.isEmpty() || piece.startsWith(u'#') || piece.startsWith(u'*') || piece.startsWith(u'-'))
            continue;
        piece.remove(QStringLiteral("**"));
        piece.remove(QStringLiteral("1. "));
        return Graphemes::elided(piece, 180, 177);
    }
    return tr2("Your daily report is ready.", "Päeva aruanne on valmis.");
}

QString reportsFolderPath() { return AppIdentity::supportPath() + QStringLiteral("/Reports"); }

QString reportPath(QDate day) {
    return reportsFolderPath() + u'/' + ActivityRecorder::dayName(day) + QStringLiteral(".md");
}

double activeTime(QDate day) {
    double total = 0;
    for (const ActivitySpan& s : ActivityRecorder::shared().spans(day))
        total += s.duration();
    return total;
}

QCoro::Task<Result> generate(QDate day) { return generate(day, ActivityRecorder::shared().spans(day)); }

QCoro::Task<Result> generate(QDate day, QList<ActivitySpan> spans) {
    const std::optional<Digest> digest = makeDigest(day, spans);
    if (!digest)
        co_return std::unexpected(ReportError::noActivity());

    QString preferred = Settings::value(SettingsKey::reportModel);
    if (preferred.isEmpty())
        preferred = Settings::value(SettingsKey::ollamaModel);
    auto model = co_await OllamaClient::resolveModel(preferred);
    if (!model)
        co_return failWith(model.error());

    const AppLanguage language = Language::current();
    const QList<OllamaClient::ChatMessage> messages{{QStringLiteral("user"), userPrompt(*digest)}};
    const QUrl server = OllamaClient::baseURL();
    auto answer = co_await OllamaClient::chat(*model, systemPrompt(language), messages, std::nullopt, 600);
    if (!answer)
        co_return failWith(answer.error());

    const QString text = assemble(day, *digest, *answer, *model, server, language);
    // A report tells how the day was spent, as the activity log does: the user's alone.
    if (!PrivateFiles::makeFolder(reportsFolderPath()))
        co_return std::unexpected(
            ReportError{ReportError::Kind::file, std::nullopt,
                        tr2("Can't create the reports folder.", "Aruannete kausta ei saa luua.")});
    // The saved file keeps the mode of the one it replaces.
    PrivateFiles::makeFile(reportPath(day));
    QSaveFile file(reportPath(day));
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0 || !file.commit())
        co_return std::unexpected(ReportError{ReportError::Kind::file, std::nullopt, file.errorString()});
    co_return Report{file.fileName(), headline(*answer)};
}

QString writingMessage(QDate day, const Clock& clock) {
    const auto [relative, weekday] = relativeDay(day, clock);
    switch (relative) {
    case Relative::today:
        return tr2("Writing today's report on this computer…", "Kirjutan selles arvutis tänast aruannet…");
    case Relative::yesterday:
        return tr2("Writing yesterday's report on this computer…", "Kirjutan selles arvutis eilset aruannet…");
    case Relative::other:
        break;
    }
    return tr2(QStringLiteral("Writing ") + weekday + QStringLiteral("'s report on this computer…"),
               QStringLiteral("Kirjutan selles arvutis ") + weekday + QStringLiteral(" aruannet…"));
}

QString writingMessage(QDate day) { return writingMessage(day, Clock::system()); }

QString openHint(QDate day, const Clock& clock) {
    const auto [relative, weekday] = relativeDay(day, clock);
    switch (relative) {
    case Relative::today:
        return tr2("Click to open today's report ›", "Ava tänane aruanne ›");
    case Relative::yesterday:
        return tr2("Click to open yesterday's report ›", "Ava eilne aruanne ›");
    case Relative::other:
        break;
    }
    return tr2(QStringLiteral("Click to open ") + weekday + QStringLiteral("'s report ›"),
               QStringLiteral("Ava ") + weekday + QStringLiteral(" aruanne ›"));
}

QString openHint(QDate day) { return openHint(day, Clock::system()); }

} // namespace DailyReport
