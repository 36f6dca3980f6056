#include "base/requeststopwatch.h"

#include <chrono>
#include <vector>

#include "base/log.h"

using QVN::Platform::Log;

namespace {

int64_t MonotonicNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

RequestStopwatch::RequestStopwatch(std::string name_, float thresholdMs, std::string eventName_,
                                   std::map<std::string, std::string> parameters_)
    : start(MonotonicNanoseconds()),
      name(std::move(name_)),
      threshold(thresholdMs),
      eventName(std::move(eventName_)),
      parameters(std::move(parameters_)) {}

RequestStopwatch::~RequestStopwatch() {
    try {
        int64_t elapsedMicros = (MonotonicNanoseconds() - start) / 1000;
        float elapsedMs = static_cast<float>(elapsedMicros / 1000.0);
        if (threshold > 0 && threshold > elapsedMs) return;
        Log(__FILE__, "%s took %.4f milliseconds", name.c_str(), static_cast<double>(elapsedMs));
        if (eventName.empty()) return;
        if (parameters.count("stopwatch_time") != 0) {
            Log(__FILE__,
                "Please don't try to log the key stopwatch_time in a RequestStopwatch log "
                "params.");
        }
        if (parameters.count("request_name") != 0) {
            Log(__FILE__,
                "Please don't try to log the key request_name in a RequestStopwatch log "
                "params.");
        }
        // The event's parameters are built only when a back end takes events.
        if (!QVN::Platform::PlatformEventsWanted()) return;
        parameters["stopwatch_time"] = std::to_string(elapsedMicros);
        parameters["request_name"] = name;
        std::vector<qvnLogItem> items;
        items.reserve(parameters.size());
        for (const auto& kv : parameters) items.push_back({kv.first.c_str(), kv.second.c_str()});
        QVN::Platform::SendPlatformEvent(eventName.c_str(), items.data(), items.size());
    } catch (...) {
        // A stopwatch never lets anything out of its destructor.
    }
}
