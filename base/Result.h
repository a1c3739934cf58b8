// Result<T>: the outcome of a fallible operation: a value, or an error with a numeric code (the
// service's result code where one exists) and a message that says what was wrong and how to fix
// it. Header-only; used on both sides of every wire and by the engine's platform layer.
//
// VARN_TRY(var, expr) declares `var` from a Result-returning `expr`, or returns its error from
// the enclosing function (which must return a Result or Status).
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace varn {

struct Error {
    int code = 0;
    std::string message;
};

template <typename T>
class [[nodiscard]] Result {
  public:
    Result(T value) : _state(std::move(value)) {}      // NOLINT: implicit by design
    Result(Error error) : _state(std::move(error)) {}  // NOLINT: implicit by design

    static Result Fail(int code, std::string message) { return Result(Error{code, std::move(message)}); }

    bool ok() const { return std::holds_alternative<T>(_state); }
    explicit operator bool() const { return ok(); }

    const T& value() const& {
        assert(ok() && "Result::value() on an error");
        return std::get<T>(_state);
    }
    T& value() & {
        assert(ok() && "Result::value() on an error");
        return std::get<T>(_state);
    }
    T&& value() && {
        assert(ok() && "Result::value() on an error");
        return std::get<T>(std::move(_state));
    }
    const Error& error() const {
        assert(!ok() && "Result::error() on a value");
        return std::get<Error>(_state);
    }

  private:
    std::variant<T, Error> _state;
};

// Result<void>: success carries nothing.
struct Ok {};
using Status = Result<Ok>;
inline Status Success() {
    return Status(Ok{});
}

}  // namespace varn

#define VARN_TRY(var, expr)                       \
    auto var##Result = (expr);                    \
    if (!var##Result) return var##Result.error(); \
    auto var = std::move(var##Result).value()
