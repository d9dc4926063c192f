#pragma once
#include <QString>

#include <optional>
#include <utility>

namespace store {

// A failed file operation: which file, and the system's reason.
struct StoreError {
    QString path;
    QString reason;
    QString message() const { return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason; }
};

// Value or error; the small stand-in for std::expected that C++20 lacks.
template <class T>
class Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(StoreError error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    const T& operator*() const { return *value_; }
    T& operator*() { return *value_; }
    const T* operator->() const { return &*value_; }
    const StoreError& error() const { return error_; }

private:
    std::optional<T> value_;
    StoreError error_;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(StoreError error) : failed_(true), error_(std::move(error)) {}
    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    const StoreError& error() const { return error_; }

private:
    bool failed_ = false;
    StoreError error_;
};

// errno as text, for error values.
QString systemReason(int err);

}  // namespace store
