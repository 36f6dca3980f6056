/*
 * Performs HTTP calls through libcurl, either on the calling thread or through a multi worker.
 * Both paths start in Prepare, which checks the abort state and the URL, takes a handle from the
 * pool and builds a Transfer holding the buffers that libcurl's callbacks write to. While the
 * transfer runs, those callbacks collect the reply and note why they stopped it; Finish then turns
 * the result code and these notes into a Result. Destroying the Transfer returns the handle to the
 * pool, so it has to outlive the transfer. Aborting works through a per-client flag and a
 * process-wide counter, both polled by the progress callback.
 */
#include "http/curlhttpclient.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <utility>

#include "base/log.h"
#include "base/secretmask.h"
#include "http/curleasy.h"
#include "http/curlglobal.h"
#include "http/curlmultiworker.h"

namespace QVN {
namespace Platform {

namespace {

// Typed long because curl_easy_setopt is variadic and reads this option as a long. A fifth
// redirect ends the transfer with an error.
constexpr long kMaxRedirects = 4;
// libcurl may write up to CURL_ERROR_SIZE bytes into the error buffer, so the array must not be
// smaller.
constexpr size_t kErrorBufferSize = CURL_ERROR_SIZE;  // 256
// Idle handles kept beyond this are cleaned up (a burst of asynchronous calls would otherwise
// leave one handle per call).
constexpr size_t kMaxIdleHandles = 64;

// Raised by AbortAllHttpTransfers; a client made before the last raise is aborted.
std::atomic<uint64_t> g_abortGeneration{0};

// The length is compared first because libcurl's header lines are not null-terminated: a line
// shorter than the prefix must not be read past its end.
bool StartsWithNoCase(const char* text, size_t length, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return length >= n && strncasecmp(text, prefix, n) == 0;
}

bool IsLoopbackHost(std::string host) {
    // libcurl's URL parser returns an IPv6 host in brackets, "[::1]", which inet_pton does not
    // accept.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (strcasecmp(host.c_str(), "localhost") == 0) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        static const in6_addr kLoopback = IN6ADDR_LOOPBACK_INIT;
        return std::memcmp(&v6, &kLoopback, sizeof(v6)) == 0;
    }
    return false;
}

// Scheme, host and port of a URL (port with the scheme's default); false when it is no URL.
// With `base`, a relative `url` is resolved against it.
bool OriginOf(const std::string& url, std::string& origin, std::string* scheme = nullptr,
              std::string* host = nullptr, const std::string* base = nullptr) {
    CURLU* handle = curl_url();
    if (handle == nullptr) return false;
    bool ok = true;
    if (base != nullptr) ok = curl_url_set(handle, CURLUPART_URL, base->c_str(), 0) == CURLUE_OK;
    ok = ok && curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* parts[3] = {nullptr, nullptr, nullptr};
    ok = ok && curl_url_get(handle, CURLUPART_SCHEME, &parts[0], 0) == CURLUE_OK;
    ok = ok && curl_url_get(handle, CURLUPART_HOST, &parts[1], 0) == CURLUE_OK;
    ok = ok && curl_url_get(handle, CURLUPART_PORT, &parts[2], CURLU_DEFAULT_PORT) == CURLUE_OK;
    if (ok) {
        origin = std::string(parts[0]) + "://" + parts[1] + ":" + parts[2];
        for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (scheme != nullptr) scheme->assign(parts[0]);
        if (host != nullptr) host->assign(parts[1]);
    }
    // Runs on failure too: parts that were never fetched are still null, which curl_free accepts.
    for (char* part : parts) curl_free(part);
    curl_url_cleanup(handle);
    return ok;
}

// Only https:// URLs are called, and http:// ones of loopback hosts (local tests and tools).
bool IsAllowedUrl(const std::string& url) {
    if (StartsWithNoCase(url.c_str(), url.size(), "https://")) return true;
    std::string origin, scheme, host;
    if (!OriginOf(url, origin, &scheme, &host)) return false;
    return strcasecmp(scheme.c_str(), "http") == 0 && IsLoopbackHost(host);
}

// Builds an Error for a call that has no HTTP status to report, with -1 in the place where Finish
// puts the status.
Result<std::string> Fail(ErrorCode code, std::string message) {
    return Result<std::string>(Error(code, std::move(message), -1, ""));
}

// Owns the output file and closes it on destruction. Write requires a successful Open;
// Transfer::Write checks IsOpen before calling it.
class HttpDiskWriter {
public:
    ~HttpDiskWriter() {
        if (file_ != nullptr) std::fclose(file_);
    }
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
    }
    bool IsOpen() const { return file_ != nullptr; }
    size_t Write(const char* bytes, size_t size, size_t count) {
        // Returns the number of items, which equals the number of bytes because libcurl passes an
        // item size of 1. A short count makes libcurl end the transfer with a write error.
        size_t written = std::fwrite(bytes, size, count, file_);
        std::fflush(file_);
        return written;
    }

private:
    std::FILE* file_ = nullptr;
};

}  // namespace

bool IsCallableUrl(const std::string& url) {
    return IsAllowedUrl(url);
}

// One call on one pooled handle, prepared the same way for both paths.
struct CurlHttpClient::Transfer {
    // Declared first: gives the handle back after everything below has let go of it.
    struct PooledHandle {
        // Shared ownership, so a Transfer that outlives the client can still give its handle back.
        std::shared_ptr<CurlHandlePool> pool;
        CURL* handle;
        ~PooledHandle() {
            if (handle != nullptr) {
                // The handle must not point at this call's buffers any more.
                curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
                curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
                curl_easy_setopt(handle, CURLOPT_HEADERDATA, nullptr);
                curl_easy_setopt(handle, CURLOPT_XFERINFODATA, nullptr);
                pool->Release(handle);
            }
        }
    } pooled;
    // Borrows the handle from `pooled`. Being declared after it, this wrapper is destroyed first,
    // before the handle becomes available to another call.
    CurlEasy easy;
    std::shared_ptr<AbortState> abort;
    char errorBuffer[kErrorBufferSize] = {};
    // The reply: in memory up to `maxBody` bytes, or into the output file.
    std::string body;
    size_t maxBody = 0;
    bool tooLarge = false;
    HttpDiskWriter file;
    std::string outputPath;
    FileBuffers fileBuffers;
    // A call carrying a form follows redirects within its origin only.
    std::string origin;
    bool sameOriginOnly = false;
    long lastStatus = 0;
    std::string refusedRedirect;
    HttpCompletion completion;

    Transfer(std::shared_ptr<CurlHandlePool> p, CURL* handle)
        : pooled{std::move(p), handle}, easy(handle) {}

    // Receives the reply in pieces. Returning fewer bytes than were given makes libcurl stop with
    // a write error, and tooLarge tells Finish the real cause.
    static size_t Write(char* bytes, size_t size, size_t count, void* data) {
        Transfer* t = static_cast<Transfer*>(data);
        if (t->file.IsOpen()) return t->file.Write(bytes, size, count);
        const size_t n = size * count;
        // The subtraction cannot wrap, since body never grows past maxBody. With a limit of 100
        // and 90 bytes held, a piece of 10 fits and one of 11 is refused whole.
        if (n > t->maxBody - t->body.size()) {
            t->tooLarge = true;
            return 0;
        }
        t->body.append(bytes, n);
        return n;
    }

    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    static int Progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<Transfer*>(data)->abort->IsAborted() ? 1 : 0;
    }

    // Watches the status lines and, for a call limited to its origin, the Location of a
    // redirect: one to another origin ends the transfer before it is followed.
    static size_t Header(char* line, size_t size, size_t count, void* data) {
        Transfer* t = static_cast<Transfer*>(data);
        const size_t n = size * count;
        // Each response in a redirect chain begins with its own status line, so lastStatus belongs
        // to the response whose headers are arriving. "HTTP/1.1 302 Found" gives 302.
        if (StartsWithNoCase(line, n, "HTTP/")) {
            const char* space = static_cast<const char*>(std::memchr(line, ' ', n));
            t->lastStatus = space != nullptr ? std::strtol(space + 1, nullptr, 10) : 0;
        } else if (t->lastStatus >= 300 && t->lastStatus < 400 &&
                   StartsWithNoCase(line, n, "location:")) {
            // Skips the 9 characters of "location:" and then trims blanks and the line end, so
            // only the URL is left to resolve.
            std::string location(line + 9, n - 9);
            const size_t first = location.find_first_not_of(" \t");
            const size_t last = location.find_last_not_of(" \t\r\n");
            location = first == std::string::npos ? "" : location.substr(first, last - first + 1);
            char* current = nullptr;
            curl_easy_getinfo(t->easy.Handle(), CURLINFO_EFFECTIVE_URL, &current);
            const std::string base = current != nullptr ? current : t->easy.GetUrl();
            std::string target;
            if (!OriginOf(location, target, nullptr, nullptr, &base) || target != t->origin) {
                t->refusedRedirect = location;
                return 0;
            }
        }
        return n;
    }

    // Call it once per Transfer, since it moves the body out. The notes left by the callbacks are
    // checked before the result code: a reply cut off in Write or a redirect stopped in Header
    // reaches this point as a plain write error, which would hide the reason.
    Result<std::string> Finish(CURLcode code) {
        if (tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
            return Fail(ErrorCode::TransportFailure, "Reply larger than the limit of " +
                                                         std::to_string(maxBody) +
                                                         " bytes held in memory");
        }
        if (!refusedRedirect.empty()) {
            return Fail(ErrorCode::TransportFailure,
                        "Redirect to another host refused for a request carrying a form: " +
                            MaskSecretsInUrl(refusedRedirect));
        }
        if (code != CURLE_OK) {
            return Fail(ErrorCode::TransportFailure,
                        std::string(errorBuffer) + " " + curl_easy_strerror(code));
        }
        long status = 0;
        curl_easy_getinfo(easy.Handle(), CURLINFO_RESPONSE_CODE, &status);
        // For a call with an output file, the text is the file's path, also when the status is an
        // error; the reply itself is in the file. Otherwise it is the body, so a 404 gives an
        // Error whose message is the server's reply.
        std::string text = !outputPath.empty() ? outputPath : std::move(body);
        if (status >= 200 && status <= 299) return Result<std::string>(std::move(text));
        return Result<std::string>(
            Error(ErrorCode::HttpStatus, std::move(text), static_cast<int32_t>(status), ""));
    }
};

// ---------------------------------------------------------------------------------------------

void AbortAllHttpTransfers() {
    // Clients compare the counter with the value they saw when made. One made at 0 is aborted once
    // this raises it to 1; one made afterwards starts at 1 and works normally.
    g_abortGeneration.fetch_add(1);
}

bool CurlHttpClient::AbortState::IsAborted() const {
    return aborted.load(std::memory_order_relaxed) ||
           g_abortGeneration.load(std::memory_order_relaxed) != generation;
}

CurlHttpClient::CurlHandlePool::~CurlHandlePool() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
}

// Takes the handle released last. The reset clears the previous call's options but keeps the
// handle's live connections, TLS session cache and DNS cache, which is what makes reuse
// worthwhile.
CURL* CurlHttpClient::CurlHandlePool::Acquire() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!idle_.empty()) {
            CURL* handle = idle_.back();
            idle_.pop_back();
            curl_easy_reset(handle);
            return handle;
        }
    }
    return curl_easy_init();
}

// Keeps the handle while fewer than kMaxIdleHandles are idle. Otherwise it is cleaned up after the
// lock is released, since closing its connections need not hold up other callers.
void CurlHttpClient::CurlHandlePool::Release(CURL* handle) {
    if (handle == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (idle_.size() < kMaxIdleHandles) {
            idle_.push_back(handle);
            return;
        }
    }
    curl_easy_cleanup(handle);
}

// ---------------------------------------------------------------------------------------------

CurlHttpClient::CurlHttpClient(std::string userAgent, std::vector<std::string> devHostPatterns)
    : pool_(std::make_shared<CurlHandlePool>()),
      abort_(std::make_shared<AbortState>()),
      worker_(new CurlMultiWorker()),
      userAgent_(std::move(userAgent)),
      devHosts_(devHostPatterns) {
    // Taken at construction, so only later raises of the counter abort this client.
    abort_->generation = g_abortGeneration.load();
    // Makes the process-wide libcurl set-up before the worker starts and before this client
    // creates a handle.
    CurlGlobal::Get();
    worker_->Start(kMaxHostConnections, kMaxTotalConnections);
}

// Defined here because the header only forward-declares CurlMultiWorker, and unique_ptr needs the
// full type to delete it. Members are destroyed in reverse order, so the worker goes before the
// abort state and the pool.
CurlHttpClient::~CurlHttpClient() = default;

bool CurlHttpClient::IsDevHost(const std::string& url) const {
    return devHosts_.Matches(url);
}

void CurlHttpClient::AbortTransfers() {
    // Every transfer's progress callback sees the flag (libcurl calls it at least once a second
    // while nothing moves); asynchronous calls then complete on the worker thread as usual.
    abort_->aborted.store(true);
    // Comes after the store, so that the woken thread finds the flag set. Nothing clears the flag
    // again: from then on Prepare refuses every call of this client.
    worker_->Wake();
}

namespace {

// Reads the file parts (FilePath and FileData) into `buffers`; raises QVNPlatformException
// "Unable to open input file: <path>" for a file that cannot be opened.
void ReadInputFiles(const HttpParts& parts, CurlHttpClient::FileBuffers& buffers) {
    for (const auto& entry : parts) {
        const PostParam& part = entry.second;
        if (part.type == PostParamType::FileData) {
            CurlHttpClient::FileBuffer buffer;
            buffer.size = part.size;
            buffer.bytes.reset(new uint8_t[part.size > 0 ? part.size : 1]);
            if (part.size > 0 && part.data)
                std::memcpy(buffer.bytes.get(), part.data.get(), part.size);
            buffers[entry.first] = std::move(buffer);
        } else if (part.type == PostParamType::FilePath) {
            std::FILE* file = std::fopen(part.value.c_str(), "rb");
            if (file == nullptr) {
                throw QVNPlatformException("Unable to open input file: " + part.value);
            }
            // 64-bit positions: files of 2 GiB and more are read whole as well.
            off_t end = -1;
            // `end` stays -1 when the file cannot be positioned, as with a pipe, and the part is
            // then reported as unreadable.
            if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
            CurlHttpClient::FileBuffer buffer;
            bool ok = end >= 0 && fseeko(file, 0, SEEK_SET) == 0;
            if (ok) {
                buffer.size = static_cast<uint64_t>(end);
                buffer.bytes.reset(new uint8_t[buffer.size > 0 ? buffer.size : 1]);
                // A short read counts as a failure, so a file that shrinks while being read is not
                // sent in part. An empty file passes, as 0 bytes are wanted and 0 are read.
                ok = std::fread(buffer.bytes.get(), 1, buffer.size, file) == buffer.size;
            }
            // Closed before the throw below, which would otherwise leak the file.
            std::fclose(file);
            if (!ok) throw QVNPlatformException("Unable to read input file: " + part.value);
            buffers[entry.first] = std::move(buffer);
        }
    }
}

}  // namespace

// The cheap refusals come first, before a handle is taken or a file touched. Once the Transfer
// exists, each early return destroys it, which gives the handle back and closes the output file.
std::unique_ptr<CurlHttpClient::Transfer> CurlHttpClient::Prepare(
    const HttpCall& call, Result<std::string>& failure) const {
    if (abort_->IsAborted()) {
        failure = Fail(ErrorCode::TransportFailure,
                       std::string(curl_easy_strerror(CURLE_ABORTED_BY_CALLBACK)));
        return nullptr;
    }
    if (!IsAllowedUrl(call.url)) {
        failure = Fail(ErrorCode::TransportFailure,
                       "Refused a URL that is not https:// (plain http:// only for loopback "
                       "hosts): " +
                           MaskSecretsInUrl(call.url));
        return nullptr;
    }
    std::unique_ptr<Transfer> t(new Transfer(pool_, pool_->Acquire()));
    t->abort = abort_;
    t->maxBody = maxReplyBytes_.load();

    if (!call.outputPath.empty()) {
        // Opening empties an existing file at this path, even if the call fails later on.
        if (!t->file.Open(call.outputPath)) {
            failure =
                Fail(ErrorCode::RefusedByClient, "Unable to open output file: " + call.outputPath);
            return nullptr;
        }
        t->outputPath = call.outputPath;
    }
    try {
        ReadInputFiles(call.parts, t->fileBuffers);
    } catch (const QVNPlatformException& e) {
        Log(__FILE__, "exception in question (sync): %s", e.what());
        failure = Fail(ErrorCode::RefusedByClient, e.what());
        return nullptr;
    }

    CURL* handle = t->easy.Handle();
    std::string fullUrl = call.url;
    if (!call.params.empty()) {
        fullUrl += call.url.find('?') != std::string::npos ? '&' : '?';
        bool first = true;
        for (const auto& param : call.params) {
            if (!first) fullUrl += '&';
            first = false;
            fullUrl += param.first;
            fullUrl += '=';
            // For an empty value the length is 0, which makes libcurl measure the string itself;
            // the result is empty and the parameter is sent as "a=".
            char* escaped = curl_easy_escape(handle, param.second.data(),
                                             static_cast<int>(param.second.size()));
            if (escaped != nullptr) {
                fullUrl += escaped;
                curl_free(escaped);
            }
        }
    }
    t->easy.SetUrl(fullUrl);

    SetCurlOption(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(transferTimeoutMs_.load()));
    // Keeps libcurl from using signals for its timeouts, which is not safe in a process with
    // several threads.
    SetCurlOption(handle, CURLOPT_NOSIGNAL, 1L);
    SetCurlOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    SetCurlOption(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    // Set on each call, since a reset handle may have served a different URL before. The host-name
    // check below does not depend on the patterns.
    SetCurlOption(handle, CURLOPT_SSL_VERIFYPEER, IsDevHost(call.url) ? 0L : 1L);
    SetCurlOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    SetCurlOption(handle, CURLOPT_USERAGENT, userAgent_.c_str());
    // Redirects never leave https://; the bearer header never goes to another host (libcurl
    // leaves it out there unless told otherwise).
    SetCurlOption(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    SetCurlOption(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    SetCurlOption(handle, CURLOPT_UNRESTRICTED_AUTH, 0L);

    t->easy.AddHeader("Authorization: Bearer " + call.token);

    if (call.method == kHttpPost) {
        SetCurlOption(handle, CURLOPT_POST, 1L);
        if (call.parts.empty()) {
            // Without an explicit size of 0, libcurl would ask its read callback for the body,
            // which by default reads standard input.
            SetCurlOption(handle, CURLOPT_POSTFIELDSIZE, 0L);
        }
        for (const auto& entry : call.parts) {
            const PostParam& part = entry.second;
            switch (part.type) {
                case PostParamType::Text:
                    t->easy.AddFormField(entry.first, part.value);
                    break;
                case PostParamType::FilePath:
                case PostParamType::FileData: {
                    // ReadInputFiles stored the bytes under the same field name; part.value serves
                    // as the announced file name.
                    auto buffer = t->fileBuffers.find(entry.first);
                    if (buffer == t->fileBuffers.end()) break;
                    t->easy.AddFormBuffer(entry.first, part.value, buffer->second.bytes.get(),
                                          static_cast<size_t>(buffer->second.size));
                    break;
                }
                default:
                    Log(__FILE__, "Unknown post param data type %d", static_cast<int>(part.type));
                    break;
            }
        }
        // A form (credentials, as a rule) is never re-sent to another origin.
        if (!call.parts.empty() && OriginOf(call.url, t->origin)) {
            t->sameOriginOnly = true;
            // Installed for calls with a form; for the others lastStatus and refusedRedirect keep
            // their initial values.
            SetCurlOption(handle, CURLOPT_HEADERFUNCTION, &Transfer::Header);
            SetCurlOption(handle, CURLOPT_HEADERDATA, t.get());
        }
    } else if (call.method == kHttpDelete) {
        SetCurlOption(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
    }

    SetCurlOption(handle, CURLOPT_ERRORBUFFER, t->errorBuffer);
    SetCurlOption(handle, CURLOPT_WRITEFUNCTION, &Transfer::Write);
    // The raw pointer stays valid when the caller takes over the Transfer or turns it into a
    // shared_ptr, as the object itself does not move.
    SetCurlOption(handle, CURLOPT_WRITEDATA, t.get());
    if (!t->file.IsOpen()) {
        // A length announced beyond the limit fails before the body comes.
        SetCurlOption(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(t->maxBody));
    }
    // Teardown ends every transfer through this callback, whatever the network does.
    SetCurlOption(handle, CURLOPT_XFERINFOFUNCTION, &Transfer::Progress);
    SetCurlOption(handle, CURLOPT_XFERINFODATA, t.get());
    // libcurl leaves progress reporting off by default, and Progress would then never be called.
    SetCurlOption(handle, CURLOPT_NOPROGRESS, 0L);
    return t;
}

Result<std::string> CurlHttpClient::Execute(const HttpCall& call) {
    Result<std::string> failure;
    std::unique_ptr<Transfer> t = Prepare(call, failure);
    if (t == nullptr) return failure;
    if (call.verbose && GetLogFunction() != nullptr) {
        Log(__FILE__, "Full URI: %s", MaskSecretsInUrl(t->easy.GetUrl()).c_str());
    }
    CURLcode code = curl_easy_perform(t->easy.Handle());
    // A request that met a kept-alive connection the server had just closed never reached it:
    // performed once more, on another connection.
    if (FailedOnAClosedKeptAliveConnection(t->easy.Handle(), code)) {
        Log(__FILE__, "The server had closed the kept-alive connection; sending again");
        // The same Transfer serves both attempts, because nothing was received in the first and so
        // no part of a reply is in the body or the file. The second result is final, whatever it
        // is.
        code = curl_easy_perform(t->easy.Handle());
    }
    return t->Finish(code);
}

// A call that cannot be prepared is completed on the calling thread before this returns, so the
// caller must not hold a lock that its completion also takes.
void CurlHttpClient::ExecuteAsync(const HttpCall& call, HttpCompletion completion) {
    Result<std::string> failure;
    std::shared_ptr<Transfer> t = Prepare(call, failure);
    if (t == nullptr) {
        completion(std::move(failure));
        return;
    }
    // Must be set before Enqueue, as the worker thread may finish the transfer before this
    // function returns.
    t->completion = std::move(completion);
    if (call.verbose && GetLogFunction() != nullptr) {
        Log(__FILE__, "Executing HTTP request: %s", MaskSecretsInUrl(t->easy.GetUrl()).c_str());
    }
    CURL* handle = t->easy.Handle();
    // The callback's shared pointer keeps the Transfer, with its buffers and handle, alive after
    // this function returns. The handle goes back to the pool when the last copy of the callback
    // is destroyed.
    worker_->Enqueue(handle, [t](CURLcode code) { t->completion(t->Finish(code)); });
}

}  // namespace Platform
}  // namespace QVN
