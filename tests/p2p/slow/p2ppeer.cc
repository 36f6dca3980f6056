// The remote peer of the peer-library tests: answers the test's offer over stdin/stdout.
//
// stdin:  "SIG <type> <text>" (a remote signal), "QUIT" (free everything and exit).
// stdout: "SIG <type> <text>", "OPEN <channel>", "ICE <state>", "RECV <channel> <count>
//         <in order 0|1>", "AUDIO <blocks> <zero timestamps>", "MIC <blocks>".
//
// Arguments: [--turn <url> <user> <password>] [--audio] [--reliable <n>] [--unreliable <n>]

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "p2pharness.h"

namespace {

// Drives one peer connection by a line protocol. The main thread creates the factory and
// connection, then applies remote signals from stdin until QUIT or end of input. Local signals are
// printed from the Events callback, while a reporter thread polls the same Events every 50 ms,
// prints what it finds and sends the scripted messages once. Both printing paths go through Emit,
// whose mutex keeps lines whole.
std::mutex g_out;

void Emit(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_out);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    // A piped stdout is fully buffered, so without the flush the test would wait for lines still
    // held here.
    fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    std::string turnUrl, turnUser, turnPassword;
    bool audio = false;
    int reliable = 0, unreliable = 0;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Taken only if all three values follow: with argc 5 and i 1, i + 3 is 4 and the values
        // are argv[2] to argv[4].
        if (a == "--turn" && i + 3 < argc) {
            turnUrl = argv[++i];
            turnUser = argv[++i];
            turnPassword = argv[++i];
        } else if (a == "--audio") {
            audio = true;
        } else if (a == "--reliable" && i + 1 < argc) {
            reliable = atoi(argv[++i]);
        } else if (a == "--unreliable" && i + 1 < argc) {
            unreliable = atoi(argv[++i]);
        }
    }

    auto* processor = new p2ptest::CountingProcessor();
    quiven::p2p::ConnectionFactoryOptions options;
    options.microphoneProcessor = processor;
    options.audioRecord = new p2ptest::ToneRecord();
    options.logOptions = getenv("QVNP2P_TEST_LOG") ? "info" : "";
    quiven::p2p::PeerConnectionFactory* factory = quiven::p2p::CreateConnectionFactory(&options);
    if (!factory) return 2;

    p2ptest::Events events([](int32_t type, const std::string& text) {
        Emit("SIG " + std::to_string(type) + " " + text);
    });
    quiven::p2p::PeerConnectionOptions connectionOptions;
    quiven::p2p::PeerConnection* connection = factory->CreateConnection(connectionOptions, &events);
    if (!turnUrl.empty())
        connection->AddIceServer(turnUrl.c_str(), turnUser.c_str(), turnPassword.c_str());
    if (audio) connection->StartAudio();

    // Reports and the scripted sending, off the library's threads.
    std::atomic<bool> done{false};
    std::thread reporter([&] {
        bool sent = false;
        size_t iceSeen = 0;
        std::map<int32_t, int32_t> openSeen;
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            bool bothOpen;
            std::vector<std::string> lines;
            {
                // Lines are collected under the lock and written after its release, so a full
                // stdout pipe cannot block other users of Events.
                std::lock_guard<std::mutex> lock(events.mutex);
                for (; iceSeen < events.iceStates.size(); ++iceSeen)
                    lines.push_back("ICE " + std::to_string(events.iceStates[iceSeen]));
                for (auto& c : events.channelState)
                    if (c.second == 1 && !openSeen[c.first]) {
                        openSeen[c.first] = 1;
                        lines.push_back("OPEN " + std::to_string(c.first));
                    }
                bothOpen = events.channelState[1] == 1 && events.channelState[2] == 1;
                // Message i must be "a" followed by i: a0, a2 reports 0 because a1 was expected
                // second. An empty list counts as in order.
                auto& got = events.data[2];
                bool inOrder = true;
                for (size_t i = 0; i < got.size(); ++i)
                    if (got[i] != "a" + std::to_string(i)) inOrder = false;
                lines.push_back("RECV 2 " + std::to_string(got.size()) + " " +
                                (inOrder ? "1" : "0"));
                lines.push_back("AUDIO " + std::to_string(events.audioBlocks) + " " +
                                std::to_string(events.zeroTimestamps));
            }
            lines.push_back("MIC " + std::to_string(processor->blocks.load()));
            for (auto& l : lines) Emit(l);
            // Runs on the first pass that sees both channels open, outside the lock. Reports pause
            // meanwhile, at least 200 ms for 100 unreliable messages, and QUIT waits too, since
            // the loops do not check done.
            if (bothOpen && !sent) {
                sent = true;
                for (int i = 0; i < reliable; ++i) {
                    std::string m = "r" + std::to_string(i);
                    connection->SendData(2, reinterpret_cast<const uint8_t*>(m.data()), m.size());
                }
                for (int i = 0; i < unreliable; ++i) {
                    std::string m = "u" + std::to_string(i);
                    connection->SendData(1, reinterpret_cast<const uint8_t*>(m.data()), m.size());
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                }
            }
        }
    });

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line == "QUIT") break;
        // In "SIG 3 abc" the type is the single digit at index 4 and the text starts at index 6; a
        // line without text is ignored.
        if (line.rfind("SIG ", 0) == 0 && line.size() > 6) {
            int type = line[4] - '0';
            connection->ApplyRemoteSignal(type, line.c_str() + 6);
        }
    }
    // The reporter uses connection and processor, so it is joined before either is freed. The
    // factory was given a pointer to processor, which therefore goes last.
    done = true;
    reporter.join();
    quiven::p2p::FreeConnection(connection);
    quiven::p2p::FreeConnectionFactory(factory);
    delete processor;
    return 0;
}
