#pragma once

#include "activity/ActivitySpan.h"
#include "activity/OllamaClient.h"
#include "workspace/Language.h"

#include <QCoroTask>
#include <QDate>
#include <QList>
#include <QString>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

class Clock;

// One day of recorded use turned into a Markdown timelog report by the local model server.
namespace DailyReport {

struct Report {
    QString url; // the written file
    QString headline;
};

// Why a report could not be written.
struct ReportError {
    enum class Kind { noActivity, model, file };
    Kind kind = Kind::noActivity;
    std::optional<OllamaClient::ClientError> model;
    QString fileText; // file: the system's own text

    static ReportError noActivity() { return {}; }
    QString description() const;
};

using Result = std::expected<Report, ReportError>;

// The condensed day given to the model.
struct Digest {
    std::vector<std::pair<QString, double>> appTotals; // longest first
    double activeTime = 0;
    QString timeRange;
    QString firstTime;
    QString lastTime;
    QString text;
    bool hasTitles = false;
};
std::optional<Digest> makeDigest(QDate day, const QList<ActivitySpan>& spans);

QString systemPrompt(AppLanguage language);
QString userPrompt(const Digest& digest);
// Where the model server is: "on this computer" when it is a loopback address.
bool isLocalServer(const QUrl& base);
// The whole file text.
QString assemble(QDate day, const Digest& digest, const QString& answer, const QString& model, const QUrl& server,
                 AppLanguage language);
QString headline(const QString& reply);

// Writes the report of `day` into the reports folder, replacing an earlier one.
QCoro::Task<Result> generate(QDate day);
// Same, for the given stretches of that day.
QCoro::Task<Result> generate(QDate day, QList<ActivitySpan> spans);

QString reportsFolderPath();
QString reportPath(QDate day);
double activeTime(QDate day);
QString format(double seconds);

QString writingMessage(QDate day, const Clock& clock);
QString writingMessage(QDate day);
QString openHint(QDate day, const Clock& clock);
QString openHint(QDate day);

} // namespace DailyReport
