/*
 * Plays the server side of an MQTT conversation with one listening socket and at most one client
 * socket. A test calls Accept, then mixes ReadPacket and Write as its script requires; nothing is
 * answered on its own. The static builders only return bytes, so a test can alter them before
 * passing them to Write. Without a client, reads fail, Write does nothing, and Silent and
 * ClientClosed return true.
 */
#include "support/mqttscriptedserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace QVNTest {

namespace {

int RemainingMs(std::chrono::steady_clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now())
                    .count();
    // Clamped at 0 because poll takes a negative timeout as waiting forever.
    return left < 0 ? 0 : static_cast<int>(left);
}

// Encodes seven bits per byte, lowest first, with the top bit set while more follow. 321 is 2 *
// 128 + 65 and becomes C1 02; 0 still yields one zero byte, which is why the test is at the end of
// the loop.
void AppendLength(std::vector<uint8_t>& out, size_t length) {
    do {
        uint8_t digit = length % 128;
        length /= 128;
        if (length > 0) digit |= 0x80;
        out.push_back(digit);
    } while (length > 0);
}

std::vector<uint8_t> Frame(uint8_t command, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out{command};
    AppendLength(out, body.size());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The length prefix is two bytes, high byte first, so `text` may hold at most 65535 bytes.
void AppendString(std::vector<uint8_t>& out, const std::string& text) {
    out.push_back(static_cast<uint8_t>(text.size() >> 8));
    out.push_back(static_cast<uint8_t>(text.size() & 0xFF));
    out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

uint16_t MqttPacket::Mid() const {
    size_t pos = 0;
    // The low four bits of a PUBLISH are flags and are masked off. With the topic "a/b" the id
    // starts at 2 + 3 = 5. Only QoS 1 and 2 carry an id; with QoS 0 the bytes there are payload. A
    // body too short for an id gives 0.
    if ((command & 0xF0) == 0x30) {
        if (body.size() < 2) return 0;
        pos = 2 + ((body[0] << 8) | body[1]);
    }
    if (body.size() < pos + 2) return 0;
    return static_cast<uint16_t>((body[pos] << 8) | body[pos + 1]);
}

MqttScriptedServer::MqttScriptedServer(bool listening) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener_ < 0) throw std::runtime_error("scripted server: socket");
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(addr);
    // The order matters: bind picks the port, and getsockname can report it even when listen is
    // left for later.
    if (bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
        (listening && listen(listener_, 8) != 0) ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
        // The destructor does not run when a constructor throws, so the socket is closed here.
        close(listener_);
        throw std::runtime_error("scripted server: bind/listen");
    }
    port_ = ntohs(addr.sin_port);
}

void MqttScriptedServer::Listen() {
    if (listen(listener_, 8) != 0) throw std::runtime_error("scripted server: listen");
}

MqttScriptedServer::~MqttScriptedServer() {
    CloseClient();
    if (listener_ >= 0) close(listener_);
}

bool MqttScriptedServer::Accept(std::chrono::milliseconds timeout) {
    // Dropping the old client first means that a time-out leaves no client at all, not the
    // previous one.
    CloseClient();
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    client_ = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

bool MqttScriptedServer::ClientWaiting(std::chrono::milliseconds timeout) {
    pollfd p{listener_, POLLIN, 0};
    // Only looks at the queue; the connection stays there for the next Accept.
    return poll(&p, 1, static_cast<int>(timeout.count())) == 1;
}

void MqttScriptedServer::CloseClient() {
    if (client_ >= 0) close(client_);
    client_ = -1;
}

bool MqttScriptedServer::ReadByte(uint8_t& out, std::chrono::steady_clock::time_point deadline) {
    if (client_ < 0) return false;
    pollfd p{client_, POLLIN, 0};
    if (poll(&p, 1, RemainingMs(deadline)) != 1) return false;
    // End of stream also makes the socket readable; recv then returns 0 and the read fails.
    return recv(client_, &out, 1, 0) == 1;
}

bool MqttScriptedServer::ReadPacket(MqttPacket& packet, std::chrono::milliseconds timeout) {
    // One deadline covers the whole packet, so a client that trickles bytes cannot stretch the
    // wait. On failure `packet` keeps the bytes read so far.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    packet = MqttPacket();
    uint8_t byte = 0;
    if (!ReadByte(byte, deadline)) return false;
    packet.command = byte;
    packet.raw.push_back(byte);
    size_t length = 0;
    size_t multiplier = 1;
    for (int i = 0;; i++) {
        // A length has at most four bytes; i reaches 4 only if the fourth still announced another.
        // C1 02 decodes as 65 + 2 * 128 = 321.
        if (i == 4 || !ReadByte(byte, deadline)) return false;
        packet.raw.push_back(byte);
        length += (byte & 127) * multiplier;
        multiplier *= 128;
        if ((byte & 128) == 0) break;
    }
    // Reading exactly `length` bytes leaves a packet that follows directly in the socket for the
    // next call.
    while (packet.body.size() < length) {
        if (!ReadByte(byte, deadline)) return false;
        packet.body.push_back(byte);
        packet.raw.push_back(byte);
    }
    return true;
}

bool MqttScriptedServer::Silent(std::chrono::milliseconds timeout) {
    if (client_ < 0) return true;
    pollfd p{client_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) == 0) return true;
    char byte;
    // Readable with nothing to read means the client closed, which counts as silence. Peeking
    // leaves a real byte in place for ReadPacket.
    return recv(client_, &byte, 1, MSG_PEEK) == 0;
}

bool MqttScriptedServer::ClientClosed(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (client_ >= 0) {
        pollfd p{client_, POLLIN, 0};
        if (poll(&p, 1, RemainingMs(deadline)) != 1) return false;
        char buffer[256];
        // Data still unread is discarded on the way to the end of the stream, so packets of
        // interest must be read before this call. A connection error such as a reset counts as
        // closed too.
        ssize_t n = recv(client_, buffer, sizeof(buffer), 0);
        if (n <= 0) return true;
    }
    return true;
}

void MqttScriptedServer::Write(const std::vector<uint8_t>& bytes) {
    size_t done = 0;
    while (client_ >= 0 && done < bytes.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL keeps a closed
        // connection from killing the test with SIGPIPE; the write just ends early, without a
        // report.
        ssize_t n = send(client_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::vector<uint8_t> MqttScriptedServer::Connack(uint8_t returnCode) {
    // Two body bytes: acknowledge flags of 0 (no session present), then the code.
    return {0x20, 0x02, 0x00, returnCode};
}

// Appends a length-prefixed text to the usual two bytes: "no" makes a body of 2 + 2 + 2 = 6 bytes.
std::vector<uint8_t> MqttScriptedServer::ConnackWithText(uint8_t returnCode,
                                                         const std::string& text) {
    std::vector<uint8_t> body{0x00, returnCode};
    AppendString(body, text);
    return Frame(0x20, body);
}

std::vector<uint8_t> MqttScriptedServer::WithMid(uint8_t command, uint16_t mid) {
    return {command, 0x02, static_cast<uint8_t>(mid >> 8), static_cast<uint8_t>(mid & 0xFF)};
}

std::vector<uint8_t> MqttScriptedServer::Publish(int qos, uint16_t mid, const std::string& topic,
                                                 const std::string& payload, bool dup) {
    std::vector<uint8_t> body;
    AppendString(body, topic);
    // `mid` is ignored for QoS 0, whose payload follows the topic directly.
    if (qos > 0) {
        body.push_back(static_cast<uint8_t>(mid >> 8));
        body.push_back(static_cast<uint8_t>(mid & 0xFF));
    }
    body.insert(body.end(), payload.begin(), payload.end());
    // QoS sits in bits 1 and 2, dup in bit 3: QoS 1 with dup gives 0x30 | 0x08 | 0x02 = 0x3A.
    return Frame(static_cast<uint8_t>(0x30 | (dup ? 0x08 : 0) | (qos << 1)), body);
}

std::string MqttScriptedServer::ConnectClientId(const MqttPacket& connect) {
    // Protocol name, level, flags and keep-alive come first.
    const std::vector<uint8_t>& b = connect.body;
    if (b.size() < 2) return "";
    // For the protocol name "MQTT" this is 2 + 4 + 1 + 1 + 2 = 10, so the id's length is at 10 and
    // its text at 12. A truncated body returns "", the same as a client that sent an empty id.
    size_t pos = 2 + ((b[0] << 8) | b[1]) + 1 + 1 + 2;
    if (b.size() < pos + 2) return "";
    size_t length = (b[pos] << 8) | b[pos + 1];
    if (b.size() < pos + 2 + length) return "";
    return std::string(b.begin() + static_cast<long>(pos + 2),
                       b.begin() + static_cast<long>(pos + 2 + length));
}

}  // namespace QVNTest
