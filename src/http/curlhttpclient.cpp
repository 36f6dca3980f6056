#include "http/curlhttpclient.h"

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

constexpr long kTimeoutSeconds = 60;
constexpr long kMaxRedirects = 4;
constexpr size_t kErrorBufferSize = CURL_ERROR_SIZE;  // 256

// Where libcurl's reply bytes go.
class IHttpResponse {
public:
    virtual ~IHttpResponse() = default;
    // Returns the number of elements taken; fewer than offered ends the transfer.
    virtual size_t Write(const char* bytes, size_t size, size_t count) = 0;
};

class HttpResponse : public IHttpResponse {
public:
    size_t Write(const char* bytes, size_t size, size_t count) override {
        body.append(bytes, size * count);
        return size * count;
    }
    std::string body;
};

class HttpDiskWriter : public IHttpResponse {
public:
    ~HttpDiskWriter() override {
        if (file_ != nullptr) std::fclose(file_);
    }
    bool Open(const std::string& path) {
        file_ = std::fopen(path.c_str(), "wb");
        return file_ != nullptr;
    }
    bool IsOpen() const { return file_ != nullptr; }
    size_t Write(const char* bytes, size_t size, size_t count) override {
        if (file_ == nullptr) return 0;
        size_t written = std::fwrite(bytes, size, count, file_);
        std::fflush(file_);
        return written;
    }

private:
    std::FILE* file_ = nullptr;
};

size_t WriteCallback(char* bytes, size_t size, size_t count, void* sink) {
    return static_cast<IHttpResponse*>(sink)->Write(bytes, size, count);
}

// One asynchronous transfer, shared by the call and the worker's completion.
struct CurlCallbackState {
    CurlEasy easy;
    HttpCompletion completion;
    std::unique_ptr<IHttpResponse> sink{new HttpResponse()};
    char errorBuffer[kErrorBufferSize] = {};
    std::string outputPath;
    CurlHttpClient::FileBuffers fileBuffers;

    explicit CurlCallbackState(HttpCompletion c) : completion(std::move(c)) {}
};

Result<std::string> MakeHttpResult(CURL* handle, CURLcode code, const char* errorBuffer,
                                   const std::string& outputPath, const std::string* body) {
    if (code != CURLE_OK) {
        std::string message = std::string(errorBuffer) + " " + curl_easy_strerror(code);
        return Result<std::string>(Error(ErrorCode::TransportFailure, std::move(message), -1, ""));
    }
    std::string text = !outputPath.empty() ? outputPath : (body != nullptr ? *body : "");
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (status >= 200 && status <= 299) return Result<std::string>(std::move(text));
    return Result<std::string>(
        Error(ErrorCode::HttpStatus, std::move(text), static_cast<int32_t>(status), ""));
}

}  // namespace

// ---------------------------------------------------------------------------------------------

CurlHttpClient::CurlHandlePool::~CurlHandlePool() {
    for (CURL* handle : idle_) curl_easy_cleanup(handle);
}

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

void CurlHttpClient::CurlHandlePool::Release(CURL* handle) {
    if (handle == nullptr) return;
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(handle);
}

// ---------------------------------------------------------------------------------------------

CurlHttpClient::CurlHttpClient(std::string userAgent, std::vector<std::string> devHostPatterns)
    : worker_(new CurlMultiWorker()), userAgent_(std::move(userAgent)), devHosts_(devHostPatterns) {
    CurlGlobal::Get();
    worker_->Start();
}

CurlHttpClient::~CurlHttpClient() = default;

bool CurlHttpClient::IsDevHost(const std::string& url) const {
    return devHosts_.Matches(url);
}

void CurlHttpClient::ReadInputFiles(const HttpParts& parts, FileBuffers& buffers) {
    for (const auto& entry : parts) {
        const PostParam& part = entry.second;
        if (part.type == PostParamType::FileData) {
            FileBuffer buffer;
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
            if (fseeko(file, 0, SEEK_END) == 0) end = ftello(file);
            FileBuffer buffer;
            bool ok = end >= 0 && fseeko(file, 0, SEEK_SET) == 0;
            if (ok) {
                buffer.size = static_cast<uint64_t>(end);
                buffer.bytes.reset(new uint8_t[buffer.size > 0 ? buffer.size : 1]);
                ok = std::fread(buffer.bytes.get(), 1, buffer.size, file) == buffer.size;
            }
            std::fclose(file);
            if (!ok) throw QVNPlatformException("Unable to read input file: " + part.value);
            buffers[entry.first] = std::move(buffer);
        }
    }
}

void CurlHttpClient::ConfigureTransfer(CurlEasy& easy, int32_t method, const std::string& url,
                                       const std::string& token, const HttpParams& params,
                                       const HttpParts& parts, const FileBuffers& buffers) const {
    CURL* handle = easy.Handle();
    std::string fullUrl = url;
    if (!params.empty()) {
        fullUrl += url.find('?') != std::string::npos ? '&' : '?';
        bool first = true;
        for (const auto& param : params) {
            if (!first) fullUrl += '&';
            first = false;
            fullUrl += param.first;
            fullUrl += '=';
            char* escaped = curl_easy_escape(handle, param.second.data(),
                                             static_cast<int>(param.second.size()));
            if (escaped != nullptr) {
                fullUrl += escaped;
                curl_free(escaped);
            }
        }
    }
    easy.SetUrl(fullUrl);

    SetCurlOption(handle, CURLOPT_TIMEOUT, kTimeoutSeconds);
    SetCurlOption(handle, CURLOPT_NOSIGNAL, 1L);
    SetCurlOption(handle, CURLOPT_FOLLOWLOCATION, 1L);
    SetCurlOption(handle, CURLOPT_MAXREDIRS, kMaxRedirects);
    SetCurlOption(handle, CURLOPT_SSL_VERIFYPEER, IsDevHost(url) ? 0L : 1L);
    SetCurlOption(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    SetCurlOption(handle, CURLOPT_USERAGENT, userAgent_.c_str());

    easy.AddHeader("Authorization: Bearer " + token);

    if (method == kHttpPost) {
        SetCurlOption(handle, CURLOPT_POST, 1L);
        if (parts.empty()) {
            SetCurlOption(handle, CURLOPT_POSTFIELDSIZE, 0L);
        }
        for (const auto& entry : parts) {
            const PostParam& part = entry.second;
            switch (part.type) {
                case PostParamType::Text:
                    easy.AddFormField(entry.first, part.value);
                    break;
                case PostParamType::FilePath:
                case PostParamType::FileData: {
                    auto buffer = buffers.find(entry.first);
                    if (buffer == buffers.end()) break;
                    easy.AddFormBuffer(entry.first, part.value, buffer->second.bytes.get(),
                                       static_cast<size_t>(buffer->second.size));
                    break;
                }
                default:
                    Log(__FILE__, "Unknown post param data type %d", static_cast<int>(part.type));
                    break;
            }
        }
    } else if (method == kHttpDelete) {
        SetCurlOption(handle, CURLOPT_CUSTOMREQUEST, "DELETE");
    }
}

Result<std::string> CurlHttpClient::Execute(int32_t method, const std::string& url,
                                            const std::string& token, const HttpParams& params,
                                            const HttpParts& parts, bool verbose,
                                            const std::string& outputPath) {
    CurlHandlePool::Holder holder(pool_, pool_.Acquire());
    CurlEasy easy(holder.get());
    char errorBuffer[kErrorBufferSize];
    errorBuffer[0] = '\0';
    HttpResponse response;
    HttpDiskWriter diskWriter;

    if (!outputPath.empty() && !diskWriter.Open(outputPath)) {
        return Result<std::string>(
            Error(ErrorCode::RefusedByClient, "Unable to open output file: " + outputPath, -1, ""));
    }

    FileBuffers buffers;
    try {
        ReadInputFiles(parts, buffers);
    } catch (const QVNPlatformException& e) {
        Log(__FILE__, "exception in question (sync): %s", e.what());
        return Result<std::string>(Error(ErrorCode::RefusedByClient, e.what(), -1, ""));
    }

    ConfigureTransfer(easy, method, url, token, params, parts, buffers);

    if (verbose) Log(__FILE__, "Full URI: %s", MaskSecretsInUrl(easy.GetUrl()).c_str());

    CURL* handle = holder.get();
    SetCurlOption(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    SetCurlOption(handle, CURLOPT_WRITEFUNCTION, &WriteCallback);
    SetCurlOption(handle, CURLOPT_WRITEDATA,
                  diskWriter.IsOpen() ? static_cast<IHttpResponse*>(&diskWriter)
                                      : static_cast<IHttpResponse*>(&response));

    CURLcode code = curl_easy_perform(handle);
    Result<std::string> result =
        MakeHttpResult(handle, code, errorBuffer, outputPath, &response.body);
    // The handle goes back to the pool: it must not point at this call's buffers.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, nullptr);
    return result;
}

void CurlHttpClient::ExecuteAsync(int32_t method, const std::string& url, const std::string& token,
                                  const HttpParams& params, const HttpParts& parts, bool verbose,
                                  const std::string& outputPath, HttpCompletion completion) {
    auto state = std::make_shared<CurlCallbackState>(std::move(completion));

    try {
        ReadInputFiles(parts, state->fileBuffers);
    } catch (const QVNPlatformException& e) {
        Log(__FILE__, "exception in question (sync): %s", e.what());
        state->completion(Result<std::string>(Error(ErrorCode::RefusedByClient, e.what(), -1, "")));
        return;
    }

    ConfigureTransfer(state->easy, method, url, token, params, parts, state->fileBuffers);

    if (!outputPath.empty()) {
        std::unique_ptr<HttpDiskWriter> writer(new HttpDiskWriter());
        if (!writer->Open(outputPath)) {
            state->completion(Result<std::string>(Error(
                ErrorCode::RefusedByClient, "Unable to open output file: " + outputPath, -1, "")));
            return;
        }
        state->sink = std::move(writer);
        state->outputPath = outputPath;
    }

    CURL* handle = state->easy.Handle();
    SetCurlOption(handle, CURLOPT_ERRORBUFFER, state->errorBuffer);
    SetCurlOption(handle, CURLOPT_WRITEFUNCTION, &WriteCallback);
    SetCurlOption(handle, CURLOPT_WRITEDATA, state->sink.get());

    if (verbose) {
        Log(__FILE__, "Executing HTTP request: %s", MaskSecretsInUrl(state->easy.GetUrl()).c_str());
    }

    worker_->Enqueue(handle, [state](CURLcode code) {
        const HttpResponse* response = dynamic_cast<const HttpResponse*>(state->sink.get());
        std::string outputPath = state->outputPath;
        Result<std::string> result =
            MakeHttpResult(state->easy.Handle(), code, state->errorBuffer, outputPath,
                           response != nullptr ? &response->body : nullptr);
        state->completion(std::move(result));
    });
}

}  // namespace Platform
}  // namespace QVN
