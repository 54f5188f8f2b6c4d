#pragma once
// Errors travel as values: an operation gives an Error (empty on success) or a
// Result<T>; only start-up and the request handlers decide what to do with one.
#include <string>
#include <utility>

class Error {
public:
    Error() = default;
    explicit Error(std::string text) : text_(std::move(text)) {}
    explicit operator bool() const { return !text_.empty(); }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

template <class T>
struct Result {
    T value{};
    Error error;

    static Result ok(T v) { return Result{std::move(v), Error{}}; }
    static Result fail(Error e) { return Result{T{}, std::move(e)}; }
    explicit operator bool() const { return !error; }
};
