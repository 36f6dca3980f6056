// A connection's data channels: made here or by the peer, their state and their messages.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connectioncore.h"

namespace quiven {
namespace p2p {
namespace detail {

// Keeps a connection's data channels in channels_ under the id both peers use, whether made by
// CreateDataChannel or announced through OnRemoteDataChannel. Both paths end in AttachChannel,
// which stores a reference and connects the signal handlers. Those handlers turn their ChannelData
// back into a live core of the same generation, then hand state changes and messages to Deliver.
// mutex_ guards the map, and SendData holds it just for the lookup.
void ConnectionCore::CreateDataChannel(int32_t id, int32_t kind) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Id 65535 is reserved in WebRTC, so 65534 is the highest id that can be asked for.
    if (!webrtc_ || id < 0 || id > 65534 || (kind != kUnreliable && kind != kReliable)) return;
    if (channels_.count(id)) return;
    // With no retransmit limit set, a reliable channel resends until delivery. The unreliable kind
    // sends a message once and unordered, so a lost one never holds up those after it.
    GstStructure* init = kind == kReliable ? gst_structure_new("init", "ordered", G_TYPE_BOOLEAN,
                                                               TRUE, "id", G_TYPE_INT, id, nullptr)
                                           : gst_structure_new("init", "ordered", G_TYPE_BOOLEAN,
                                                               FALSE, "max-retransmits", G_TYPE_INT,
                                                               0, "id", G_TYPE_INT, id, nullptr);
    GstWebRTCDataChannel* channel = nullptr;
    // The label carries the id as decimal text, 7 as "7", which OnRemoteDataChannel parses back on
    // the receiving side.
    const std::string label = std::to_string(id);
    g_signal_emit_by_name(webrtc_, "create-data-channel", label.c_str(), init, &channel);
    gst_structure_free(init);
    if (!channel) {
        factory_->log("data channel %d could not be made", id);
        return;
    }
    AttachChannel(channel, id);
    // The emission handed over one reference and AttachChannel took its own for the map, so the
    // local one goes here.
    g_object_unref(channel);
}

bool ConnectionCore::SendData(int32_t id, const uint8_t* bytes, size_t length) {
    GstWebRTCDataChannel* channel = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = channels_.find(id);
        if (it == channels_.end()) return false;
        // The extra reference keeps the channel alive once the lock is dropped, even if its map
        // entry goes away during the send.
        channel = GST_WEBRTC_DATA_CHANNEL(g_object_ref(it->second));
    }
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    bool ok = false;
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) {
        // g_bytes_new copies, so the caller may reuse its buffer after the return. Null bytes send
        // an empty message, whatever the length says.
        GBytes* data = g_bytes_new(bytes, bytes ? length : 0);
        GError* error = nullptr;
        ok = gst_webrtc_data_channel_send_data_full(channel, data, &error);
        if (error) g_error_free(error);
        g_bytes_unref(data);
    }
    g_object_unref(channel);
    return ok;
}

void ConnectionCore::OnRemoteDataChannel(GstElement*, GstWebRTCDataChannel* channel,
                                         gpointer data) {
    auto self = Resolve(data);
    if (!self) return;
    // The label carries the id the opening side asked for; the stream id the engine picked
    // may differ (its parity follows the DTLS role).
    gint id = -1;
    gchar* label = nullptr;
    g_object_get(channel, "label", &label, "id", &id, nullptr);
    if (label) {
        char* end = nullptr;
        long asked = strtol(label, &end, 10);
        // The whole label must be a number: "7" on stream 8 registers as 7, while "7a" or an empty
        // label keeps 8.
        if (end != label && *end == '\0' && asked >= 0 && asked <= 65535)
            id = static_cast<gint>(asked);
        g_free(label);
    }
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Tested under the lock, so the answers still hold when AttachChannel runs. For a duplicate id
    // the first channel stays.
    if (!self->webrtc_ || !self->IsCurrent(data) || id < 0 || self->channels_.count(id)) return;
    self->AttachChannel(channel, id);
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    g_object_get(channel, "ready-state", &state, nullptr);
    // A channel that opened before the handlers were connected sends no further notification for
    // it, so the open state is reported here.
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN) self->ReportChannelState(id, state);
}

// Both callers hold mutex_ while the map changes.
void ConnectionCore::AttachChannel(GstWebRTCDataChannel* channel, int32_t id) {
    channels_[id] = GST_WEBRTC_DATA_CHANNEL(g_object_ref(channel));
    auto connectChannel = [&](const char* signal, GCallback cb) {
        // Each handler owns a separate ChannelData, deleted with its closure. It refers to the
        // core weakly, so a channel held by the core does not keep that core alive in turn.
        g_signal_connect_data(
            channel, signal, cb, new ChannelData{shared_from_this(), id, generation_},
            [](gpointer d, GClosure*) { delete static_cast<ChannelData*>(d); }, GConnectFlags(0));
    };
    connectChannel("notify::ready-state", G_CALLBACK(&ConnectionCore::OnChannelStateNotify));
    connectChannel("on-message-data", G_CALLBACK(&ConnectionCore::OnChannelMessageData));
    connectChannel("on-message-string", G_CALLBACK(&ConnectionCore::OnChannelMessageString));
}

// Returns null once the core is gone or its generation has moved on, which silences handlers of
// earlier channels. The strong pointer keeps the core alive while the handler runs.
std::shared_ptr<ConnectionCore> ConnectionCore::ResolveChannel(gpointer data) {
    auto* d = static_cast<ChannelData*>(data);
    auto self = d->core.lock();
    if (!self || self->generation_.load() != d->generation) return nullptr;
    return self;
}

void ConnectionCore::ReportChannelState(int32_t id, GstWebRTCDataChannelState state) {
    int32_t value;
    if (state == GST_WEBRTC_DATA_CHANNEL_STATE_OPEN)
        value = kChannelOpen;
    else if (state == GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED)
        value = kChannelClosed;
    else
        return;
    factory_->log("channel %d %s", id, value == kChannelOpen ? "open" : "closed");
    Deliver([id, value](PeerConnectionCallbacks* cb) { cb->OnChannelStateChange(id, value); });
}

void ConnectionCore::OnChannelStateNotify(GstWebRTCDataChannel* channel, GParamSpec*,
                                          gpointer data) {
    auto self = ResolveChannel(data);
    if (!self) return;
    GstWebRTCDataChannelState state = GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED;
    // The notification carries no value, so the current state is read from the channel.
    g_object_get(channel, "ready-state", &state, nullptr);
    self->ReportChannelState(static_cast<ChannelData*>(data)->id, state);
}

void ConnectionCore::DeliverChannelData(int32_t id, const void* bytes, size_t size) {
    // The signal's buffer is valid only during the emission, so the bytes are copied for later
    // delivery. Copies of the lambda share one vector.
    auto copy = std::make_shared<std::vector<uint8_t>>(static_cast<const uint8_t*>(bytes),
                                                       static_cast<const uint8_t*>(bytes) + size);
    Deliver([id, copy](PeerConnectionCallbacks* cb) {
        cb->OnChannelData(id, copy->data(), copy->size());
    });
}

void ConnectionCore::OnChannelMessageData(GstWebRTCDataChannel*, GBytes* bytes, gpointer data) {
    auto self = ResolveChannel(data);
    if (!self) return;
    gsize size = 0;
    // g_bytes_get_data may give null for an empty message, which still goes out with size 0.
    const void* p = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
    self->DeliverChannelData(static_cast<ChannelData*>(data)->id, p, p ? size : 0);
}

void ConnectionCore::OnChannelMessageString(GstWebRTCDataChannel*, gchar* text, gpointer data) {
    auto self = ResolveChannel(data);
    if (!self) return;
    // Text travels as bytes without its terminator, through the same callback as binary: "abc"
    // arrives as 3 bytes.
    self->DeliverChannelData(static_cast<ChannelData*>(data)->id, text, text ? strlen(text) : 0);
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
