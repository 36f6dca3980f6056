// The tracks the peer sends: each one's chain, and the stream its section names.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "connectioncore.h"
#include "trackformat.h"

namespace quiven {
namespace p2p {
namespace detail {

// Each source pad that appears on the connection becomes a RemoteTrack with a receive chain, filed
// under the stream its section of the session description names. OnPadAdded does this under the
// connection's lock: it settles the name, announces the stream if it is new, then builds the chain
// for the kind of media. FollowRenamedSections later compares the tracks with the stored names and
// moves those whose section now names another stream.
GstElement* ConnectionCore::FormatOf(GstPad* pad, bool queued) {
    GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
    if (!filter) return nullptr;
    GstCaps* fixed = TrackFormatCaps(pad);
    g_object_set(filter, "caps", fixed, nullptr);
    gst_caps_unref(fixed);
    if (!queued) return filter;
    GstElement* bin = gst_bin_new(nullptr);
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    if (!bin || !queue) {
        for (GstElement* e : {bin, filter, queue})
            if (e) gst_object_unref(e);
        return nullptr;
    }
    gst_bin_add_many(GST_BIN(bin), filter, queue, nullptr);
    gst_element_link(filter, queue);
    GstPad* sink = gst_element_get_static_pad(filter, "sink");
    GstPad* src = gst_element_get_static_pad(queue, "src");
    // The ghost pads carry the same names as the pads of a plain caps filter, so a caller can link
    // either result in the same way.
    gst_element_add_pad(bin, gst_ghost_pad_new("sink", sink));
    gst_element_add_pad(bin, gst_ghost_pad_new("src", src));
    gst_object_unref(sink);
    gst_object_unref(src);
    return bin;
}

void ConnectionCore::OnPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto self = Resolve(data);
    if (!self || GST_PAD_DIRECTION(pad) != GST_PAD_SRC) return;
    std::lock_guard<std::mutex> lock(self->mutex_);
    // Checked only once the lock is held, since the pipeline can be dropped while this callback
    // waits for it.
    if (!self->pipeline_ || !self->IsCurrent(data)) return;
    const std::shared_ptr<RemoteTrack> track = self->NewRemoteTrack(pad);
    // Announced before the chain exists, so that whatever the chain reports about this stream
    // comes after the announcement.
    self->NoteStreamTrack(track->stream);
    if (track->kind == "video")
        self->BuildVideoReceive(pad, *track);
    else
        self->BuildAudioReceive(pad, track);
}

std::shared_ptr<RemoteTrack> ConnectionCore::NewRemoteTrack(GstPad* pad) {
    auto track = std::make_shared<RemoteTrack>();
    track->kind = TrackMedia(pad);
    GstWebRTCRTPTransceiver* transceiver = nullptr;
    // The property is looked up first because GLib logs a warning when asked for one the class
    // does not have.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(pad), "transceiver"))
        g_object_get(pad, "transceiver", &transceiver, nullptr);
    if (transceiver) {
        gchar* mid = nullptr;
        g_object_get(transceiver, "mid", &mid, nullptr);
        if (mid) track->mid = mid;
        g_free(mid);
        gst_object_unref(transceiver);
    }
    auto named = remoteStreamByMid_.find(track->mid);
    if (!track->mid.empty() && named != remoteStreamByMid_.end()) track->stream = named->second;
    // A track the engine could not tie to its section: the first stream of its kind.
    if (track->stream.empty()) {
        auto it = remoteStreamByKind_.find(track->kind);
        if (it != remoteStreamByKind_.end()) track->stream = it->second;
    }
    // Last resorts, in order: the connection's single remembered name, the pad's own name, then a
    // fixed word. A track thus gets a name even when no description matched it.
    if (track->stream.empty()) track->stream = remoteStreamName_;
    if (track->stream.empty()) {
        gchar* name = gst_pad_get_name(pad);
        track->stream = name ? name : "remote";
        g_free(name);
    }
    remoteTracks_.push_back(track);
    return track;
}

void ConnectionCore::FollowRenamedSections() {
    for (const auto& track : remoteTracks_) {
        std::string now;
        auto byMid = remoteStreamByMid_.find(track->mid);
        if (!track->mid.empty() && byMid != remoteStreamByMid_.end()) {
            now = byMid->second;
        } else if (track->mid.empty()) {
            auto byKind = remoteStreamByKind_.find(track->kind);
            if (byKind != remoteStreamByKind_.end()) now = byKind->second;
        }
        bool renamed = false;
        {
            // The audio callback reads the name and posts its block under this lock: every
            // block under the old name is queued before the reports below.
            std::lock_guard<std::mutex> lock(track->mutex);
            if (!now.empty() && now != track->stream) {
                factory_->log("remote %s track of section %s moves from stream %s to %s",
                              track->kind.c_str(), track->mid.c_str(), track->stream.c_str(),
                              now.c_str());
                track->stream = now;
                renamed = true;
            }
            now = track->stream;
        }
        // A stream absent from the current set is not announced again, even though a track still
        // bears its name.
        if (!remoteStreams_.count(now)) continue;
        const bool added = NoteStreamTrack(now);
        // The handle is reported again when its stream is new to the listener, not just after a
        // rename. If a video track moves from stream a to b, b is announced first and then gets
        // the handle.
        if (track->video != 0 && (renamed || added)) {
            const int64_t handle = track->video;
            Deliver([now, handle](PeerConnectionCallbacks* cb) {
                cb->OnRemoteStreamValue(now.c_str(), handle);
            });
        }
    }
}

bool ConnectionCore::NoteStreamTrack(const std::string& stream) {
    // insert tells whether the name was absent, so a second track of the same stream, such as
    // video after audio, is not announced again.
    if (!addedStreams_.insert(stream).second) return false;
    factory_->log("remote stream %s added", stream.c_str());
    Deliver([stream](PeerConnectionCallbacks* cb) { cb->OnRemoteStreamAdded(stream.c_str()); });
    return true;
}

}  // namespace detail
}  // namespace p2p
}  // namespace quiven
