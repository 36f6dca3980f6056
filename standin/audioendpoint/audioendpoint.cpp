/*
 * Holds the shared parts of the capture endpoint interface: status texts, sub-format identifiers
 * and the process-wide choice of where devices come from. SetDeviceEnumeratorFactory stores a
 * factory under a mutex; CreateDeviceEnumerator copies it under the same mutex and calls the copy,
 * or turns to ALSA when none is stored. A change therefore affects enumerators made afterwards,
 * not those already handed out.
 */
#include "audioendpoint/audioendpoint.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace QVN {
namespace AudioEndpoint {

const SubFormat kSubFormatPcm = {{0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00,
                                  0xaa, 0x00, 0x38, 0x9b, 0x71}};
const SubFormat kSubFormatIeeeFloat = {{0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                        0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

bool SubFormat::operator==(const SubFormat& other) const {
    return std::memcmp(bytes, other.bytes, sizeof(bytes)) == 0;
}

const char* ErrorText(Status status) {
    switch (status) {
        case kFail:
            return "Unspecified error";
        case kPointer:
            return "Invalid pointer";
        case kInvalidArgument:
            return "The parameter is incorrect.";
        case kOutOfMemory:
            return "Not enough memory resources are available to complete this operation.";
        case kNotFound:
            return "Element not found.";
        case kNotInitialized:
            return "The audio stream has not been initialized.";
        case kAlreadyInitialized:
            return "The audio stream is already initialized.";
        case kDeviceInvalidated:
            return "The audio endpoint device is gone or no longer usable.";
        case kNotStopped:
            return "The audio stream is already running.";
        case kOutOfOrder:
            return "A capture buffer was asked for or given back out of order.";
        case kUnsupportedFormat:
            return "The audio endpoint device does not serve this format.";
        case kInvalidSize:
            return "The frame count given back does not match the packet.";
        case kDeviceInUse:
            return "The audio endpoint device is in use.";
        default:
            return nullptr;
    }
}

namespace {

// A function-local static is built on first use, so the mutex exists even if a static initializer
// elsewhere installs a factory.
std::mutex& FactoryMutex() {
    static std::mutex mutex;
    return mutex;
}

DeviceEnumeratorFactory& Factory() {
    // Starts empty, which CreateDeviceEnumerator takes as the request for ALSA.
    static DeviceEnumeratorFactory factory;
    return factory;
}

}  // namespace

Status CreateDeviceEnumerator(std::shared_ptr<DeviceEnumerator>* enumerator) {
    if (enumerator == nullptr) return kPointer;
    DeviceEnumeratorFactory factory;
    {
        // Only the copy is made under the lock. The factory runs after it is released, so a slow
        // factory holds nobody up and one that calls SetDeviceEnumeratorFactory does not deadlock.
        std::lock_guard<std::mutex> lock(FactoryMutex());
        factory = Factory();
    }
    if (!factory) return CreateAlsaDeviceEnumerator(enumerator);
    return factory(enumerator);
}

void SetDeviceEnumeratorFactory(DeviceEnumeratorFactory factory) {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    Factory() = std::move(factory);
}

}  // namespace AudioEndpoint
}  // namespace QVN
