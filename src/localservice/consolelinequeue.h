#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace QVN {
namespace Platform {

// Console lines on their way to the local service. Whoever logs only queues the line and goes
// on; one thread of the queue sends the lines in order, however long the service takes to take
// each one. When the queue is full a line is dropped and counted; before the next line that
// goes out, the count is reported.
class ConsoleLineQueue {
public:
    using Send = std::function<void(const std::string& line)>;
    // `dropped` lines were lost since the last report.
    using ReportDropped = std::function<void(uint64_t dropped)>;

    static constexpr size_t kDefaultCapacity = 1024;

    ConsoleLineQueue(Send send, ReportDropped reportDropped, size_t capacity = kDefaultCapacity);
    // Join.
    ~ConsoleLineQueue();
    ConsoleLineQueue(const ConsoleLineQueue&) = delete;
    ConsoleLineQueue& operator=(const ConsoleLineQueue&) = delete;

    // Never blocks on the service. False when the line was dropped (full, or stopped).
    bool Push(std::string line);
    // Takes no more lines; the lines still queued are sent, then the thread ends. Does not wait.
    void Stop();
    // Stops and waits for the thread to end. Lines pushed afterwards are dropped.
    void Join();
    // Waits until every line pushed so far has been handed to `send` and `send` returned, at
    // most `timeoutMs`; false when that time ran out.
    bool WaitUntilSent(int timeoutMs);
    // Lines dropped since the queue was made.
    uint64_t DroppedTotal() const;

private:
    void Run();

    const Send send_;
    const ReportDropped reportDropped_;
    const size_t capacity_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::string> lines_;
    bool sending_ = false;
    bool stopped_ = false;
    uint64_t droppedUnreported_ = 0;
    uint64_t droppedTotal_ = 0;
    std::thread thread_;
};

}  // namespace Platform
}  // namespace QVN
