#pragma once

#include <QCoroTask>
#include <QString>
#include <expected>
#include <optional>

// A store of secrets by account name. Failures carry a text fit to show the user; never the secret.
class KeyStore {
public:
    using ReadResult = std::expected<std::optional<QString>, QString>;
    using SaveResult = std::expected<void, QString>;

    virtual ~KeyStore() = default;
    // The stored text, or nothing when there is no item; fails when the store cannot be reached.
    virtual QCoro::Task<ReadResult> read(QString account) = 0;
    // Writes the value in one step that replaces any earlier one; an empty value removes the item.
    virtual QCoro::Task<SaveResult> save(QString value, QString account) = 0;
};

// The Secret Service (GNOME Keyring, KeePassXC, KWallet's bridge) through QtKeychain.
// Never falls back to storing the secret in a plain file.
class SecretServiceKeyStore final : public KeyStore {
public:
    explicit SecretServiceKeyStore(QString service) : m_service(std::move(service)) {}
    QCoro::Task<ReadResult> read(QString account) override;
    QCoro::Task<SaveResult> save(QString value, QString account) override;

private:
    QString m_service;
};
