#pragma once

// The library's own MQTT 3.1 / 3.1.1 client: one Context record per connection and free
// functions over it. Nothing here locks: every operation on one context must run on one thread
// at a time; only Wakeup may be called from any thread.
//
// Wire extension: a CONNACK may carry, after its return code, a length-prefixed text that is
// handed to the connect callback. CA certificates may come from PEM text in memory.

#include <openssl/ssl.h>
#include <stdint.h>

struct addrinfo;

#include <atomic>
#include <ctime>
#include <deque>
#include <list>
#include <string>
#include <vector>

namespace QVN {
namespace MQTT {
namespace Protocol {

// Codes returned by the operations (see ErrorText for their texts).
enum Err : int {
    kErrConnPending = -1,
    kErrSuccess = 0,
    kErrNoMem = 1,
    kErrProtocol = 2,
    kErrInval = 3,
    kErrNoConn = 4,
    kErrConnRefused = 5,
    kErrNotFound = 6,
    kErrConnLost = 7,
    kErrTls = 8,
    kErrPayloadSize = 9,
    kErrNotSupported = 10,
    kErrAuth = 11,
    kErrAclDenied = 12,
    kErrUnknown = 13,
    kErrErrno = 14,
    kErrLookup = 15,
    kErrProxy = 16,
};

// Levels handed to the log callback.
enum LogLevel : int {
    kLogInfo = 1,
    kLogNotice = 2,
    kLogWarning = 4,
    kLogError = 8,
    kLogDebug = 16,
};

enum class ProtocolVersion { V31, V311 };
enum class ConnState { New, Connected, Disconnecting };
enum class MsgState { Held, WaitPuback, WaitPubrec, WaitPubrel, WaitPubcomp };

// One application message as the message callback sees it. `payload` holds `payloadLen` bytes
// followed by one zero byte.
struct Message {
    int mid = 0;
    std::string topic;
    std::vector<uint8_t> payload;
    int payloadLen = 0;
    int qos = 0;
    bool retain = false;
};

// A QoS 1 or 2 message on its way out, or a QoS 2 message received and awaiting PUBREL.
struct MessageRecord {
    time_t timestamp = 0;
    MsgState state = MsgState::Held;
    bool dup = false;
    Message msg;
};

// One packet to write: the whole encoded packet, how far it has been written, and what the
// publish callback needs once it is out.
struct OutPacket {
    std::vector<uint8_t> bytes;
    size_t pos = 0;
    uint8_t command = 0;
    uint16_t mid = 0;
};

// The packet being read, kept between loop calls.
struct InPacket {
    uint8_t command = 0;
    bool haveCommand = false;
    bool haveLength = false;
    uint32_t remainingLength = 0;
    uint32_t remainingMult = 1;
    int remainingCount = 0;
    std::vector<uint8_t> payload;
    uint32_t pos = 0;
    uint32_t toProcess = 0;
};

struct Context;

using ConnectCallback = void (*)(Context*, void* userData, int rc, const char* text);
using DisconnectCallback = void (*)(Context*, void* userData, int reason);
using PublishCallback = void (*)(Context*, void* userData, int mid);
using MessageCallback = void (*)(Context*, void* userData, const Message* message);
using SubscribeCallback = void (*)(Context*, void* userData, int mid, int count,
                                   const int* grantedQos);
using UnsubscribeCallback = void (*)(Context*, void* userData, int mid);
using LogCallback = void (*)(Context*, void* userData, int level, const char* text);
using PasswordCallback = int (*)(char* buf, int size, int rwflag, void* userData);

struct Context {
    int sock = -1;
    int pairRead = -1;
    // Read by Wakeup from other threads.
    std::atomic<int> pairWrite{-1};
    ProtocolVersion protocol = ProtocolVersion::V31;
    std::string clientId;
    bool hasUsername = false;
    std::string username;
    bool hasPassword = false;
    std::string password;
    uint16_t keepalive = 60;
    time_t lastMsgIn = 0;
    time_t lastMsgOut = 0;
    time_t pingTime = 0;
    uint16_t lastMid = 0;
    ConnState state = ConnState::New;
    InPacket inPacket;
    std::deque<OutPacket> outQueue;  // the front is the current out-packet
    std::list<MessageRecord> inMessages;
    std::list<MessageRecord> outMessages;
    int inflightMessages = 0;
    int maxInflightMessages = 20;
    int retryInterval = 20;
    time_t lastRetryCheck = 0;
    bool cleanSession = true;
    std::string host;
    int port = 1883;
    std::string bindAddress;

    // TLS settings. `tlsCaPem` is the caller's text, kept by pointer.
    std::string tlsCafile;
    std::string tlsCapath;
    const char* tlsCaPem = nullptr;
    std::string tlsCertfile;
    std::string tlsKeyfile;
    PasswordCallback tlsPwCallback = nullptr;
    bool tlsCertReqs = true;
    std::string tlsVersion;
    std::string tlsCiphers;
    bool tlsInsecure = false;
    std::string tlsPsk;
    SSL_CTX* sslCtx = nullptr;
    SSL* ssl = nullptr;
    bool wantConnect = false;
    bool wantWrite = false;

    ConnectCallback onConnect = nullptr;
    DisconnectCallback onDisconnect = nullptr;
    PublishCallback onPublish = nullptr;
    MessageCallback onMessage = nullptr;
    SubscribeCallback onSubscribe = nullptr;
    UnsubscribeCallback onUnsubscribe = nullptr;
    LogCallback onLog = nullptr;
    bool inCallback = false;
    bool threaded = false;
    void* userData = nullptr;
    // Set by Abandon from any thread: every wait of a connection attempt gives up.
    std::atomic<bool> abandoned{false};
};

// Once per process before the first context: seeds rand(), initializes OpenSSL and registers
// the TLS connection's "client context" slot. Later calls do nothing.
void LibInit();

// A new context, or null with errno set to EINVAL (empty id, or no id without clean session)
// or ENOMEM.
Context* Create(const char* clientId, bool cleanSession, void* userData);

// Closes the connection and the wake-up pair and frees everything the context holds.
void Destroy(Context* ctx);

// Replaces user name and password; a null user name clears both. The password is sent only
// with a user name.
int SetCredentials(Context* ctx, const char* username, const char* password);

// Stores server and keep-alive, opens the wake-up pair and connects, then queues CONNECT. The
// name look-up and the TCP connection are waited for (TLS continues in the loop), but both waits
// end at once when the context is abandoned (then 4). 3 without host or with port < 1.
int Connect(Context* ctx, const char* host, int port, int keepalive);

// Connects again to the stored server, keeping the message records (3 when there is none).
int Reconnect(Context* ctx);

// Publishes `payloadLen` bytes to `topic`. QoS 1 and 2 messages are kept until acknowledged,
// across reconnects; 4 without a connection (the record stays and is sent after the next
// connection), 3 for bad arguments, 9 for an oversized payload.
int Publish(Context* ctx, int* mid, const char* topic, int payloadLen, const void* payload, int qos,
            bool retain);

// Queues SUBSCRIBE for one topic filter: 3 for a bad context or filter, 4 without connection.
int Subscribe(Context* ctx, int* mid, const char* topic, int qos);

// One round of the network loop (see the source): waits at most `timeoutMs` (negative: 1000)
// for traffic or a wake-up byte, reads and writes packets, runs the keep-alive and retry
// checks. Returns 0 or the error that closed the connection.
int Loop(Context* ctx, int timeoutMs, int maxPackets);

// Writes one byte to the wake-up pair so that a waiting Loop returns: 3 without a pair.
// Safe from any thread.
int Wakeup(Context* ctx);

// Makes the connection attempt under way, and every later one, give up without waiting for the
// name look-up or the TCP connection, and wakes the loop. Safe from any thread; for an owner
// that is about to stop the context's thread.
int Abandon(Context* ctx);

// Drops the QoS 1 and 2 messages of `topic` that the receiver has not yet taken (held, or
// awaiting PUBACK or PUBREC); the room they held in flight goes to held messages. The number
// dropped, or -1 for bad arguments.
int DropPending(Context* ctx, const char* topic);

// 3 without a CA source, with only one of certificate and key, or with an unreadable file.
int TlsSet(Context* ctx, const char* cafile, const char* capath, const char* caPem,
           const char* certfile, const char* keyfile, PasswordCallback pwCallback);
int TlsInsecureSet(Context* ctx, bool insecure);
// `version` null means "tlsv1.2", the only value accepted (TLS 1.2 and later are negotiated).
int TlsOptsSet(Context* ctx, bool certReqs, const char* version, const char* ciphers);
int ThreadedSet(Context* ctx, bool threaded);

void SetConnectCallback(Context* ctx, ConnectCallback cb);
void SetDisconnectCallback(Context* ctx, DisconnectCallback cb);
void SetPublishCallback(Context* ctx, PublishCallback cb);
void SetMessageCallback(Context* ctx, MessageCallback cb);
void SetSubscribeCallback(Context* ctx, SubscribeCallback cb);
void SetUnsubscribeCallback(Context* ctx, UnsubscribeCallback cb);
void SetLogCallback(Context* ctx, LogCallback cb);

const char* ErrorText(int code);
const char* ConnackText(int code);

// Topic checks: 0 or 3.
int PubTopicCheck(const char* topic);
int SubTopicCheck(const char* topic);

// ----- Internal, shared between the session and network halves and the tests. -----

// Whole seconds of the monotonic clock, or of the clock given to SetClock.
time_t Now();

// Replaces the clock that every time of the protocol client reads (null: the monotonic clock
// again). Process-wide; meant for tests that step time instead of waiting for it.
using ClockFunction = time_t (*)();
void SetClock(ClockFunction clock);

// Replaces the name look-up (null: getaddrinfo again). Process-wide; for tests. The look-up runs
// on a helper thread of its own and its result is freed with freeaddrinfo.
using ResolverFunction = int (*)(const char* node, const char* service, const addrinfo* hints,
                                 addrinfo** result);
void SetResolver(ResolverFunction resolver);

// Appends a packet to the out queue, nudges the wake-up pair and, unless threaded or inside a
// callback, writes at once.
int QueuePacket(Context* ctx, OutPacket packet);

// Hands one complete packet (ctx->inPacket) to its handler.
int HandlePacket(Context* ctx);

// Reads from the socket until a packet is complete (then handled) or reading would block (then
// `wouldBlock`, when given, is set).
int ReadPacket(Context* ctx, bool* wouldBlock = nullptr);

// Writes queued packets until done or the socket would block.
int WritePackets(Context* ctx, bool* wouldBlock = nullptr);

// Opens the socket (and starts TLS). `blocking`: wait until the TCP connection is made (or the
// context is abandoned) instead of answering -1 while it is pending.
int SocketConnect(Context* ctx, const char* host, int port, const char* bindAddress, bool blocking);

// Opens the wake-up socket pair unless the context has one (a warning when none can be made).
void OpenSocketPair(Context* ctx);

// Shuts TLS down, frees it and closes the socket.
void SocketClose(Context* ctx);

// Closes the connection after `rc` and calls the disconnect callback; returns `rc`.
int CloseWithError(Context* ctx, int rc);

void RetryCheck(Context* ctx);
void CheckKeepalive(Context* ctx);

// The formatted log line for the log callback (nothing happens without one).
void LogLine(Context* ctx, int level, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Host-name check of a server certificate: SAN DNS and IP entries, else the common name.
bool VerifyCertificateHostname(X509* cert, const char* host);
// The wildcard rule: "*.<rest>" matches a host whose text after its first label is <rest>.
bool HostnameMatches(const char* certName, const char* host);
// Adds the certificates of the PEM text to the store one after another. Lines outside the PEM
// blocks (a header, titles) are passed over; the first block that is not a readable certificate
// (another kind of block, a damaged one) ends the reading there. The number added, or -1 when
// the text cannot be opened.
int AddCaPemToStore(X509_STORE* store, const char* pem);

}  // namespace Protocol
}  // namespace MQTT
}  // namespace QVN
