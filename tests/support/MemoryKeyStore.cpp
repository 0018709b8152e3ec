#include "MemoryKeyStore.h"

QCoro::Task<KeyStore::ReadResult> MemoryKeyStore::read(QString account) {
    if (failure)
        co_return std::unexpected(*failure);
    if (const auto it = items.constFind(account); it != items.constEnd())
        co_return std::optional<QString>(*it);
    co_return std::optional<QString>();
}

QCoro::Task<KeyStore::SaveResult> MemoryKeyStore::save(QString value, QString account) {
    if (failure)
        co_return std::unexpected(*failure);
    ++writes;
    if (value.isEmpty())
        items.remove(account);
    else
        items.insert(account, value);
    co_return {};
}
