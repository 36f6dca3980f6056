/*
 * Builds form parts that need only a string, refusing FileData because its bytes and size cannot
 * be passed here.
 */
#include "http/httprequestcommon.h"

#include <utility>

#include "base/log.h"

namespace QVN {
namespace Platform {

PostParam::PostParam(PostParamType type_, std::string value_)
    : type(type_), value(std::move(value_)) {
    if (type != PostParamType::Text && type != PostParamType::FilePath) {
        RaiseError(__FILE__, "Type must be Text or FilePath");
    }
}

}  // namespace Platform
}  // namespace QVN
