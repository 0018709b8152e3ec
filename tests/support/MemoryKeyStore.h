#pragma once

#include "platform/KeyStore.h"

#include <QHash>
#include <QString>
#include <optional>

// In-memory double for tests; `failure` makes every operation fail with that text.
class MemoryKeyStore final : public KeyStore {
public:
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<SaveResult> save(QString value, QString account) override;

    QHash<QString, QString> items;
    std::optional<QString> failure;
    int writes = 0; // every write or removal that reached the store
};
