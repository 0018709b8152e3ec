#pragma once

#include <QCoroTask>
#include <QString>
#include <expected>
#include <optional>

class KeyStore;

// The desktop key's home in the user's keyring. The keyring answers asynchronously while the key
// is read often (every `isConfigured`), so an in-memory copy is loaded once at start and kept in
// step with every successful save.
namespace Keychain {
inline constexpr auto service = "Onyra Corvale Agents";
inline constexpr auto desktopKeyAccount = "Corvale OS Desktop Key";

// Reads the desktop key into memory; the app awaits it once at start. Fails with a text for
// the user when the keyring cannot be reached (the copy then stays empty).
QCoro::Task<std::expected<void, QString>> load();

// The value as last loaded or saved; nothing when there is none or it is empty.
std::optional<QString> read(const QString& account);

// Stores the value trimmed of white space and line breaks, replacing the earlier one in one
// write; a blank value removes the item. On failure the stored key and the copy stay as they
// were and the error says why.
QCoro::Task<std::expected<void, QString>> save(QString value, QString account);

// The store behind it: the Secret Service unless a test installs another one (not owned;
// nullptr goes back to the Secret Service). Installing a store empties the in-memory copy.
KeyStore& store();
void useStore(KeyStore* store);
} // namespace Keychain
