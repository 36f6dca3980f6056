/*
 * Checks how the request pools order, hold, delay and discard work, from the bare WorkerPool up to
 * requests submitted through a Context. The usual pattern is to block the workers with a Gate,
 * queue entries in a known state, open the gate and compare the EventLog with the expected order.
 * Requests given an uninitialized Context are held until it is initialized, whereas initialization
 * requests and those without a Context go straight to the queues. Most lambdas capture the test's
 * locals by reference, so tests wait for the results before leaving.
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
#include <vector>

#include "runtime/context.h"
#include "runtime/threadpoolrequestprocessor.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Ordering is checked through the order in which requests run, never through how long they
// took; the only durations checked are lower bounds (a delayed request never runs early).

namespace {

// A gate that requests can wait on until the test opens it.
class Gate {
public:
    // The flag changes under the mutex, so a waiter cannot check it, miss the notification and
    // then sleep. All waiters are woken because several workers may be blocked on one gate. The
    // gate is not closed again, so a later Wait returns at once.
    void Open() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            open_ = true;
        }
        cv_.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        // The predicate covers both spurious wake-ups and a gate that was opened before the wait
        // began.
        cv_.wait(lock, [&] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool open_ = false;
};

// The log is captured by reference and must outlive the request; the name is copied, because the
// request runs after this function has returned.
std::unique_ptr<Request> Record(EventLog& log, std::string name, bool serial = false) {
    return std::make_unique<LambdaRequest>([&log, name](Context*, qvnRequest) { log.Add(name); },
                                           serial);
}

}  // namespace

TEST(RequestProcessor, SerialPoolRunsInSubmissionOrderOneAtATime) {
    ThreadPoolRequestProcessors processor(8, 1);
    EventLog log;
    std::atomic<int> running{0};
    std::atomic<int> overlaps{0};
    for (int i = 0; i < 20; ++i) {
        processor.ProcessRequest(nullptr,
                                 std::make_unique<LambdaRequest>(
                                     [&, i](Context*, qvnRequest) {
                                         // fetch_add returns the count before the addition, so
                                         // anything but 0 means that another request was still
                                         // inside.
                                         if (running.fetch_add(1) != 0) ++overlaps;
                                         // Widens the window in which a second worker would be
                                         // caught overlapping.
                                         std::this_thread::sleep_for(milliseconds(1));
                                         log.Add(std::to_string(i));
                                         running.fetch_sub(1);
                                     },
                                     /*serial=*/true),
                                 0);
    }
    ASSERT_TRUE(log.WaitFor(20));
    std::vector<std::string> expected;
    for (int i = 0; i < 20; ++i) expected.push_back(std::to_string(i));
    EXPECT_EQ(log.Texts(), expected);
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(RequestProcessor, GeneralPoolRunsEightAtOnceAndNoMore) {
    ThreadPoolRequestProcessors processor(8, 1);
    Gate gate;
    std::atomic<int> started{0};
    std::atomic<int> peak{0};
    std::atomic<int> running{0};
    for (int i = 0; i < 9; ++i) {
        processor.ProcessRequest(nullptr,
                                 std::make_unique<LambdaRequest>([&](Context*, qvnRequest) {
                                     // The returned value excludes this request, so 1 is added:
                                     // the first to enter sees 0 and records 1.
                                     int now = running.fetch_add(1) + 1;
                                     int seen = peak.load();
                                     // Raises the peak without losing a higher value from another
                                     // thread. With now 5 and peak 3 the exchange stores 5; if
                                     // another thread stored 6 first, the exchange fails, seen
                                     // becomes 6 and the loop ends.
                                     while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                                     }
                                     // Counted after the peak is updated, so once started reads 8
                                     // the peak already includes those eight requests.
                                     ++started;
                                     gate.Wait();
                                     // Leaves the count while still occupying the worker, so the
                                     // ninth request cannot be counted on top of the eight.
                                     running.fetch_sub(1);
                                 }),
                                 0);
    }
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 8; }));
    // A serial request still runs while the eight general workers are busy.
    EventLog serial;
    processor.ProcessRequest(nullptr, Record(serial, "serial", true), 0);
    ASSERT_TRUE(serial.WaitFor(1));
    // The serial request has finished by now, so the ninth had time to start if a general worker
    // had been free.
    EXPECT_EQ(started.load(), 8) << "the ninth waits for a free worker";
    gate.Open();
    ASSERT_TRUE(WaitUntil([&] { return started.load() == 9; }));
    EXPECT_EQ(peak.load(), 8);
}

TEST(RequestProcessor, DelayedRequestsByDueTimeThenId) {
    ThreadPoolRequestProcessor pool(1);
    Gate gate;
    EventLog log;
    // Hold the only worker while the entries are queued, so that their order is decided by
    // the queues alone.
    pool.ProcessRequest(
        nullptr, std::make_unique<LambdaRequest>([&](Context*, qvnRequest) { gate.Wait(); }), 0);
    // Taken before the submission, so the measured time cannot be shorter than the delay itself.
    auto start = Clock::now();
    std::atomic<int64_t> delayedRanAfterMs{-1};
    pool.ProcessRequest(
        nullptr, std::make_unique<LambdaRequest>([&](Context*, qvnRequest) {
            delayedRanAfterMs =
                std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
            log.Add("delayed 150");
        }),
        150);
    pool.ProcessRequest(nullptr, Record(log, "delayed 60"), 60);
    pool.ProcessRequest(nullptr, Record(log, "ready"), 0);
    gate.Open();
    ASSERT_TRUE(log.WaitFor(3));
    // The reverse of the submission order: "ready" was queued last but needs no delay, and the two
    // others follow by due time rather than by arrival.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"ready", "delayed 60", "delayed 150"}));
    EXPECT_GE(delayedRanAfterMs.load(), 150) << "a delayed request never runs early";
}

TEST(RequestProcessor, EqualDueTimesRunInIdOrderAndDueDelayedBeatsLaterReady) {
    // With a Context the id decides between equal due times.
    GlobalContextScope scope;
    auto owned = std::make_unique<ThreadPoolRequestProcessor>(1);
    // The Context takes ownership of the pool in the next statement, so the pool is reached
    // through this pointer from then on.
    ThreadPoolRequestProcessor* pool = owned.get();
    Context context(std::move(owned), nullptr, 0);
    // Initialized before anything is submitted, so that the requests below are queued directly and
    // not held.
    ASSERT_TRUE(context.Initialize({}));
    Gate gate;
    EventLog log;
    // Takes id 1 as well as the only worker, which is why the five delayed requests get ids 2 to
    // 6.
    pool->ProcessRequest(
        &context, std::make_unique<LambdaRequest>([&](Context*, qvnRequest) { gate.Wait(); }), 0);
    // Several entries with one delay: their due times may be equal or increasing, and either
    // way they are taken in id order.
    for (int i = 0; i < 5; ++i) {
        pool->ProcessRequest(&context,
                             std::make_unique<LambdaRequest>([&log](Context*, qvnRequest id) {
                                 log.Add("d" + std::to_string(id));
                             }),
                             30);
    }
    std::this_thread::sleep_for(milliseconds(60));  // all five are now due
    // Queued about 30 ms after the delayed entries fell due, so they are all ahead of it although
    // it has no delay of its own.
    pool->ProcessRequest(&context, Record(log, "ready"), 0);
    gate.Open();
    ASSERT_TRUE(log.WaitFor(6));
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"d2", "d3", "d4", "d5", "d6", "ready"}))
        << "a delayed entry due before a ready one was queued is taken first";
}

TEST(RequestProcessor, HeldUntilInitializedThenReleasedInOrder) {
    GlobalContextScope scope;
    auto owned = std::make_unique<ThreadPoolRequestProcessors>(8, 1);
    Context* context = Context::CreateGlobal(std::move(owned), nullptr, 0);
    EventLog log;
    // Starts as true and can only change to false, so a single early run is remembered to the end.
    std::atomic<bool> initializedWhenRun{true};
    auto expectInitialized = [&](Context* c) {
        if (!c->IsInitialized()) initializedWhenRun = false;
    };
    std::vector<qvnRequest> ids;
    for (int i = 0; i < 4; ++i) {
        ids.push_back(
            context->ProcessRequest(std::make_unique<LambdaRequest>(
                                        [&, i](Context* c, qvnRequest) {
                                            expectInitialized(c);
                                            log.Add("held " + std::to_string(i));
                                        },
                                        /*serial=*/true),
                                    i == 1 ? 60000 : 0));  // a long delay is dropped at release
    }
    EXPECT_EQ(ids, (std::vector<qvnRequest>{1, 2, 3, 4})) << "ids are given at once";
    // The initialization request runs although the Context is not initialized.
    EventLog init;
    // Runs on the general pool and completes, which shows that workers are active while the four
    // requests are held.
    context->ProcessInitRequest(Record(init, "init"));
    ASSERT_TRUE(init.WaitFor(1));
    // Gives a request that was wrongly let go the time to show up in the log.
    std::this_thread::sleep_for(milliseconds(50));
    EXPECT_EQ(log.Size(), 0u) << "nothing held runs before initialization";

    ASSERT_TRUE(context->Initialize(BackendComponents(1, nullptr, nullptr)));
    ASSERT_TRUE(log.WaitFor(4));
    // If "held 1" had kept its delay of a minute, it would be missing from second place.
    EXPECT_EQ(log.Texts(), (std::vector<std::string>{"held 0", "held 1", "held 2", "held 3"}));
    EXPECT_TRUE(initializedWhenRun.load());
}

TEST(RequestProcessor, PostRunsOnTheGeneralPoolWithoutContextAsRequestOne) {
    GlobalContextScope scope;
    auto owned = std::make_unique<ThreadPoolRequestProcessors>(8, 1);
    RequestProcessor* processor = owned.get();
    // The later Post must not look at this published Context, or it would be held for good.
    Context::CreateGlobal(std::move(owned), nullptr, 0);  // published, never initialized
    std::promise<std::pair<Context*, qvnRequest>> seen;
    processor->ProcessRequest(nullptr,
                              std::make_unique<LambdaRequest>([&](Context* c, qvnRequest id) {
                                  seen.set_value({c, id});
                              }),
                              0);
    auto got = seen.get_future().get();
    EXPECT_EQ(got.first, nullptr);
    // Without a Context there is no counter to draw an id from, and the request is given 1.
    EXPECT_EQ(got.second, 1u);
    std::promise<void> posted;
    processor->Post([&] { posted.set_value(); }, 0);
    EXPECT_EQ(posted.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "never held";
}

TEST(RequestProcessor, WorkersLogAndSurviveExceptions) {
    ThreadPoolRequestProcessor pool(1);
    LogCapture capture;
    EventLog log;
    pool.ProcessRequest(nullptr, std::make_unique<LambdaRequest>([](Context*, qvnRequest) {
                            throw std::runtime_error("boom");
                        }),
                        0);
    pool.ProcessRequest(nullptr, std::make_unique<LambdaRequest>([](Context*, qvnRequest) {
                            throw QVNPlatformException("library");
                        }),
                        0);
    pool.ProcessRequest(nullptr,
                        std::make_unique<LambdaRequest>([](Context*, qvnRequest) { throw 5; }), 0);
    pool.ProcessRequest(nullptr, std::make_unique<FunctionCallRequest>(nullptr), 0);
    pool.ProcessRequest(nullptr, Record(log, "next"), 0);
    // The fifth entry comes from the same single worker, so the log lines of the four failures
    // before it have been written.
    ASSERT_TRUE(log.WaitFor(1));
    std::vector<std::string> lines;
    for (const auto& l : capture.Lines()) {
        if (l.tag == "threadpoolrequestprocessor") lines.push_back(l.text);
    }
    // An assertion rather than an expectation, because the indexing below needs all four lines.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "ThreadPoolRequestProcessor::workerThread: caught an std::exception: boom");
    EXPECT_EQ(lines[1],
              "ThreadPoolRequestProcessor::workerThread: caught an QVNPlatfromException: library");
    EXPECT_EQ(lines[2], "ThreadPoolRequestProcessor::workerThread: caught an unknown exception");
    // A search with rfind from position 0 matches only at the start. Only the prefix is compared,
    // since the exception's own text depends on the standard library.
    EXPECT_EQ(
        lines[3].rfind("ThreadPoolRequestProcessor::workerThread: caught an std::exception: ", 0),
        0u)
        << "an empty function is a standard bad-function-call";
}

TEST(RequestProcessor, StopDestroysQueuedDelayedAndHeldWithoutRunningThem) {
    GlobalContextScope scope;
    auto owned = std::make_unique<ThreadPoolRequestProcessors>(2, 1);
    RequestProcessor* processor = owned.get();
    Context* context = Context::CreateGlobal(std::move(owned), nullptr, 0);
    Gate gate;
    std::atomic<int> busyStarted{0};
    std::atomic<int> busyFinished{0};
    for (int i = 0; i < 2; ++i) {
        // Submitted as initialization requests because the Context is not initialized and ordinary
        // ones would be held. Both general workers are now blocked, so nothing queued later can
        // start.
        processor->ProcessInitRequest(context,
                                      std::make_unique<LambdaRequest>([&](Context*, qvnRequest) {
                                          ++busyStarted;
                                          gate.Wait();
                                          ++busyFinished;
                                      }));
    }
    ASSERT_TRUE(WaitUntil([&] { return busyStarted.load() == 2; }));
    std::atomic<int> ran{0};
    std::atomic<int> destroyed{0};
    enum class Kind { Ready, Delayed, Held };
    // Puts a request into one of the three places where it can wait. Ready ones skip the hold,
    // delayed ones carry no Context and so wait only for their due time, and held ones wait for an
    // initialization that does not come.
    auto counted = [&](Kind kind) {
        auto request = std::make_unique<LambdaRequest>([&](Context*, qvnRequest) { ++ran; }, false,
                                                       [&] { ++destroyed; });
        if (kind == Kind::Ready) {
            processor->ProcessInitRequest(context, std::move(request));
        } else if (kind == Kind::Delayed) {
            processor->ProcessRequest(nullptr, std::move(request), 60000);
        } else {
            processor->ProcessRequest(context, std::move(request), 0);  // not initialized
        }
    };
    for (int i = 0; i < 5; ++i) counted(Kind::Ready);  // queued behind the busy workers
    for (int i = 0; i < 2; ++i) counted(Kind::Delayed);
    counted(Kind::Held);
    // Stop blocks this thread until the running requests return, so another thread has to open the
    // gate. The pause lets Stop begin first; otherwise the freed workers could go on to the ready
    // requests.
    std::thread opener([&] {
        std::this_thread::sleep_for(milliseconds(50));
        gate.Open();
    });
    processor->Stop();  // waits for the two running requests
    opener.join();
    EXPECT_EQ(busyFinished.load(), 2);
    EXPECT_EQ(ran.load(), 0);
    // Five ready, two delayed and one held request make eight.
    EXPECT_EQ(destroyed.load(), 8);

    // Submissions after Stop return ids and are destroyed with the processor, unrun.
    auto request = std::make_unique<LambdaRequest>([&](Context*, qvnRequest) { ++ran; }, false,
                                                   [&] { ++destroyed; });
    EXPECT_GT(processor->ProcessInitRequest(context, std::move(request)), 0u);
    Context::TeardownGlobal(milliseconds(0));
    EXPECT_EQ(ran.load(), 0);
    // The late request adds the ninth, destroyed when the teardown releases the processor.
    EXPECT_EQ(destroyed.load(), 9);
}

TEST(RequestProcessor, DestroyedOnItsOwnWorkerWithoutDeadlock) {
    // The last owner of a pool lets it go inside one of the pool's own requests.
    auto holder = std::make_shared<std::unique_ptr<ThreadPoolRequestProcessor>>(
        std::make_unique<ThreadPoolRequestProcessor>(2));
    // The test thread submits through this raw pointer, because the request may empty the holder
    // at any time after the gate opens.
    ThreadPoolRequestProcessor* pool = holder->get();
    Gate submitted;  // the submission has returned: nobody else is inside the pool
    std::promise<void> destroyed;
    pool->ProcessRequest(
        nullptr,
        std::make_unique<LambdaRequest>([holder, &submitted, &destroyed](Context*, qvnRequest) {
            submitted.Wait();
            // The destructor runs on one of the pool's two workers, so it has to end the other
            // without waiting for the thread it runs on. What follows in this lambda uses only its
            // own captures, not the pool.
            holder->reset();
            destroyed.set_value();
        }),
        0);
    submitted.Open();
    EXPECT_EQ(destroyed.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
}

TEST(RequestProcessor, PostFunctionCallIsHeldUntilInitialization) {
    GlobalContextScope scope;
    Context* context =
        Context::CreateGlobal(std::make_unique<ThreadPoolRequestProcessors>(8, 1), nullptr, 0);
    std::promise<std::pair<bool, qvnRequest>> seen;
    // With 1 used up, the id 2 seen below must come from the Context's counter and cannot be the
    // fixed 1 of requests without a Context.
    context->NextRequestId();  // 1 is taken
    PostFunctionCall(context, [&](Context* c, qvnRequest id) {
        seen.set_value({c->IsInitialized(), id});
    });
    auto future = seen.get_future();
    // A timeout is the expected result here: the call is still held because initialization has not
    // happened.
    EXPECT_EQ(future.wait_for(milliseconds(50)), std::future_status::timeout);
    ASSERT_TRUE(context->Initialize(BackendComponents(1, nullptr, nullptr)));
    auto got = future.get();
    EXPECT_TRUE(got.first);
    EXPECT_EQ(got.second, 2u);
}

// Delayed entries are taken by due time, and between equal due times by id (the request id is
// the entry's order). Entries are queued while the only worker is busy, all already due.
TEST(RequestProcessor, DelayedEntriesWithEqualDueTimesRunInIdOrder) {
    // A minimal entry for the pool, with a due time and an order to sort by. A non-null gate marks
    // the entry that blocks the worker; the others only record their order.
    struct Entry {
        int64_t dueTimeNs = 0;
        uint64_t order = 0;
        Gate* gate = nullptr;
    };
    struct Queued {
        int64_t dueOffsetNs;  // before now: due at once
        uint64_t id;
    };
    struct Case {
        const char* what;
        std::vector<Queued> queued;
        std::vector<uint64_t> expected;
    };
    // In the second case ids 8 and 6 are due 1000 ns before ids 4 and 2. The earlier pair runs
    // first, sorted to 6, 8, and the later pair follows as 2, 4.
    const Case cases[] = {
        {"all equal", {{-1000, 9}, {-1000, 3}, {-1000, 7}, {-1000, 1}}, {1, 3, 7, 9}},
        {"earlier due first, then ids",
         {{-1000, 4}, {-2000, 8}, {-1000, 2}, {-2000, 6}},
         {6, 8, 2, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the list of ids, which the worker extends while the test thread polls its size.
        std::mutex mutex;
        std::vector<uint64_t> ran;
        Gate gate;
        {
            // The pool lives in an inner scope, so it is destroyed before the gate, mutex and list
            // that its handler refers to, and before the final comparison reads the list without a
            // lock.
            WorkerPool<Entry> pool(1, [&](Entry&& entry) {
                if (entry.gate != nullptr) {
                    entry.gate->Wait();
                    return;
                }
                std::lock_guard<std::mutex> lock(mutex);
                ran.push_back(entry.order);
            });
            Entry blocker;
            blocker.gate = &gate;
            // The flag chooses between the ready queue, used here, and the delayed queue used for
            // the case's entries. Queueing and waking are separate calls.
            pool.Queue(std::move(blocker), false);
            pool.WakeOne();
            // Read once for the whole case, so entries with the same offset get exactly the same
            // due time and only the id can decide between them.
            const int64_t now = MonotonicNowNs();
            for (const Queued& q : c.queued) {
                Entry entry;
                entry.dueTimeNs = now + q.dueOffsetNs;
                entry.order = q.id;
                pool.Queue(std::move(entry), true);
            }
            gate.Open();
            pool.WakeOne();
            // Counts under the lock, because the worker may be adding an id at the same moment.
            ASSERT_TRUE(WaitUntil([&] {
                std::lock_guard<std::mutex> lock(mutex);
                return ran.size() == c.expected.size();
            }));
        }
        EXPECT_EQ(ran, c.expected);
    }
}
