#pragma once

#include "characters/BalloonStatus.h"
#include "stage/BalloonLease.h"
#include "workspace/CorvaleAgent.h"
#include "workspace/WireTypes.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class BalloonPanel;
class ClipboardWatcher;
class FrontmostApp;
class QMimeData;
class StageViewController;
struct Capture;

// Files and e-mails given to the persona on stage: the drop zone, the drop, the clipboard offer, the choice of
// files, the send loop and its result. It owns what it kept for the next question. Like every feature, it asks the
// stage core for the balloon. Main thread only.
class StageIntake : public QObject {
    Q_OBJECT
public:
    explicit StageIntake(StageViewController& stage);

    // The lower-cased extensions the workspace's knowledge base takes.
    static const QStringList& uploadable();
    static constexpr int maxFilesPerIntake = 50;
    static constexpr int maxEmailsPerIntake = 50;
    static constexpr qint64 maxUploadBytes = 104'857'600;
    static constexpr int maxKeptDrops = 20;

    // A walk stops counting what it leaves out here, and stops altogether once it also has its files.
    static constexpr int maxCountedLeftOut = 1000;
    // A drop still being looked through after this long shows how far it got.
    static constexpr std::chrono::milliseconds walkProgressDelay{500};
    static constexpr std::chrono::milliseconds walkProgressInterval{250};

    // What an intake will send: files to upload in order, e-mails found in folders, names that stay behind,
    // usable files over the limit, and whether more were left out than counted.
    struct Picked {
        QStringList files;
        QStringList emails;
        QStringList skipped;
        int leftOut = 0;
        bool countStopped = false;
    };
    // How far a walk has got, read on the main thread while a worker walks; setting `stop` ends it early.
    struct WalkCount {
        std::atomic<qint64> seen{0};
        std::atomic<bool> stop{false};
    };
    // What came back: saved documents and forwarded e-mails as sent, failures as "name (reason)".
    struct Received {
        QList<CorvaleDocument> documents;
        QList<ForwardedEmail> emails;
        QStringList failed;
    };

    // ---- what it keeps for the next question (the chat takes it, a cancelled question gives it back) ----
    QList<CorvaleDocument> droppedDocuments;
    QList<ForwardedEmail> droppedEmails;
    // The persona the kept documents and e-mails were given to.
    std::optional<CorvaleAgent> droppedFor;
    bool isReceivingFiles = false;

    // The kept documents and e-mails, as a question carries them.
    struct KeptDrops {
        QList<CorvaleDocument> documents;
        QList<ForwardedEmail> emails;
    };
    // What was given to `agent`, taken out for a question typed to it; nothing when it was given to another.
    KeptDrops takeDrops(CorvaleAgent agent);
    // What a question carried that never reached a thread goes back ahead of anything kept since.
    void giveBack(const KeptDrops& drops, CorvaleAgent agent);
    // A close the user asked for forgets the documents; the e-mails wait for the next question.
    void forgetDocuments() { droppedDocuments.clear(); }
    // The persona the e-mails were given to leaves for `nextId`: they never go to another one.
    void personaLeaving(const QString& nextId);

    // Where a clipboard offer and a drop's source name come from; unset: the desktop's own.
    ClipboardWatcher* clipboardWatcher = nullptr;
    FrontmostApp* frontmostApp = nullptr;

    // A drag of droppable content anywhere on screen started or ended (the character window tells it).
    void setFileDragActive(bool active);
    // Droppable content is over the character or its balloon, or has left it.
    void setFilesOver(bool over);
    void updateDropZone();
    bool receiveDrop(const QMimeData* data);
    void offerClipboard(BalloonPanel* panel);
    static QString emailContext(const QList<ForwardedEmail>& emails);

    // Sends what a drop or an accepted clipboard offer delivered.
    void receive(const Capture& capture);
    // The result replaces the intake's progress while `progress` still holds the balloon; without a progress it
    // fills the balloon at once. A replaced progress leaves the result to wait for a free balloon, and then it
    // does not take the keyboard.
    void finishReceiving(const Received& received, const Picked& picked,
                         std::optional<BalloonLease> progress = std::nullopt);
    static Picked collect(const QStringList& locations, WalkCount* count = nullptr);
    // `collect` on a worker thread; `done` gets the result on the main thread. When `context` goes first, the walk
    // is stopped and `done` never runs.
    static std::shared_ptr<WalkCount> collectInBackground(QStringList locations, QObject* context,
                                                          std::function<void(Picked)> done);
    static QString progress(int done, int total);
    static QString walkProgress(qint64 seen);
    static QString describe(const ForwardedEmail& email);
    // The result's lines, in the order shown.
    static QStringList resultLines(const Received& received, const Picked& picked);
    static BalloonStatus resultStatus(const Received& received, const Picked& picked);

private:
    // One send loop: e-mails first, then files, strictly one after another.
    static QCoro::Task<> sendIntake(QPointer<StageIntake> self, BalloonLease lease, QStringList emails, Picked picked,
                                    QStringList failedBefore);
    void showReceived(const Received& received, const Picked& picked, bool mayTakeKeyboard);
    // After the walk: `walkProgress` is the walk's progress fill when it was shown.
    void receiveCollected(const Capture& capture, Picked picked,
                          std::optional<BalloonLease> walkProgress = std::nullopt);
    // A walk's progress may show: the balloon is what it was at the drop (the drop is the user's), no question is on
    // its way and the character is on stage.
    bool mayShowIntakeProgress(bool hadBalloon, const BalloonLease& atDrop) const;

    StageViewController& m_stage;
    bool m_fileDragActive = false;
    bool m_filesOver = false;
};
