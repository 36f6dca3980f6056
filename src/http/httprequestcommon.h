#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace QVN {
namespace Platform {

enum class PostParamType : int32_t {
    Text = 0,
    FilePath = 1,
    FileData = 2,
};

// One part of a multipart form. A Text part carries its text in `value`; a FilePath part names
// in `value` the file whose whole content is sent (read when the call is made); a FileData part
// carries its bytes in `data` and the file name to announce in `value`.
struct PostParam {
    PostParamType type = PostParamType::Text;
    std::string value;
    std::unique_ptr<uint8_t[]> data;
    uint64_t size = 0;

    PostParam() = default;
    // Only Text and FilePath parts are built this way; any other type raises
    // QVNPlatformException "Type must be Text or FilePath".
    PostParam(PostParamType type, std::string value);

    PostParam(PostParam&&) noexcept = default;
    PostParam& operator=(PostParam&&) noexcept = default;
    PostParam(const PostParam&) = delete;
    PostParam& operator=(const PostParam&) = delete;
};

}  // namespace Platform
}  // namespace QVN
