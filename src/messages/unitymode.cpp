#include "messages/unitymode.h"

namespace QVN {
namespace Platform {

std::atomic<bool> unityMode{false};

}  // namespace Platform
}  // namespace QVN
