#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

// The library's own exception: misuse of the interface and calls made before the Context exists.
struct QVNPlatformException : public std::runtime_error {
    explicit QVNPlatformException(const std::string& message) : std::runtime_error(message) {}
};

// Thrown when an absent optional value is read.
struct OptionalEmptyException : public std::runtime_error {
    OptionalEmptyException() : std::runtime_error("Empty Optional cannot be unwrapped") {}
};

[[noreturn]] void ThrowOptionalEmptyException();

namespace QVN {
namespace Platform {

// A failure travelling as a value. For code 6 (HTTP status outside 200-299) the constructor
// reads the web API's error object out of the reply body held in `message`.
struct Error {
    int32_t code;
    std::string message;
    std::string displayableMessage;
    int32_t httpCode;

    Error(int32_t code, std::string message, int32_t httpCode, std::string displayableMessage);
    Error(const Error&) = default;
    Error& operator=(const Error&) = default;
    Error(Error&& other) noexcept;
    Error& operator=(Error&& other) noexcept;
};

// Holds exactly one of an owned value and an owned Error. Callers test `error` first.
template <typename T>
class Result {
public:
    std::unique_ptr<T> value;
    std::unique_ptr<Error> error;

    Result() = default;
    explicit Result(std::unique_ptr<T> v) : value(std::move(v)) {}
    explicit Result(T v) : value(std::make_unique<T>(std::move(v))) {}
    explicit Result(std::unique_ptr<Error> e) : error(std::move(e)) {}
    explicit Result(Error e) : error(std::make_unique<Error>(std::move(e))) {}

    Result(Result&& other) noexcept = default;
    Result& operator=(Result&& other) noexcept {
        if (this != &other) {
            error.reset();
            value.reset();
            error = std::move(other.error);
            value = std::move(other.value);
        }
        return *this;
    }
    // Results over copyable values (JSON values, texts) copy one of the two members.
    Result(const Result& other) {
        if (other.error) {
            error = std::make_unique<Error>(*other.error);
        } else if (other.value) {
            value = std::make_unique<T>(*other.value);
        }
    }
    Result& operator=(const Result& other) {
        if (this != &other) {
            Result copy(other);
            *this = std::move(copy);
        }
        return *this;
    }
    ~Result() {
        error.reset();
        value.reset();
    }

    bool ok() const { return !error; }

    // Moves the error of a failed Result over another value type into a new Result over T,
    // rebuilding it through the Error constructor.
    template <typename U>
    static Result<T> FromError(Result<U>&& source);
};

template <typename T>
Result<T> MakeErrorResult(int32_t code, const char* message, int32_t httpCode,
                          const char* displayableMessage) {
    return Result<T>(
        std::make_unique<Error>(code, std::string(message ? message : ""), httpCode,
                                std::string(displayableMessage ? displayableMessage : "")));
}

template <typename T>
template <typename U>
Result<T> Result<T>::FromError(Result<U>&& source) {
    Result<U> consumed(std::move(source));
    const Error& e = *consumed.error;
    return MakeErrorResult<T>(e.code, e.message.c_str(), e.httpCode, e.displayableMessage.c_str());
}

// The two fixed errors of operations a back end does not offer.
Error NotImplementedError();  // -1 "Not implemented on this platform yet."
Error NotSupportedError();    // -1 "Not supported on this Platform."

}  // namespace Platform
}  // namespace QVN
