/*
 * Checks the order, error handling and shutdown of ThreadPoolFunctionCallProcessor with a single
 * worker, so that the order in which tasks ran can be read from an EventLog. Tasks posted with a
 * delay of 0 run in posting order, and delayed ones join when due. Promises hold a task back where
 * the test needs a known state before the worker goes on.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "runtime/threadpoolfunctioncallprocessor.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

TEST(FunctionCallProcessor, OneWorkerRunsImmediateTasksInOrderAndDueDelayedOnesByDueTime) {
    ThreadPoolFunctionCallProcessor processor(1);
    EventLog log;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // Occupies the only worker until release, so that the tasks below are all queued before one of
    // them can run.
    processor.Post([released] { released.wait(); }, 0);
    // Read before the delayed post, so the due time lies at least 120 ms after it and the lower
    // bound at the end holds.
    auto start = Clock::now();
    std::atomic<int64_t> lateRanAfter{-1};
    processor.Post(
        [&] {
            lateRanAfter = std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
            log.Add("delayed 120");
        },
        120);
    processor.Post([&] { log.Add("delayed 40 a"); }, 40);
    // Same delay as the post before it but posted later, so it must come out second.
    processor.Post([&] { log.Add("delayed 40 b"); }, 40);
    processor.Post([&] { log.Add("first"); }, 0);
    processor.Post([&] { log.Add("second"); }, 0);
    release.set_value();
    ASSERT_TRUE(log.WaitFor(5));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"first", "second", "delayed 40 a",
                                                     "delayed 40 b", "delayed 120"}));
    EXPECT_GE(lateRanAfter.load(), 120);
}

TEST(FunctionCallProcessor, EmptyAndThrowingTasksDoNotStopTheWorker) {
    ThreadPoolFunctionCallProcessor processor(1);
    LogCapture capture;
    EventLog log;
    processor.Post(nullptr, 0);
    processor.Post([] { throw std::logic_error("bad task"); }, 0);
    processor.Post([] { throw QVNPlatformException("library"); }, 0);
    processor.Post([] { throw 1; }, 0);
    // With one worker, this entry appears only after the four tasks before it have been dealt with
    // and the worker has survived them.
    processor.Post([&] { log.Add("next"); }, 0);
    ASSERT_TRUE(log.WaitFor(1));
    std::vector<std::string> lines;
    for (const auto& l : capture.Lines()) {
        if (l.tag == "threadpoolfunctioncallprocessor") lines.push_back(l.text);
    }
    // Four bad tasks give three lines: the empty function is passed over without a log entry,
    // while each throw is caught by a handler with its own wording.
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "ThreadPoolFunctionCallProcessor::workerThread: caught an std::exception: bad task",
            "ThreadPoolFunctionCallProcessor::workerThread: caught an QVNPlatfromException: "
            "library",
            "ThreadPoolFunctionCallProcessor::workerThread: caught an unknown exception"}));
}

TEST(FunctionCallProcessor, StopDropsPendingTasksAndLaterPostsNeverRun) {
    auto processor = std::make_unique<ThreadPoolFunctionCallProcessor>(1);
    std::atomic<int> ran{0};
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    processor->Post([token, &ran] { ++ran; }, 60000);
    // The queued task now holds the only strong reference, so the weak pointer expires exactly
    // when that task is destroyed.
    token.reset();
    processor->Stop();
    EXPECT_TRUE(watch.expired()) << "the delayed task was destroyed by Stop";
    processor->Post([&] { ++ran; }, 0);
    processor->Stop();  // a second Stop finds no workers
    processor.reset();
    EXPECT_EQ(ran.load(), 0);
}

TEST(FunctionCallProcessor, PostAndStopFromItsOwnWorker) {
    auto processor = std::make_shared<ThreadPoolFunctionCallProcessor>(1);
    EventLog log;
    processor->Post(
        [&log, p = processor.get()] { p->Post([&log] { log.Add("posted from the worker"); }, 0); },
        0);
    ASSERT_TRUE(log.WaitFor(1));

    // The component owning the processor is released on the processor's own thread.
    std::promise<void> posted;
    std::shared_future<void> postReturned = posted.get_future().share();
    std::promise<void> done;
    // The extra level of shared_ptr lets the task drop the processor through its own captured
    // copy. Once the local pointer is reset, the inner pointer is the last owner.
    auto holder = std::make_shared<std::shared_ptr<ThreadPoolFunctionCallProcessor>>(processor);
    processor.reset();
    (*holder)->Post(
        [holder, postReturned, &done] {
            // Without this wait the worker could destroy the processor while the test thread is
            // still inside its Post call.
            postReturned.wait();
            holder->reset();  // last owner: Stop and destruction on the worker itself
            done.set_value();
        },
        0);
    posted.set_value();
    // The time limit turns a worker that waits for itself into a failed expectation instead of a
    // hang.
    EXPECT_EQ(done.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}
