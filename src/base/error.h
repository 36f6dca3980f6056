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

// The codes of the errors the library reports (Error::code; the list of qvn_Error_GetCode in
// include/qvn_Error.h). An Error may also carry a code of the web API or of a back end.
enum class ErrorCode : int32_t {
    NotOffered = -1,       // the active back end does not offer the operation
    LocalFailure = 1,      // a local failure: unreadable reply, text-to-number conversion, ...
    NoAccessToken = 2,     // no access token for the presence heartbeat
    TransportFailure = 3,  // the HTTP transfer failed (the transfer library's text)
    // The script-host text of a message without a rendering of its own (never an Error's code).
    ServiceUnavailable = 4,
    HttpStatus = 6,       // HTTP status outside 200-299: the reply body, the status as HTTP code
    RefusedByClient = 8,  // refused before anything was sent: bad argument, file not opened
    InvalidJson = 10,     // the reply is not the JSON expected
    // The web API's code for wrong sign-in credentials, kept as it comes.
    InvalidCredentials = 100,
};

constexpr int32_t CodeOf(ErrorCode code) {
    return static_cast<int32_t>(code);
}

// The web API's own codes 1 to 10 arrive moved up by this much (20001 to 20010).
constexpr int32_t kWebApiCodeOffset = 20000;

// A failure travelling as a value. For code 6 (HTTP status outside 200-299) the constructor
// reads the web API's error object out of the reply body held in `message`.
struct Error {
    int32_t code;
    std::string message;
    std::string displayableMessage;
    int32_t httpCode;

    Error(int32_t code, std::string message, int32_t httpCode, std::string displayableMessage);
    Error(ErrorCode code, std::string message, int32_t httpCode, std::string displayableMessage)
        : Error(CodeOf(code), std::move(message), httpCode, std::move(displayableMessage)) {}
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
Result<T> MakeErrorResult(ErrorCode code, const char* message, int32_t httpCode,
                          const char* displayableMessage) {
    return MakeErrorResult<T>(CodeOf(code), message, httpCode, displayableMessage);
}

template <typename T>
template <typename U>
Result<T> Result<T>::FromError(Result<U>&& source) {
    Result<U> consumed(std::move(source));
    const Error& e = *consumed.error;
    return MakeErrorResult<T>(e.code, e.message.c_str(), e.httpCode, e.displayableMessage.c_str());
}

// The two fixed errors of operations a back end does not offer.
Error NotImplementedError();  // NotOffered "Not implemented on this platform yet."
Error NotSupportedError();    // NotOffered "Not supported on this Platform."

}  // namespace Platform
}  // namespace QVN
