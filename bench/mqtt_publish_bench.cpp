// Publish throughput through a local mosquitto broker (plain TCP on loopback): our MQTT protocol
// client and libmosquitto's client side by side, at QoS 0 and QoS 1, each with up to 20
// messages in flight and driven by its own network loop on the benchmark thread. One iteration
// publishes a batch of 1000 messages of 64 bytes and waits until every one is complete (written
// for QoS 0, acknowledged for QoS 1). After the runs the ratio ours / libmosquitto is printed.

#include <benchmark/benchmark.h>
#include <mosquitto.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "push/mqtt/mqttprotocol.h"
#include "support/mosquittobroker.h"

namespace {

namespace P = QVN::MQTT::Protocol;

constexpr int kBatch = 1000;
const std::string kPayload(64, 'p');

// The broker is constructed on the first call and shared by both clients, so the two sides publish
// to the same instance.
QVNTest::MosquittoBroker& Broker() {
    static QVNTest::MosquittoBroker broker;
    return broker;
}

// Messages per second of the last run, by benchmark label.
std::map<std::string, double>& Rates() {
    static std::map<std::string, double> rates;
    return rates;
}

// The library may run a benchmark several times while it settles on an iteration count, and each
// run overwrites the last rate. Five iterations in 0.5 s give 5000 / 0.5 = 10000 messages per
// second. The label is the key main looks up.
void Record(benchmark::State& state, const std::string& label, double seconds) {
    state.SetItemsProcessed(state.iterations() * kBatch);
    if (seconds > 0) Rates()[label] = static_cast<double>(state.iterations() * kBatch) / seconds;
}

// The callbacks reach this object through the pointer given to Create, so it must stay at one
// address while the context lives.
struct OurClient {
    P::Context* ctx = nullptr;
    int completed = 0;
    bool connected = false;

    OurClient() {
        P::LibInit();
        ctx = P::Create("bench-ours", true, this);
        P::SetConnectCallback(ctx, [](P::Context*, void* self, int rc, const char*) {
            // A refused connection leaves the flag false, so the wait in the constructor runs out
            // and throws.
            static_cast<OurClient*>(self)->connected = rc == 0;
        });
        P::SetPublishCallback(
            ctx, [](P::Context*, void* self, int) { static_cast<OurClient*>(self)->completed++; });
        if (P::Connect(ctx, "127.0.0.1", Broker().plainPort(), 60) != 0) {
            throw std::runtime_error("our client: connect");
        }
        // A successful Connect is not yet an accepted session; the broker's answer is handled by
        // running the loop.
        for (int i = 0; i < 500 && !connected; i++) P::Loop(ctx, 10, 1);
        if (!connected) throw std::runtime_error("our client: no CONNACK");
    }
    ~OurClient() { P::Destroy(ctx); }
};

void BM_OurClientPublish(benchmark::State& state) {
    const int qos = static_cast<int>(state.range(0));
    // Connecting happens before the first iteration, so it is not part of the measured time.
    OurClient client;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // The previous batch ended only when all its messages were complete, so no late completion
        // from it can be counted here.
        client.completed = 0;
        for (int i = 0; i < kBatch; i++) {
            if (P::Publish(client.ctx, nullptr, "bench/ours", static_cast<int>(kPayload.size()),
                           kPayload.data(), qos, false) != 0) {
                state.SkipWithError("publish refused");
                return;
            }
        }
        // A pass that completes nothing just goes round again; only an error from the loop ends
        // the wait early.
        while (client.completed < kBatch) {
            if (P::Loop(client.ctx, 100, 1) != 0) {
                state.SkipWithError("connection lost");
                return;
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "ours/qos" + std::to_string(qos), seconds);
}

// Follows OurClient step by step, with the same port, keep-alive and connection wait, so that the
// two benchmarks differ in the library rather than the procedure.
struct LibClient {
    mosquitto* mosq = nullptr;
    int completed = 0;
    bool connected = false;

    LibClient() {
        mosquitto_lib_init();
        mosq = mosquitto_new("bench-lib", true, this);
        // The limit applies to QoS 1 here, not QoS 0. Of a batch of 1000, at most 20 are
        // unacknowledged on the wire; the others queue in the client and go out as
        // acknowledgements arrive.
        mosquitto_max_inflight_messages_set(mosq, 20);
        mosquitto_connect_callback_set(mosq, [](mosquitto*, void* self, int rc) {
            static_cast<LibClient*>(self)->connected = rc == 0;
        });
        mosquitto_publish_callback_set(
            mosq, [](mosquitto*, void* self, int) { static_cast<LibClient*>(self)->completed++; });
        if (mosquitto_connect(mosq, "127.0.0.1", Broker().plainPort(), 60) != MOSQ_ERR_SUCCESS) {
            throw std::runtime_error("libmosquitto: connect");
        }
        // Each call waits at most 10 ms, so 500 calls allow about 5 seconds for the broker's
        // answer.
        for (int i = 0; i < 500 && !connected; i++) mosquitto_loop(mosq, 10, 1);
        if (!connected) throw std::runtime_error("libmosquitto: no CONNACK");
    }
    ~LibClient() {
        // The client must be destroyed before the library's global state is released.
        mosquitto_destroy(mosq);
        mosquitto_lib_cleanup();
    }
};

void BM_LibmosquittoPublish(benchmark::State& state) {
    const int qos = static_cast<int>(state.range(0));
    LibClient client;
    double seconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Reset before publishing, not after: a publish call may write a QoS 0 message at once and
        // report it complete, and losing that count would leave the wait below short of kBatch.
        client.completed = 0;
        for (int i = 0; i < kBatch; i++) {
            // No message id is requested, because completions are counted rather than matched to
            // messages.
            if (mosquitto_publish(client.mosq, nullptr, "bench/lib",
                                  static_cast<int>(kPayload.size()), kPayload.data(), qos,
                                  false) != MOSQ_ERR_SUCCESS) {
                state.SkipWithError("publish refused");
                return;
            }
        }
        while (client.completed < kBatch) {
            // The 100 ms is an upper bound on waiting for socket activity, not a fixed delay.
            if (mosquitto_loop(client.mosq, 100, 1) != MOSQ_ERR_SUCCESS) {
                state.SkipWithError("connection lost");
                return;
            }
        }
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    Record(state, "lib/qos" + std::to_string(qos), seconds);
}

// The arguments are the QoS levels. Wall time is used because much of a batch can be spent waiting
// on the broker, which CPU time would not show.
BENCHMARK(BM_OurClientPublish)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibmosquittoPublish)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize removes the flags it knows, so whatever remains is a mistake. Stopping here comes
    // before the broker is first needed.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int qos : {0, 1}) {
        const std::string q = "qos" + std::to_string(qos);
        auto ours = Rates().find("ours/" + q);
        auto lib = Rates().find("lib/" + q);
        // A benchmark left out by a filter has no rate, and its QoS level then prints no line.
        // Rates of 50000 and 40000 print as 1.25x, so above 1 means our client was faster.
        if (ours != Rates().end() && lib != Rates().end() && lib->second > 0) {
            std::printf(
                "QoS %d publish throughput: ours %.0f msg/s, libmosquitto %.0f msg/s, "
                "ratio %.2fx\n",
                qos, ours->second, lib->second, ours->second / lib->second);
        }
    }
    return 0;
}
