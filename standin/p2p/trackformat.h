#pragma once

#include <gst/gst.h>

#include <string>

namespace quiven {
namespace p2p {

// The caps that take only a received track's own format: its media, codec, payload type and
// clock rate, read from the pad the engine exposed for it. The engine's later offers name what
// a track's chain takes, so a chain that took every format its depayloader could would make
// every renegotiation from that side fail. The caller owns the caps.
inline GstCaps* TrackFormatCaps(GstPad* pad) {
    GstCaps* current = gst_pad_get_current_caps(pad);
    const GstStructure* c = current ? gst_caps_get_structure(current, 0) : nullptr;
    GstCaps* fixed = gst_caps_new_empty_simple("application/x-rtp");
    for (const char* field : {"media", "payload", "clock-rate", "encoding-name"}) {
        const GValue* value = c ? gst_structure_get_value(c, field) : nullptr;
        if (value) gst_caps_set_value(fixed, field, value);
    }
    if (current) gst_caps_unref(current);
    return fixed;
}

// "audio" or "video", from the caps of a pad the engine added (empty when unknown).
inline std::string TrackMedia(GstPad* pad) {
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) caps = gst_pad_query_caps(pad, nullptr);
    std::string media;
    if (caps && gst_caps_get_size(caps) > 0) {
        const gchar* m = gst_structure_get_string(gst_caps_get_structure(caps, 0), "media");
        if (m) media = m;
    }
    if (caps) gst_caps_unref(caps);
    return media;
}

}  // namespace p2p
}  // namespace quiven
