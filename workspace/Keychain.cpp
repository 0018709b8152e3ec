#include "workspace/Keychain.h"

#include "platform/KeyStore.h"
#include "workspace/Language.h"

#include <QHash>

namespace {

struct State {
    KeyStore* installed = nullptr;
    QHash<QString, QString> copy; // account -> value
};

State& state() {
    static State s;
    return s;
}

KeyStore& secretService() {
    static SecretServiceKeyStore store{QString::fromUtf8(Keychain::service)};
    return store;
}

} // namespace

namespace Keychain {

KeyStore& store() { return state().installed ? *state().installed : secretService(); }

void useStore(KeyStore* s) {
    state().installed = s;
    state().copy.clear();
}

QCoro::Task<std::expected<void, QString>> load() {
    const QString account = QString::fromUtf8(desktopKeyAccount);
    KeyStore* const source = &store();
    const auto result = co_await source->read(account);
    if (source != &store()) // another store was installed meanwhile: its copy is not ours to fill
        co_return {};
    if (!result)
        co_return std::unexpected(tr2("The keyring (Secret Service) cannot be reached: ",
                                      "Võtmehoidjaga (Secret Service) ei saa ühendust: ") +
                                  result.error());
    if (result->has_value() && !(*result)->isEmpty())
        state().copy.insert(account, **result);
    else
        state().copy.remove(account);
    co_return {};
}

std::optional<QString> read(const QString& account) {
    const auto it = state().copy.constFind(account);
    if (it == state().copy.constEnd() || it->isEmpty())
        return std::nullopt;
    return *it;
}

QCoro::Task<std::expected<void, QString>> save(QString value, QString account) {
    const QString trimmed = value.trimmed();
    KeyStore* const target = &store();
    const auto result = co_await target->save(trimmed, account);
    if (!result)
        co_return std::unexpected(tr2("The desktop key could not be saved in the keyring: ",
                                      "Töölaua võtit ei õnnestunud võtmehoidjasse salvestada: ") +
                                  result.error());
    if (target == &store()) {
        if (trimmed.isEmpty())
            state().copy.remove(account);
        else
            state().copy.insert(account, trimmed);
    }
    co_return {};
}

} // namespace Keychain
