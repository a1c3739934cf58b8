// Dispatch: hands a room protocol message to the handler of its kind, one handler per kind.
// A kind without a handler fails to compile, and so does a catch-all handler (a generic lambda
// or a template), so that a new message kind cannot be ignored by accident:
//     wire::Dispatch(message, [&](wire::Ping& m) { ... }, [&](wire::Bye&) { ... }, ...);
#pragma once

#include <type_traits>
#include <utility>
#include <variant>

namespace varn::wire {

template <typename... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
template <typename... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

namespace detail {
struct NotAMessage {};
}  // namespace detail

template <typename Variant, typename... Handlers>
decltype(auto) Dispatch(Variant&& message, Handlers&&... handlers) {
    Overloaded overloaded{std::forward<Handlers>(handlers)...};
    static_assert(!std::is_invocable_v<decltype(overloaded)&, detail::NotAMessage&>,
                  "a catch-all handler would hide a message kind that is not handled: name each kind");
    return std::visit(overloaded, std::forward<Variant>(message));
}

}  // namespace varn::wire
