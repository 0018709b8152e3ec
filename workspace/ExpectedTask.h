#pragma once

#include <QCoroTask>
#include <coroutine>
#include <cstddef>
#include <expected>

// GCC 12's std::expected has an unconstrained `operator==(const expected&, const U&)`. QCoro's
// awaiter checks `handle != nullptr`, and for a Task<std::expected<QByteArray, E>> the reversed
// candidate (nullptr -> QByteArray -> expected) recurses into its own exception specification and
// fails to compile. An exact match for that one comparison keeps overload resolution away from it.
namespace QCoro::detail {
template <typename T, typename E>
constexpr bool operator!=(std::coroutine_handle<TaskPromise<std::expected<T, E>>> handle, std::nullptr_t) noexcept {
    return static_cast<bool>(handle);
}
} // namespace QCoro::detail
