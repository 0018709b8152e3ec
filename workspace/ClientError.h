#pragma once

#include <QNetworkReply>
#include <QString>
#include <coroutine>
#include <cstddef>
#include <expected>

// The error of every workspace call. Transfer failures keep Qt's own error and text.
struct ClientError {
    // invalidKey: the desktop key holds control characters (a line break, NUL) and is never sent.
    enum class Kind { api, notConnected, keyEnded, badResponse, transfer, invalidKey };

    Kind kind = Kind::badResponse;
    QString text;                                                 // api: the ready text; transfer: Qt's text
    QNetworkReply::NetworkError network = QNetworkReply::NoError; // transfer only

    static ClientError api(QString text) { return {Kind::api, std::move(text)}; }
    static ClientError notConnected() { return {Kind::notConnected, {}}; }
    static ClientError keyEnded() { return {Kind::keyEnded, {}}; }
    static ClientError badResponse() { return {Kind::badResponse, {}}; }
    static ClientError invalidKey() { return {Kind::invalidKey, {}}; }
    static ClientError transfer(QNetworkReply::NetworkError error, QString text) {
        return {Kind::transfer, std::move(text), error};
    }

    bool isCancelled() const { return kind == Kind::transfer && network == QNetworkReply::OperationCanceledError; }
    bool isTimeout() const { return kind == Kind::transfer && network == QNetworkReply::TimeoutError; }

    // The text shown to the user, in the language in effect when read.
    QString description() const;
};

template <typename T> using ClientResult = std::expected<T, ClientError>;

// GCC 12: QCoro's awaiter compares its coroutine handle with nullptr, and for a task yielding
// ClientResult<QByteArray> that comparison finds std::expected's own operator== (QByteArray converts
// from nullptr) and fails to compile. This exact match wins and means the same.
template <typename Promise> constexpr bool operator==(std::coroutine_handle<Promise> handle, std::nullptr_t) noexcept {
    return !handle;
}
