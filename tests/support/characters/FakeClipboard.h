#pragma once

#include "characters/ClipboardWatcher.h"

#include <QMimeData>
#include <QString>
#include <memory>

// In-memory clipboard for tests.
class FakeClipboard final : public ClipboardSource {
public:
    quint64 changeCount() const override { return count; }
    const QMimeData* mimeData() const override { return data.get(); }
    bool ownedByThisProgram() const override { return own; }

    void copy(std::unique_ptr<QMimeData> newData, bool byThisProgram = false) {
        data = std::move(newData);
        own = byThisProgram;
        ++count;
        if (onCopy)
            onCopy();
    }
    void copyText(const QString& text, bool byThisProgram = false) {
        auto md = std::make_unique<QMimeData>();
        md->setText(text);
        copy(std::move(md), byThisProgram);
    }

    quint64 count = 0;
    std::unique_ptr<QMimeData> data;
    bool own = false;
};
