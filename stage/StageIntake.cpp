// Files and e-mails given to the persona on stage: the drop-zone look during a drag, the drop, the clipboard
// offer, the choice of files and the send loop.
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

namespace {

const QStringList& catchAnimation() {
    static const QStringList list{QStringLiteral("Catch"), QStringLiteral("Congratulate")};
    return list;
}

const QStringList& confusedAnimation() {
    static const QStringList list{QStringLiteral("Confused"), QStringLiteral("Alert")};
    return list;
}

ClipboardWatcher& watcherOf(const StageViewController& stage) {
    return stage.clipboardWatcher ? *stage.clipboardWatcher : ClipboardWatcher::shared();
}

// Linux has no folders that count as one document, so every dropped folder is walked.
void consider(const QFileInfo& file, StageViewController::Picked& picked) {
    const QString name = file.fileName();
    if (!StageViewController::uploadable().contains(file.suffix().toLower())) {
        picked.skipped << name;
    } else if (file.size() > StageViewController::maxUploadBytes) {
        picked.skipped << name;
    } else if (picked.files.size() >= StageViewController::maxFilesPerIntake) {
        ++picked.leftOut;
    } else {
        picked.files << file.absoluteFilePath();
    }
}

// Depth first, in name order; hidden items and links are passed over, so a link can never lead the walk in a
// circle or out of the dropped folder.
void walk(const QString& folder, StageViewController::Picked& picked) {
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.isSymLink() || entry.fileName().startsWith(u'.'))
            continue;
        if (entry.isDir())
            walk(entry.absoluteFilePath(), picked);
        else if (entry.isFile())
            consider(entry, picked);
    }
}

} // namespace

const QStringList& StageViewController::uploadable() {
    static const QStringList extensions{
        QStringLiteral("pdf"),  QStringLiteral("png"),  QStringLiteral("jpg"),  QStringLiteral("jpeg"),
        QStringLiteral("webp"), QStringLiteral("gif"),  QStringLiteral("heic"), QStringLiteral("docx"),
        QStringLiteral("xlsx"), QStringLiteral("pptx"), QStringLiteral("txt"),  QStringLiteral("csv"),
    };
    return extensions;
}

void StageViewController::updateDropZone() {
    if (isReceivingFiles)
        return;
    using Zone = CharacterView::DropZone;
    Zone zone = Zone::hidden;
    if (!player().isHidden())
        zone = areFilesOver ? Zone::ready : (isFileDragActive ? Zone::nearby : Zone::hidden);
    if (zone == m_characterView->dropZone())
        return;
    m_characterView->setDropZone(zone);
    switch (zone) {
    case Zone::ready:
        player().play({QStringLiteral("DropReady"), QStringLiteral("Explain")}, true);
        break;
    case Zone::nearby:
        noteInteraction();
        player().play({QStringLiteral("DropNearby"), QStringLiteral("Wave")}, true);
        break;
    case Zone::hidden:
        if (player().isPlaying())
            player().stop();
        break;
    }
}

bool StageViewController::receiveDrop(const QMimeData* data) {
    if (!Capture::kind(data))
        return false;
    std::optional<QString> source;
    FrontmostApp& frontmost = frontmostApp ? *frontmostApp : FrontmostApp::system();
    if (const auto app = frontmost.current(); app && !app->isThisProgram && !app->name.isEmpty())
        source = app->name;
    isReceivingFiles = true;
    areFilesOver = false;
    m_characterView->setDropZone(CharacterView::DropZone::hidden);
    noteInteraction();
    player().play(catchAnimation());
    Capture::read(
        data, source,
        [self = QPointer<StageViewController>(this)](Capture capture) {
            if (self)
                self->receive(capture);
        },
        this);
    return true;
}

void StageViewController::offerClipboard(BalloonPanel* panel) {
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
    panel->balloon()->showChoices({ChatChoice{label, std::nullopt}},
                                  [self = QPointer<StageViewController>(this)](const ChatChoice&) {
                                      if (!self)
                                          return;
                                      self->player().play(catchAnimation());
                                      // What the clipboard holds now, which may be newer than what was offered.
                                      ClipboardWatcher& watcher = watcherOf(*self);
                                      Capture::read(
                                          watcher.pasteboard().mimeData(), watcher.copiedIn(),
                                          [self](Capture capture) {
                                              if (self)
                                                  self->receive(capture);
                                          },
                                          self);
                                  });
    placeBalloon();
}

StageViewController::Picked StageViewController::collect(const QStringList& locations) {
    Picked picked;
    for (const QString& location : locations) {
        const QFileInfo info(location);
        if (info.isDir())
            walk(info.absoluteFilePath(), picked);
        else if (info.isFile())
            consider(info, picked);
    }
    return picked;
}

QString StageViewController::progress(int done, int total) {
    if (total == 1)
        return tr2("Saving it to Corvale…", "Salvestan Corvalesse…");
    const QString count = QString::number(done) + u'/' + QString::number(total);
    return tr2(QStringLiteral("Saving to Corvale… "), QStringLiteral("Salvestan Corvalesse… ")) + count;
}

void StageViewController::receive(const Capture& capture) {
    Picked picked = collect(capture.files);
    const QStringList emails = capture.emails.mid(0, maxEmailsPerIntake);

    // Copies that could not be written count as failures, so a full disk never looks like an empty drop.
    if (picked.files.isEmpty() && picked.skipped.isEmpty() && emails.isEmpty() && capture.failed.isEmpty()) {
        isReceivingFiles = false;
        updateDropZone();
        player().stop([self = QPointer<StageViewController>(this)] {
            if (self)
                self->player().play(confusedAnimation());
        });
        return;
    }

    isReceivingFiles = true;
    m_characterView->setDropZone(CharacterView::DropZone::hidden);
    const BalloonLease lease = takeBalloon(false);
    BalloonPanel* panel = lease.panel();
    m_chatSession.cancel();
    m_pendingAction = nullptr;

    if (!CorvaleClient::isConfigured()) {
        isReceivingFiles = false;
        showNotConnected(panel);
        placeBalloon();
        return;
    }

    const auto total = emails.size() + picked.files.size();
    if (total == 0) {
        finishReceiving(Received{.documents = {}, .emails = {}, .failed = capture.failed}, picked, lease);
        return;
    }

    panel->balloon()->setInputHidden(true);
    present(panel, progress(0, int(total)), BalloonStatus::working);
    placeBalloon();
    sendIntake(QPointer<StageViewController>(this), lease, emails, std::move(picked), capture.failed);
}

QCoro::Task<> StageViewController::sendIntake(QPointer<StageViewController> self, BalloonLease lease,
                                              QStringList emails, Picked picked, QStringList failedBefore) {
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
            self->present(lease.panel(), progress(done, total), BalloonStatus::working);
            self->placeBalloon();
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
