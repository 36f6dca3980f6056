// A host process for the two-process tests (tests/support/twoprocess.h): it starts the library
// from an access token against a web API, then obeys one command per line on standard input and
// reports what it sees, one line per event, on standard output. It ends when its standard input
// closes or on "quit", tearing the library down first.
//
// Environment (set by the fixture; the token never travels on the command line):
//   QVN_TEST_PEER_BASE_URL   the web API ("https://127.0.0.1:<port>")
//   QVN_TEST_PEER_TOKEN      the user's access token
//   QVN_TEST_PEER_CA_FILE    PEM of the test certificate authority, trusted besides the built-in
//                            roots (the web API's and the push broker's certificates come from it)
// Options:
//   --accept-requests        accept every peer's connection request at once
//   --log                    report the library's log lines as "log <tag>: <text>"
//
// Commands (ID is a user id):
//   connect ID | accept ID | close ID
//   send ID reliable|unreliable TEXT    -> "sent ID <policy> 1|0"
//   ping ID                             -> "pinging <request>", later "ping <request> ID <usec>"
//   connected ID                        -> "connected ID 1|0"
//   enqueue POOL                        -> "enqueued <request>" (matchmaking, party enqueue)
//   voice-start ID | voice-accept ID | voice-stop ID
//   voice-rate 48000|44100|24000        -> "voice-rate HZ" (the output rate of voice reads)
//   voice-listen ID                     reads ID's voice from now on (after 200 ms of settling)
//   voice-heard ID                      -> "voice-heard ID <samples> <rate> <tone Hz>": what
//                                          was read since voice-listen, and the frequency of
//                                          the tone in its last second
//   clock-ahead MS                      -> "clock-ahead <total MS>": the networking transport's
//                                          clock (its sweep of stale connections) runs MS
//                                          further ahead of the real one
//   quit
// Events:
//   ready <own user id> | request ID | state ID <qvnPeerConnectionState text>
//   packet ID <policy> TEXT | message <type name> <request> | failed <what> | bye
//   voice-request ID | voice-state ID <qvnPeerConnectionState text>
// Further commands are added to the table in main().

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http/curlglobal.h"
#include "networking/p2pnetworktransport.h"
#include "qvn_Platform.h"
#include "runtime/context.h"
#include "runtime/timer.h"
#include "support/tonerecord.h"

// What the media engine allocates once per process and keeps (GLib's constructor block, the
// sound-server client of the device probe) is not a leak of this program.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
    return "leak:libglib-2.0.so\n"
           "leak:libpulse.so\n";
}

namespace {

std::mutex g_outputMutex;
bool g_log = false;
std::atomic<uint64_t> g_clockAheadMs{0};

uint64_t AheadClock() {
    return QVN::Platform::NowMilliseconds() + g_clockAheadMs.load();
}

void Emit(const std::string& line) {
    std::lock_guard<std::mutex> lock(g_outputMutex);
    fputs(line.c_str(), stdout);
    fputc('\n', stdout);
    fflush(stdout);
}

void LogSink(const char* tag, const char* text) {
    if (!g_log) return;
    std::string line = std::string("log ") + (tag ? tag : "") + ": " + (text ? text : "");
    // One event per line: a multi-line log text stays on one.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    Emit(line);
}

std::string ReadFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool ParseId(const std::string& text, qvnID* out) {
    if (text.empty()) return false;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return false;
    *out = value;
    return true;
}

const char* PolicyText(qvnSendPolicy policy) {
    return policy == qvnSendPolicy_Reliable ? "reliable" : "unreliable";
}

std::string U64(uint64_t value) {
    return std::to_string(value);
}

// A command's words: the first ones split at blanks, the last one the rest of the line.
struct Words {
    explicit Words(const std::string& line) : rest(line) {}
    std::string Next() {
        const size_t start = rest.find_first_not_of(' ');
        if (start == std::string::npos) {
            rest.clear();
            return std::string();
        }
        const size_t end = rest.find(' ', start);
        std::string word = rest.substr(start, end == std::string::npos ? end : end - start);
        rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
        return word;
    }
    std::string rest;
};

// The voice of one peer as this host reads it.
struct Listening {
    uint64_t skip = 0;            // samples still to drop before counting
    uint64_t samples = 0;         // counted since voice-listen
    std::vector<int16_t> recent;  // the last second, oldest first
};

void ReadVoice(qvnID peer, Listening& listening, int rate) {
    int16_t pcm[960];
    size_t n;
    while ((n = qvn_Voip_GetPCM(peer, pcm, sizeof pcm / sizeof pcm[0])) > 0) {
        size_t from = 0;
        if (listening.skip > 0) {
            from = static_cast<size_t>(std::min<uint64_t>(listening.skip, n));
            listening.skip -= from;
        }
        listening.samples += n - from;
        listening.recent.insert(listening.recent.end(), pcm + from, pcm + n);
        const size_t keep = static_cast<size_t>(rate);
        if (listening.recent.size() > keep)
            listening.recent.erase(listening.recent.begin(),
                                   listening.recent.end() - static_cast<std::ptrdiff_t>(keep));
    }
}

void ReportMessage(qvnMessageHandle message) {
    const qvnMessageType type = qvn_Message_GetType(message);
    const qvnRequest request = qvn_Message_GetRequestID(message);
    if (type == qvnMessage_Notification_Voip_ConnectRequest) {
        Emit("voice-request " +
             U64(qvn_NetworkingPeer_GetID(qvn_Message_GetNetworkingPeer(message))));
    } else if (type == qvnMessage_Notification_Voip_StateChange) {
        const qvnNetworkingPeerHandle peer = qvn_Message_GetNetworkingPeer(message);
        Emit("voice-state " + U64(qvn_NetworkingPeer_GetID(peer)) + " " +
             qvnPeerConnectionState_ToString(qvn_NetworkingPeer_GetState(peer)));
    } else if (type == qvnMessage_Notification_Networking_PeerConnectRequest) {
        Emit("request " + U64(qvn_NetworkingPeer_GetID(qvn_Message_GetNetworkingPeer(message))));
    } else if (type == qvnMessage_Notification_Networking_ConnectionStateChange) {
        const qvnNetworkingPeerHandle peer = qvn_Message_GetNetworkingPeer(message);
        Emit("state " + U64(qvn_NetworkingPeer_GetID(peer)) + " " +
             qvnPeerConnectionState_ToString(qvn_NetworkingPeer_GetState(peer)));
    } else if (type == qvnMessage_Notification_Networking_PingResult) {
        const qvnPingResultHandle result = qvn_Message_GetPingResult(message);
        Emit("ping " + U64(request) + " " + U64(qvn_PingResult_GetID(result)) + " " +
             std::to_string(qvn_PingResult_GetPingTimeUsec(result)));
    } else {
        Emit(std::string("message ") + qvnMessageType_ToString(type) + " " + U64(request) +
             (qvn_Message_IsError(message) ? " error" : ""));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool acceptRequests = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--accept-requests") == 0) acceptRequests = true;
        if (std::strcmp(argv[i], "--log") == 0) g_log = true;
    }
    const char* baseUrl = std::getenv("QVN_TEST_PEER_BASE_URL");
    const char* token = std::getenv("QVN_TEST_PEER_TOKEN");
    const char* caFile = std::getenv("QVN_TEST_PEER_CA_FILE");
    if (baseUrl == nullptr || token == nullptr) {
        Emit("failed settings");
        return 2;
    }
    if (caFile != nullptr &&
        QVN::Platform::CurlGlobal::Get().AddTrustedRootsForTesting(ReadFile(caFile)) == 0) {
        Emit("failed ca");
        return 2;
    }
    qvn_SetPlatformLogFunc(LogSink);
    const std::string tokenCopy = token;
    unsetenv("QVN_TEST_PEER_TOKEN");
    if (qvn_PlatformInitializeStandaloneAccessTokenWithRequestURI(baseUrl, tokenCopy.c_str()) !=
        qvnPlatformInitializeResult_Success) {
        Emit("failed start-up");
        return 1;
    }
    Emit("ready " + U64(qvn_GetLoggedInUserID()));

    bool quit = false;
    int voiceRate = 48000;
    std::map<qvnID, Listening> listening;
    using Handler = std::function<void(Words&)>;
    // One row per command: its name and what it does with the rest of the line.
    auto withPeer = [](void (*action)(qvnID)) {
        return [action](Words& words) {
            qvnID peer = 0;
            if (ParseId(words.Next(), &peer)) action(peer);
        };
    };
    const std::map<std::string, Handler> commands = {
        {"connect", withPeer(&qvn_Net_Connect)},
        {"accept", withPeer(&qvn_Net_Accept)},
        {"close", withPeer(&qvn_Net_Close)},
        {"send",
         [](Words& words) {
             qvnID peer = 0;
             if (!ParseId(words.Next(), &peer)) return;
             const std::string policyWord = words.Next();
             const qvnSendPolicy policy =
                 policyWord == "reliable" ? qvnSendPolicy_Reliable : qvnSendPolicy_Unreliable;
             const bool sent =
                 qvn_Net_SendPacket(peer, words.rest.size(), words.rest.data(), policy);
             Emit("sent " + U64(peer) + " " + PolicyText(policy) + (sent ? " 1" : " 0"));
         }},
        {"ping",
         [](Words& words) {
             qvnID peer = 0;
             if (ParseId(words.Next(), &peer)) Emit("pinging " + U64(qvn_Net_Ping(peer)));
         }},
        {"connected",
         [](Words& words) {
             qvnID peer = 0;
             if (ParseId(words.Next(), &peer))
                 Emit("connected " + U64(peer) + (qvn_Net_IsConnected(peer) ? " 1" : " 0"));
         }},
        {"enqueue",
         [](Words& words) {
             const std::string pool = words.Next();
             Emit("enqueued " + U64(qvn_Matchmaking_Enqueue(pool.c_str(), nullptr)));
         }},
        {"voice-start", withPeer(&qvn_Voip_Start)},
        {"voice-accept", withPeer(&qvn_Voip_Accept)},
        {"voice-stop", withPeer(&qvn_Voip_Stop)},
        {"voice-rate",
         [&voiceRate](Words& words) {
             const std::string hz = words.Next();
             const qvnVoipSampleRate rate = hz == "24000"   ? qvnVoipSampleRate_Hz24000
                                            : hz == "44100" ? qvnVoipSampleRate_Hz44100
                                            : hz == "48000" ? qvnVoipSampleRate_Hz48000
                                                            : qvnVoipSampleRate_Unknown;
             if (rate == qvnVoipSampleRate_Unknown) {
                 Emit("failed voice-rate " + hz);
                 return;
             }
             qvn_Voip_SetOutputSampleRate(rate);
             voiceRate = std::atoi(hz.c_str());
             Emit("voice-rate " + hz);
         }},
        {"voice-listen",
         [&listening, &voiceRate](Words& words) {
             qvnID peer = 0;
             if (!ParseId(words.Next(), &peer)) return;
             Listening fresh;
             fresh.skip = static_cast<uint64_t>(voiceRate / 5);
             listening[peer] = fresh;
         }},
        {"voice-heard",
         [&listening, &voiceRate](Words& words) {
             qvnID peer = 0;
             if (!ParseId(words.Next(), &peer)) return;
             const Listening& heard = listening[peer];
             Emit("voice-heard " + U64(peer) + " " + U64(heard.samples) + " " +
                  std::to_string(voiceRate) + " " +
                  std::to_string(
                      static_cast<int>(QVNTest::EstimateFrequency(heard.recent, voiceRate, 300))));
         }},
        {"clock-ahead",
         [](Words& words) {
             QVN::Platform::Context* context = QVN::Platform::Context::GetPublished();
             auto* transport =
                 context == nullptr
                     ? nullptr
                     : dynamic_cast<QVN::Platform::P2PNetworkTransport*>(context->GetNetworking());
             if (transport == nullptr) {
                 Emit("failed clock-ahead");
                 return;
             }
             g_clockAheadMs += std::strtoull(words.Next().c_str(), nullptr, 10);
             transport->SetClock(&AheadClock);
             Emit("clock-ahead " + U64(g_clockAheadMs.load()));
         }},
        {"quit", [&quit](Words&) { quit = true; }},
    };

    std::string pending;
    while (!quit) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (poll(&input, 1, 5) > 0) {
            char buffer[4096];
            const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) break;  // the test closed our input: shut down
            pending.append(buffer, static_cast<size_t>(got));
        }
        size_t newline;
        while (!quit && (newline = pending.find('\n')) != std::string::npos) {
            Words words(pending.substr(0, newline));
            pending.erase(0, newline + 1);
            const std::string name = words.Next();
            auto command = commands.find(name);
            if (command != commands.end()) {
                command->second(words);
            } else if (!name.empty()) {
                Emit("failed unknown command " + name);
            }
        }
        while (qvnMessageHandle message = qvn_PopMessage()) {
            ReportMessage(message);
            if (acceptRequests && qvn_Message_GetType(message) ==
                                      qvnMessage_Notification_Networking_PeerConnectRequest) {
                qvn_Net_Accept(qvn_NetworkingPeer_GetID(qvn_Message_GetNetworkingPeer(message)));
            }
            qvn_FreeMessage(message);
        }
        for (auto& entry : listening) ReadVoice(entry.first, entry.second, voiceRate);
        while (qvnPacketHandle packet = qvn_Net_ReadPacket()) {
            const std::string bytes(static_cast<const char*>(qvn_Packet_GetBytes(packet)),
                                    qvn_Packet_GetSize(packet));
            Emit("packet " + U64(qvn_Packet_GetSenderID(packet)) + " " +
                 PolicyText(qvn_Packet_GetSendPolicy(packet)) + " " + bytes);
            qvn_Packet_Free(packet);
        }
    }
    qvn_PlatformTeardownPlugin();
    Emit("bye");
    return 0;
}
