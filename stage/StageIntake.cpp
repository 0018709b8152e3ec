// Files and e-mails given to the persona on stage: the drop-zone look during a drag, the drop, the clipboard
// offer, the choice of files and the send loop.
#include "stage/StageIntake.h"
#include "stage/StageViewController.h"

#include "characters/BalloonPanel.h"
#include "characters/BalloonView.h"
#include "characters/Capture.h"
#include "characters/CharacterView.h"
#include "characters/ClipboardWatcher.h"
#include "platform/FrontmostApp.h"
#include "workspace/CorvaleClient.h"
#include "workspace/Language.h"

#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>

namespace {

const QStringList& catchAnimation() {
    static const QStringList list{QStringLiteral("Catch"), QStringLiteral("Congratulate")};
    return list;
}

const QStringList& confusedAnimation() {
    static const QStringList list{QStringLiteral("Confused"), QStringLiteral("Alert")};
    return list;
}

ClipboardWatcher& watcherOf(const StageIntake& intake) {
    return intake.clipboardWatcher ? *intake.clipboardWatcher : ClipboardWatcher::shared();
}

using Picked = StageIntake::Picked;

bool isWalkDone(const Picked& picked) {
    return picked.countStopped && picked.files.size() >= StageIntake::maxFilesPerIntake;
}

// Named when `name` is given, else counted; past the bound only the fact that there is more is kept.
void leaveOut(Picked& picked, const QString& name) {
    if (picked.skipped.size() + picked.leftOut >= StageIntake::maxCountedLeftOut) {
        picked.countStopped = true;
        return;
    }
    if (name.isEmpty())
        ++picked.leftOut;
    else
        picked.skipped << name;
}

// Linux has no folders that count as one document, so every dropped folder is walked. A saved e-mail found in
// one goes to the inbox like a dropped one.
void consider(const QFileInfo& file, Picked& picked) {
    const QString name = file.fileName();
    const QString suffix = file.suffix().toLower();
    if (suffix == u"eml") {
        if (picked.emails.size() < StageIntake::maxEmailsPerIntake)
            picked.emails << file.absoluteFilePath();
        else
            leaveOut(picked, name);
    } else if (!StageIntake::uploadable().contains(suffix)) {
        leaveOut(picked, name);
    } else if (file.size() > StageIntake::maxUploadBytes) {
        leaveOut(picked, name);
    } else if (picked.files.size() >= StageIntake::maxFilesPerIntake) {
        leaveOut(picked, {});
    } else {
        picked.files << file.absoluteFilePath();
    }
}

// Depth first, in name order; hidden items and links are passed over, so a link can never lead the walk in a
// circle or out of the dropped folder. Ends early once nothing more would change the result, or when told to.
void walk(const QString& folder, Picked& picked, StageIntake::WalkCount* count) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (isWalkDone(picked) || (count && count->stop.load(std::memory_order_relaxed)))
            return;
        if (count)
            count->seen.fetch_add(1, std::memory_order_relaxed);
        if (entry.isSymLink() || entry.fileName().startsWith(u'.'))
            continue;
        if (entry.isDir())
            walk(entry.absoluteFilePath(), picked, count);
        else if (entry.isFile())
            consider(entry, picked);
    }
}

// One drop while its folders are walked: the progress fill, once shown, and the work that refreshes it.
struct DropWalk : QObject {
    using QObject::QObject;
    std::shared_ptr<StageIntake::WalkCount> count;
    std::optional<BalloonLease> progress;
    // What the balloon showed when the files came: a balloon opened since is not the walk's to take.
    BalloonLease atDrop;
    bool hadBalloon = false;
    std::function<void()> refresh;
    std::unique_ptr<DelayedWork> tick;
};

} // namespace

StageIntake::StageIntake(StageViewController& stage) : m_stage(stage) {}

// ---- what the stage hands over ----

void StageViewController::setFileDragActive(bool active) { m_intake->setFileDragActive(active); }
void StageViewController::updateDropZone() { m_intake->updateDropZone(); }
bool StageViewController::receiveDrop(const QMimeData* data) { return m_intake->receiveDrop(data); }
void StageViewController::offerClipboard(BalloonPanel* panel) { m_intake->offerClipboard(panel); }
QString StageViewController::emailContext(const QList<ForwardedEmail>& emails) {
    return StageIntake::emailContext(emails);
}
const QStringList& StageViewController::uploadable() { return StageIntake::uploadable(); }
void StageViewController::receive(const Capture& capture) { m_intake->receive(capture); }
void StageViewController::finishReceiving(const Received& received, const Picked& picked,
                                          std::optional<BalloonLease> progress) {
    m_intake->finishReceiving(received, picked, std::move(progress));
}
StageViewController::Picked StageViewController::collect(const QStringList& locations, WalkCount* count) {
    return StageIntake::collect(locations, count);
}
std::shared_ptr<StageViewController::WalkCount>
StageViewController::collectInBackground(QStringList locations, QObject* context, std::function<void(Picked)> done) {
    return StageIntake::collectInBackground(std::move(locations), context, std::move(done));
}
QString StageViewController::progress(int done, int total) { return StageIntake::progress(done, total); }
QString StageViewController::walkProgress(qint64 seen) { return StageIntake::walkProgress(seen); }
QString StageViewController::describe(const ForwardedEmail& email) { return StageIntake::describe(email); }
QStringList StageViewController::resultLines(const Received& received, const Picked& picked) {
    return StageIntake::resultLines(received, picked);
}
BalloonStatus StageViewController::resultStatus(const Received& received, const Picked& picked) {
    return StageIntake::resultStatus(received, picked);
}

// ---- the intake ----

const QStringList& StageIntake::uploadable() {
    static const QStringList extensions{
        QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("docx"),
        QStringLiteral("xlsx"), QStringLiteral("pptx"), QStringLiteral("txt"),  QStringLiteral("csv"),
    };
    return extensions;
}

void StageIntake::setFilesOver(bool over) {
    m_filesOver = over;
    updateDropZone();
}

void StageIntake::setFileDragActive(bool active) {
    m_fileDragActive = active;
    if (!active)
        m_filesOver = false;
    updateDropZone();
}

void StageIntake::updateDropZone() {
    if (isReceivingFiles)
        return;
    using Zone = CharacterView::DropZone;
    Zone zone = Zone::hidden;
    if (!m_stage.player().isHidden())
        zone = m_filesOver ? Zone::ready : (m_fileDragActive ? Zone::nearby : Zone::hidden);
    if (zone == m_stage.characterView()->dropZone())
        return;
    m_stage.characterView()->setDropZone(zone);
    switch (zone) {
    case Zone::ready:
        m_stage.player().play({QStringLiteral("DropReady"), QStringLiteral("Explain")}, true);
        break;
    case Zone::nearby:
        m_stage.noteInteraction();
        m_stage.player().play({QStringLiteral("DropNearby"), QStringLiteral("Wave")}, true);
        break;
    case Zone::hidden:
        if (m_stage.player().isPlaying())
            m_stage.player().stop();
        break;
    }
}

bool StageIntake::receiveDrop(const QMimeData* data) {
    if (!Capture::kind(data))
        return false;
    std::optional<QString> source;
    FrontmostApp& frontmost = frontmostApp ? *frontmostApp : FrontmostApp::system();
    if (const auto app = frontmost.current(); app && !app->isThisProgram && !app->name.isEmpty())
        source = app->name;
    isReceivingFiles = true;
    m_filesOver = false;
    m_stage.characterView()->setDropZone(CharacterView::DropZone::hidden);
    m_stage.noteInteraction();
    m_stage.player().play(catchAnimation());
    Capture::read(
        data, source,
        [self = QPointer<StageIntake>(this)](Capture capture) {
            if (self)
                self->receive(capture);
        },
        this);
    return true;
}

void StageIntake::offerClipboard(BalloonPanel* panel) {
    if (!panel || !CorvaleClient::isConfigured())
        return;
    const auto offer = watcherOf(*this).takeOffer();
    if (!offer)
        return;
    QString what;
    switch (offer->kind) {
    case Capture::Kind::files:
        what = tr2("the copied files", "kopeeritud failid");
        break;
    case Capture::Kind::image:
        what = tr2("the copied image", "kopeeritud pildi");
        break;
    case Capture::Kind::text:
        what = tr2("what you copied", "kopeeritu");
        break;
    }
    const QString label =
        offer->app ? tr2(QStringLiteral("📎 Attach ") + what + QStringLiteral(" from ") + *offer->app,
                         QStringLiteral("📎 Lisa ") + what + QStringLiteral(" (") + *offer->app + QStringLiteral(")"))
                   : tr2(QStringLiteral("📎 Attach ") + what, QStringLiteral("📎 Lisa ") + what);
    // The chat's fill: a message about the chip goes only where the chip was offered.
    panel->balloon()->showChoices(
        {ChatChoice{label, std::nullopt}},
        [self = QPointer<StageIntake>(this), chat = m_stage.lease(), offer = *offer](const ChatChoice&) {
            if (!self)
                return;
            // Exactly what was offered: after a newer copy the chip would upload something the user never saw
            // named.
            if (!watcherOf(*self).isUnchanged(offer)) {
                if (chat) {
                    self->m_stage.present(chat.panel(),
                                          tr2("That copy has changed since. Copy it again and I'll offer it anew.",
                                              "Kopeeritu on vahepeal muutunud. Kopeeri uuesti, siis pakun seda jälle."),
                                          BalloonStatus::warning);
                    self->m_stage.placeBalloon();
                }
                return;
            }
            self->m_stage.player().play(catchAnimation());
            Capture::read(
                offer.content.get(), offer.app,
                [self](Capture capture) {
                    if (self)
                        self->receive(capture);
                },
                self);
        });
    m_stage.placeBalloon();
}

StageIntake::Picked StageIntake::collect(const QStringList& locations, WalkCount* count) {
    Picked picked;
    for (const QString& location : locations) {
        if (isWalkDone(picked) || (count && count->stop.load(std::memory_order_relaxed)))
            break;
        const QFileInfo info(location);
        if (info.isDir())
            walk(info.absoluteFilePath(), picked, count);
        else if (info.isFile())
            consider(info, picked);
    }
    return picked;
}

std::shared_ptr<StageIntake::WalkCount> StageIntake::collectInBackground(QStringList locations, QObject* context,
                                                                         std::function<void(Picked)> done) {
    auto count = std::make_shared<WalkCount>();
    auto promise = std::make_shared<QPromise<Picked>>();
    auto* watcher = new QFutureWatcher<Picked>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        if (done && watcher->future().resultCount() > 0)
            done(watcher->future().result());
    });
    // Nobody is waiting any more: the worker stops at its next entry.
    QObject::connect(watcher, &QObject::destroyed, [count] { count->stop.store(true, std::memory_order_relaxed); });
    watcher->setFuture(promise->future());
    promise->start();
    QThreadPool::globalInstance()->start([promise, count, locations = std::move(locations)] {
        promise->addResult(collect(locations, count.get()));
        promise->finish();
    });
    return count;
}

QString StageIntake::walkProgress(qint64 seen) {
    const QString n = QString::number(seen);
    return tr2(QStringLiteral("Looking through the files… ") + n + QStringLiteral(" so far"),
               QStringLiteral("Vaatan faile läbi… seni ") + n);
}

QString StageIntake::progress(int done, int total) {
    if (total == 1)
        return tr2("Saving it to Corvale…", "Salvestan Corvalesse…");
    const QString count = QString::number(done) + u'/' + QString::number(total);
    return tr2(QStringLiteral("Saving to Corvale… "), QStringLiteral("Salvestan Corvalesse… ")) + count;
}

void StageIntake::receive(const Capture& capture) {
    if (capture.files.isEmpty()) {
        receiveCollected(capture, {});
        return;
    }
    // A dropped folder can hold a whole disk: it is walked off the main thread, and shows how far it got when
    // that takes more than a moment.
    isReceivingFiles = true;
    m_stage.characterView()->setDropZone(CharacterView::DropZone::hidden);
    auto* walk = new DropWalk(this);
    walk->atDrop = m_stage.lease();
    walk->hadBalloon = m_stage.balloonPanel() != nullptr;
    walk->refresh = [this, walk] {
        const QString text = walkProgress(walk->count->seen.load(std::memory_order_relaxed));
        if (!walk->progress && !mayShowIntakeProgress(walk->hadBalloon, walk->atDrop))
            walk->progress = BalloonLease(); // never shown: the intake goes on unseen, its result waits
        if (!walk->progress) {
            walk->progress = m_stage.claimBalloon();
            BalloonPanel* panel = walk->progress->panel();
            panel->balloon()->setInputHidden(true);
            m_stage.present(panel, text, BalloonStatus::working);
            m_stage.placeBalloon();
        } else if (*walk->progress) {
            m_stage.present(walk->progress->panel(), text, BalloonStatus::working);
        } else {
            return; // replaced or closed: nothing more to show
        }
        walk->tick = m_stage.scheduler().after(walkProgressInterval, [walk] { walk->refresh(); });
    };
    walk->tick = m_stage.scheduler().after(walkProgressDelay, [walk] { walk->refresh(); });
    walk->count =
        collectInBackground(capture.files, walk, [self = QPointer<StageIntake>(this), walk, capture](Picked picked) {
            walk->tick.reset();
            walk->deleteLater();
            if (self && !walk->progress && !self->mayShowIntakeProgress(walk->hadBalloon, walk->atDrop))
                walk->progress = BalloonLease();
            if (self)
                self->receiveCollected(capture, std::move(picked), walk->progress);
        });
}

bool StageIntake::mayShowIntakeProgress(bool hadBalloon, const BalloonLease& atDrop) const {
    const bool unchanged = hadBalloon ? atDrop.isHeld() : !m_stage.balloonPanel();
    return unchanged && m_stage.occupant() != BalloonOccupant::question && m_stage.presence() == StagePresence::onStage;
}

void StageIntake::receiveCollected(const Capture& capture, Picked picked, std::optional<BalloonLease> walkProgress) {
    // Every e-mail given is forwarded or named: the first ones up to the limit go, the rest are left out by name.
    QStringList emails = capture.emails + picked.emails;
    picked.emails.clear();
    if (emails.size() > maxEmailsPerIntake) {
        for (const QString& email : emails.mid(maxEmailsPerIntake))
            picked.skipped << QFileInfo(email).fileName();
        emails.resize(maxEmailsPerIntake);
    }

    // Copies that could not be written count as failures, so a full disk never looks like an empty drop.
    if (picked.files.isEmpty() && picked.skipped.isEmpty() && picked.leftOut == 0 && emails.isEmpty() &&
        capture.failed.isEmpty()) {
        isReceivingFiles = false;
        // The walk's progress has nothing to lead to.
        if (walkProgress && *walkProgress)
            m_stage.close(false);
        updateDropZone();
        m_stage.player().stop([self = QPointer<StageIntake>(this)] {
            if (self)
                self->m_stage.player().play(confusedAnimation());
        });
        return;
    }

    isReceivingFiles = true;
    m_stage.characterView()->setDropZone(CharacterView::DropZone::hidden);
    // A walk whose progress was replaced (or closed) leaves the balloon to whatever came since: the intake goes on
    // unseen and its result waits for the balloon.
    // A question on its way keeps the balloon too: the intake then goes on unseen.
    BalloonLease lease;
    if (walkProgress && !*walkProgress) {
        lease = *walkProgress;
    } else if (walkProgress ||
               (m_stage.occupant() != BalloonOccupant::question && m_stage.presence() == StagePresence::onStage)) {
        lease = m_stage.claimBalloon();
    }

    if (!CorvaleClient::isConfigured()) {
        isReceivingFiles = false;
        const auto notConnected = [self = QPointer<StageIntake>(this)] {
            if (!self)
                return;
            self->m_stage.showNotConnected(self->m_stage.takeBalloon(false).panel());
            self->m_stage.placeBalloon();
        };
        if (lease) {
            m_stage.showNotConnected(lease.panel());
            m_stage.placeBalloon();
        } else {
            m_stage.whenBalloonFree(notConnected);
        }
        return;
    }

    const auto total = emails.size() + picked.files.size();
    if (total == 0) {
        finishReceiving(Received{.documents = {}, .emails = {}, .failed = capture.failed}, picked, lease);
        return;
    }

    if (BalloonPanel* panel = lease.panel()) {
        panel->balloon()->setInputHidden(true);
        m_stage.present(panel, progress(0, int(total)), BalloonStatus::working);
        m_stage.placeBalloon();
    }
    sendIntake(QPointer<StageIntake>(this), lease, emails, std::move(picked), capture.failed);
}

QCoro::Task<> StageIntake::sendIntake(QPointer<StageIntake> self, BalloonLease lease, QStringList emails, Picked picked,
                                      QStringList failedBefore) {
    const int total = int(emails.size() + picked.files.size());
    int done = 0;
    Received received{.documents = {}, .emails = {}, .failed = std::move(failedBefore)};
    const auto failure = [](const QString& file, const ClientError& error) {
        return QFileInfo(file).fileName() + QStringLiteral(" (") + error.description() + QStringLiteral(")");
    };
    // Late progress goes only into the balloon it started in; a closed or replaced one is left alone.
    const auto step = [&] {
        ++done;
        if (self && lease && done < total) {
            self->m_stage.present(lease.panel(), progress(done, total), BalloonStatus::working);
            self->m_stage.placeBalloon();
        }
    };

    for (const QString& email : std::as_const(emails)) {
        const auto forwarded = co_await CorvaleClient::forwardEmail(email);
        if (forwarded)
            received.emails << *forwarded;
        else
            received.failed << failure(email, forwarded.error());
        step();
    }
    for (const QString& file : std::as_const(picked.files)) {
        const auto document = co_await CorvaleClient::upload(file);
        if (document)
            received.documents << *document;
        else
            received.failed << failure(file, document.error());
        step();
    }
    // The result comes even when the progress balloon was closed: it holds what the next question will carry.
    if (self)
        self->finishReceiving(received, picked, lease);
}
