// Fuzz target of the IPC ring reader and the message readers behind it: random slot contents
// and ring indices, as a broken or hostile peer could leave them in shared memory.
//
// Input layout: byte 0 picks the ring size (512 + 128 x (byte % 32)), bytes 1-4 and 5-8 are the
// write and read indices as the header holds them (little-endian), byte 9 holds the number of
// messages a writer then adds, and the rest fills the slots (repeated when short). Every
// message read is decoded as a call (kind, method name, text argument) through a method
// registry, as a handshake record with its shared-memory description, and as a reply.
//
// Built as a libFuzzer binary with clang (fuzz/CMakeLists.txt); the corpus replay test
// compiles this same file with QVN_FUZZ_REPLAY defined and calls LLVMFuzzerTestOneInput.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ipc/ipcpipe.h"
#include "ipc/ipcprotocol.h"
#include "ipc/ipcring.h"
#include "ipc/ipcstream.h"

namespace {

class Receiver : public IPC::Protocol {
public:
    Receiver() {
        registerMethod(
            std::make_shared<IPC::CallDeserializer<Receiver>>("toClient", this, &Receiver::OnText));
    }
    void OnText(std::string& text) { total += text.size(); }
    size_t total = 0;
};

void Decode(const uint8_t* data, uint32_t length, Receiver& receiver) {
    {
        IPC::Stream input;
        input.initReader(data, static_cast<int32_t>(length));
        uint8_t kind = 0;
        if (input.readByte(kind) && (kind == IPC::kKindCall || kind == IPC::kKindCallNoReply)) {
            uint8_t out[64];
            IPC::Stream output;
            output.initWriter(out, sizeof(out));
            receiver.dispatch(input, output);
        }
    }
    {
        // Descriptor numbers that are never used: the description only maps indices.
        const std::vector<int> fds = {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008,
                                      1009, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017,
                                      1018, 1019, 1020, 1021, 1022, 1023, 1024, 1025};
        IPC::Stream input;
        input.initReader(data, static_cast<int32_t>(length));
        IPC::Hello hello;
        if (hello.read(input, fds, true)) {
            volatile bool matches = hello.matches(hello.senderProcessId, hello.receiverProcessId);
            (void)matches;
        }
    }
    {
        IPC::Stream input;
        input.initReader(data, static_cast<int32_t>(length));
        uint8_t kind = 0;
        uint64_t first = 0;
        uint64_t second = 0;
        if (input.readByte(kind) && kind == IPC::kKindReply && input.readU64(first)) {
            input.readU64(second);
        }
    }
}

uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 10) return 0;
    const uint32_t ringSize = 512 + 128 * (data[0] % 32);
    std::vector<uint8_t> memory(ringSize, 0);
    const uint32_t writeIndex = Le32(data + 1);
    const uint32_t readIndex = Le32(data + 5);
    const uint8_t writes = data[9];
    const uint8_t* fill = data + 10;
    const size_t fillSize = size - 10;
    if (fillSize > 0) {
        for (size_t i = IPC::kRingHeaderSize; i < ringSize; ++i) {
            memory[i] = fill[(i - IPC::kRingHeaderSize) % fillSize];
        }
    }
    std::memcpy(memory.data(), &writeIndex, 4);
    std::memcpy(memory.data() + IPC::kReadIndexOffset, &readIndex, 4);

    // No events: a writer without space gives up instead of waiting.
    IPC::RingReader reader;
    IPC::RingWriter writer;
    if (!reader.setup(memory.data(), ringSize, -1, -1) ||
        !writer.setup(memory.data(), ringSize, -1, -1)) {
        __builtin_trap();
    }
    Receiver receiver;
    for (int round = 0; round < 4; ++round) {
        const uint8_t* message = nullptr;
        uint32_t length = 0;
        for (int i = 0; i < 64 && reader.read(message, length); ++i) {
            if (length < 1 || length > IPC::kMaxMessageLength) __builtin_trap();
            Decode(message, length, receiver);
        }
        reader.release();
        // The writer then works against whatever read index the header holds.
        for (uint8_t w = 0; w < writes % 8; ++w) {
            IPC::Stream stream;
            if (!writer.beginWrite(stream, nullptr)) break;
            stream.writeByte(IPC::kKindCall);
            stream.writeName(IPC::Name("toClient"));
            stream.writeText(std::string(static_cast<size_t>(fillSize * (w + 1) % 700), 'w'));
            if (!writer.commit(stream, nullptr)) break;
        }
    }
    return 0;
}
