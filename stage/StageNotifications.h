#pragma once

#include "stage/BalloonLease.h"
#include "workspace/CorvaleAgent.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>
#include <optional>

class StageViewController;

// Workspace notifications, link messages and approval decisions. It keeps its own state and, like every feature,
// asks the stage core for the balloon. Main thread only.
class StageNotifications : public QObject {
    Q_OBJECT
public:
    explicit StageNotifications(StageViewController& stage);

    // A workspace notification, handed over by the event stream's callback (which checks "notifications").
    void showCorvaleNotification(const CorvaleNotification& notification);
    // The decision form of an approval request named by a notification.
    void presentDecision(const QString& approvalId, const CorvaleNotification& notification);
    // What the form shows under the request: rationale and details (cut to 600 letters), blank ones left out.
    static std::optional<QString> decisionBody(const CorvaleApproval& approval);
    // A message whose click opens `url` (the URL-scheme notify command); an empty url gives neither hint nor action.
    void notifyWithURL(const QString& message, const std::optional<QString>& animation, double seconds,
                       const QUrl& url);

private:
    void routeNotification(const CorvaleNotification& notification);
    void presentColleagueMessage(const CorvaleNotification& notification);
    void presentPlainNotification(const CorvaleNotification& notification);
    void openCorvaleNotification(const CorvaleNotification& notification, std::optional<CorvaleAgent> from);
    void openThread(const CorvaleNotification& notification, CorvaleAgent from, bool wasOnStage);
    QCoro::Task<> fetchThread(CorvaleNotification notification, CorvaleAgent from, BalloonLease lease);
    static void open(const QUrl& notificationURL);
    QCoro::Task<> loadDecision(QString approvalId, BalloonLease lease, CorvaleNotification notification);
    void decisionPicked(const CorvaleApproval& approval, bool approve, const std::optional<QString>& comment,
                        const BalloonLease& lease, const CorvaleNotification& notification);
    QCoro::Task<> decide(CorvaleApproval approval, bool approve, std::optional<QString> comment, BalloonLease lease,
                         CorvaleNotification notification);

    StageViewController& m_stage;
};
