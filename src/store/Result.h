#pragma once
#include <QString>
#include <QtGlobal>

#include <optional>
#include <utility>

namespace store {

// A failed file operation: which file, and the system's reason.
struct StoreError {
    QString path;
    QString reason;
    QString message() const { return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason; }
};

// Value or error; the small stand-in for std::expected that C++20 lacks. A result must be looked at:
// ignoring one does not compile under the build's warnings, and reading the value of an error stops the
// program at once instead of reading garbage.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : value_(std::move(value)) {}
    Result(StoreError error) : error_(std::move(error)) {}
    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return *checked(); }
    T& value() { return *const_cast<std::optional<T>&>(checked()); }
    const T& operator*() const { return value(); }
    T& operator*() { return value(); }
    const T* operator->() const { return &value(); }
    const StoreError& error() const { return error_; }

private:
    const std::optional<T>& checked() const {
        if (!value_) qFatal("the value of a failed result was read: %s", qPrintable(error_.message()));
        return value_;
    }
    std::optional<T> value_;
    StoreError error_;
};

template <>
class [[nodiscard]] Result<void> {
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
