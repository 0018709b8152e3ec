#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class QDropEvent;
class QMimeData;
class QObject;

// What a drop or the clipboard held, as local files ready for upload: ordinary files and saved e-mails.
struct Capture {
    enum class Kind { files, image, text };

    QStringList files;  // absolute paths, in the order found; folders are kept for the intake to walk
    QStringList emails; // saved messages (".eml" in any letter case), regular files only
    QStringList failed; // copies that could not be written: file name + " (" + reason + ")"

    bool isEmpty() const { return files.isEmpty() && emails.isEmpty() && failed.isEmpty(); }

    // Reads `data` at once (a drop's data is only valid during the drop) and hands the result to
    // `completion` later on the main thread, exactly once; not at all when `context` is gone by then.
    static void read(const QMimeData* data, const std::optional<QString>& source,
                     std::function<void(Capture)> completion, QObject* context = nullptr);
    // The same read, synchronous. `clock` gives the time written into the names of copies.
    static Capture readNow(const QMimeData* data, const std::optional<QString>& source);
    static Capture readNow(const QMimeData* data, const std::optional<QString>& source, const Clock& clock);

    static std::optional<Kind> kind(const QMimeData* data);
    // The MIME types drop targets look for.
    static QStringList draggedTypes();
    // A drop target's answer to a drag or a drop: taken as a copy, or refused.
    static void answer(QDropEvent* event, bool take);
    // Tab-separated text as a CSV table, or nothing when the text does not look like a table.
    static std::optional<QString> csv(const QString& tabSeparated);

    // A copy of what `read` looks at in `data`, which stays as it is when the clipboard moves on.
    static std::unique_ptr<QMimeData> snapshot(const QMimeData* data);

    // A password manager marked this copy as a secret: it is never offered nor written.
    static bool isSecret(const QMimeData* data);

    // Name of a written copy: source (or the clipboard word) + " – " + word + " " + "HH.mm" + extension,
    // made safe to use as one file name.
    enum class Content { image, table, text, email };
    static QString fileName(Content content, const std::optional<QString>& source, const QDateTime& at);

    // The per-user folder that holds one new subfolder per read that writes files.
    static QString captureRoot();
    // A new owner-only subfolder of `captureRoot()`, or the reason there is none.
    static std::expected<QString, QString> makeCaptureFolder();
};
