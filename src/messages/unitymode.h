#pragma once

#include <atomic>

namespace QVN {
namespace Platform {

// Set by the engine plug-in initialization exports and never cleared. While it is set, texts
// that go straight to the host become text messages without being parsed, and code that needs
// the typed payload of such a message rebuilds it (qvnMessage::GetNativeMessage).
extern std::atomic<bool> unityMode;

}  // namespace Platform
}  // namespace QVN
