/*
 * Carries either a result or an error through return values. A failing function returns
 * `unexpected(e)`, and the Unexpected wrapper converts into the Expected type that function
 * declares, so one error can pass between results with different value types. Callers test the
 * object before they read either side.
 */
#pragma once
// A small value-or-error type: operations that can fail return one of these instead of throwing.
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace quillmarsh {

template <class E>
struct Unexpected {
    E error;
};

template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
    return {std::forward<E>(error)};
}

template <class T, class E>
class Expected {
public:
    // Built by index, so T and E may be the same type without ambiguity.
    Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <class G>
    Expected(Unexpected<G> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }

    // Reading the side that is not held throws std::bad_variant_access.
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    E&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, E> v_;
};

template <class E>
class Expected<void, E> {
public:
    // The default state is success, which is what `return {};` gives.
    Expected() = default;
    template <class G>
    Expected(Unexpected<G> e) : error_(E(std::move(e.error))) {}

    bool has_value() const { return !error_.has_value(); }
    explicit operator bool() const { return has_value(); }
    // Only valid after a failure: dereferencing the empty optional of a success is undefined.
    E& error() & { return *error_; }
    const E& error() const& { return *error_; }
    E&& error() && { return std::move(*error_); }

private:
    // Optional, so error types without a default constructor work too.
    std::optional<E> error_;
};

}  // namespace quillmarsh
