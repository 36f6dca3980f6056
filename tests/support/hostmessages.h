#pragma once

// Waiting for a request's answer as a host does: pop every message, keep the one answering the
// request, free the others.

#include <chrono>
#include <memory>
#include <thread>

#include "messages/message.h"
#include "qvn_Message.h"

namespace QVNTest {

// Pops messages until the one answering `requestId` comes (others are freed); null after
// `timeout`.
inline std::unique_ptr<qvnMessage> WaitForMessage(
    qvnRequest requestId, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        while (qvnMessageHandle message = qvn_PopMessage()) {
            if (message->GetRequestID() == requestId) return std::unique_ptr<qvnMessage>(message);
            qvn_FreeMessage(message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return nullptr;
}

// The answer of a request an export submitted: null at once when the export refused (id 0),
// else as WaitForMessage within 20 seconds.
inline std::unique_ptr<qvnMessage> WaitForAnswer(qvnRequest requestId) {
    if (requestId == 0) return nullptr;
    return WaitForMessage(requestId, std::chrono::seconds(20));
}

}  // namespace QVNTest
