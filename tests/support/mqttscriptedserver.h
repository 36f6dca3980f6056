#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace QVNTest {

// One MQTT packet as the scripted server read it.
struct MqttPacket {
    uint8_t command = 0;
    std::vector<uint8_t> body;  // the bytes after the remaining length
    std::vector<uint8_t> raw;   // the whole packet as received

    // The message id: the first two bytes of the body, after the topic for PUBLISH.
    uint16_t Mid() const;
};

// A TCP server on 127.0.0.1 with an ephemeral port that a test drives byte by byte: it accepts
// one client at a time, reads what the client sent and writes what the test scripts. Every wait
// is bounded by the given timeout.
class MqttScriptedServer {
public:
    // `listening` false: the port is bound but refuses connections until Listen.
    explicit MqttScriptedServer(bool listening = true);
    ~MqttScriptedServer();
    MqttScriptedServer(const MqttScriptedServer&) = delete;
    MqttScriptedServer& operator=(const MqttScriptedServer&) = delete;

    int port() const { return port_; }
    // Starts taking connections on the bound port.
    void Listen();

    // Accepts the next client (closing the previous one); false on time-out.
    bool Accept(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when another client waits to be accepted within `timeout` (nothing is accepted).
    bool ClientWaiting(std::chrono::milliseconds timeout);
    // Reads one packet; false on time-out, end of stream or a malformed length.
    bool ReadPacket(MqttPacket& packet,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
    // True when nothing arrives within `timeout` (the connection may still be open).
    bool Silent(std::chrono::milliseconds timeout);
    // True when the client closed the connection within `timeout`.
    bool ClientClosed(std::chrono::milliseconds timeout = std::chrono::seconds(5));
    void Write(const std::vector<uint8_t>& bytes);
    void CloseClient();

    // Packet builders.
    static std::vector<uint8_t> Connack(uint8_t returnCode);
    static std::vector<uint8_t> ConnackWithText(uint8_t returnCode, const std::string& text);
    static std::vector<uint8_t> WithMid(uint8_t command, uint16_t mid);
    static std::vector<uint8_t> Publish(int qos, uint16_t mid, const std::string& topic,
                                        const std::string& payload, bool dup = false);

    // The client id of a CONNECT packet's body.
    static std::string ConnectClientId(const MqttPacket& connect);

private:
    bool ReadByte(uint8_t& out, std::chrono::steady_clock::time_point deadline);

    int listener_ = -1;
    int client_ = -1;
    int port_ = 0;
};

}  // namespace QVNTest
