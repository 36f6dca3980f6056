#pragma once

#include <cstdint>
#include <map>
#include <string>

// Times one request or start-up step; reports when destroyed: a log line "<name> took <ms>
// milliseconds" and, when an event name is set, a platform event carrying the parameters plus
// "request_name" and "stopwatch_time" (elapsed microseconds). Without a log sink nothing is
// formatted, and the event is built only when a back end takes events (the warnings about
// reserved parameter names go with it).
struct RequestStopwatch {
    int64_t start;
    std::string name;
    float threshold;
    std::string eventName;
    std::map<std::string, std::string> parameters;

    RequestStopwatch(std::string name, float thresholdMs, std::string eventName,
                     std::map<std::string, std::string> parameters);
    ~RequestStopwatch();

    RequestStopwatch(const RequestStopwatch&) = delete;
    RequestStopwatch& operator=(const RequestStopwatch&) = delete;
};
