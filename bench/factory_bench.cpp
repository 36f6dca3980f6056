// The message factory and the reply-to-message step of the HTTP path, each beside a bare
// JsonCpp parse of the same reply (the reader and settings the factory uses), for one user, a
// page of 50 rooms and a page of 100 leaderboard entries.
//
// Each iteration times both sides in turn on the same text, in CPU time of the thread (so that
// a busy machine does not count against either side); the counters give the mean time of each
// side in microseconds and their ratio (ours / bare):
//   BM_Factory        DeserializeToMessage vs the parse
//   BM_ReplyStep      MessageFromHttpResult (masking + log line + factory) vs the parse, with
//                     a host log function set (it drops the line), and without any sink

#include <benchmark/benchmark.h>
#include <json/json.h>
#include <time.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "base/error.h"
#include "base/log.h"
#include "messages/deserialize.h"
#include "qvn_MessageType.h"
#include "replies.h"
#include "webapi/httprequest.h"

using namespace QVN::Platform;

namespace {

struct Reply {
    const char* name;
    qvnMessageType type;
    std::string text;
};

const Reply& ReplyOf(int index) {
    static const Reply replies[] = {
        {"user", qvnMessage_User_Get, QVNBench::UserReply()},
        {"rooms50", qvnMessage_Room_GetModeratedRooms, QVNBench::RoomsReply()},
        {"leaderboard100", qvnMessage_Leaderboard_GetEntries, QVNBench::LeaderboardReply()},
    };
    return replies[index];
}

void BareParse(const std::string& text) {
    Json::Value root;
    Json::Reader reader;
    bool ok = reader.parse(text.data(), text.data() + text.size(), root, true);
    benchmark::DoNotOptimize(ok);
    benchmark::DoNotOptimize(root);
}

void DropLine(const char*, const char*) {}

double ThreadCpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec);
}

// `prepare()` makes the input of `ours` outside the timed part (the reply text a transfer hands
// over is moved, not copied). The message `ours` returns is freed after the timed part, as the
// host frees it later; the bare side's JSON tree is freed inside its part, as the factory frees
// its own.
template <class Prepare, class Ours>
void SideBySide(benchmark::State& state, const Reply& reply, Prepare prepare, Ours ours) {
    double bareNs = 0;
    double oursNs = 0;
    for (auto _ : state) {
        auto input = prepare();
        const double t0 = ThreadCpuNs();
        BareParse(reply.text);
        const double t1 = ThreadCpuNs();
        auto made = ours(std::move(input));
        const double t2 = ThreadCpuNs();
        made.reset();  // the host frees the message, later
        bareNs += t1 - t0;
        oursNs += t2 - t1;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["bare_us"] = bareNs / n / 1000.0;
    state.counters["ours_us"] = oursNs / n / 1000.0;
    state.counters["ratio"] = oursNs / bareNs;
    state.counters["bytes"] = static_cast<double>(reply.text.size());
    state.SetLabel(reply.name);
}

void BM_Factory(benchmark::State& state) {
    const Reply& reply = ReplyOf(static_cast<int>(state.range(0)));
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(&DropLine);
    SideBySide(
        state, reply, [] { return 0; },
        [&](int) {
            std::unique_ptr<qvnMessage> message =
                DeserializeToMessage(reply.type, reply.text.c_str(), 7, true);
            if (message->IsError()) throw std::runtime_error("the benchmark reply did not parse");
            return message;
        });
    SetLogFunction(previous);
}
BENCHMARK(BM_Factory)->DenseRange(0, 2);

// range(1): 1 with a host log function set, 0 without a sink.
void BM_ReplyStep(benchmark::State& state) {
    const Reply& reply = ReplyOf(static_cast<int>(state.range(0)));
    const qvnLogFunction previous = GetLogFunction();
    SetLogFunction(state.range(1) != 0 ? &DropLine : nullptr);
    const std::string path = "rooms/moderated?fields=id,name";
    SideBySide(
        state, reply, [&] { return Result<std::string>(std::string(reply.text)); },
        [&](Result<std::string> result) {
            std::unique_ptr<qvnMessage> message =
                MessageFromHttpResult(std::move(result), reply.type, path, 7);
            if (message->IsError()) throw std::runtime_error("the benchmark reply did not parse");
            return message;
        });
    SetLogFunction(previous);
}
BENCHMARK(BM_ReplyStep)->ArgsProduct({{0, 1, 2}, {1, 0}});

}  // namespace

BENCHMARK_MAIN();
