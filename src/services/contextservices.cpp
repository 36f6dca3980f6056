/*
 * Creates a Context's services in dependency order and stores each in the ContextServices record
 * as it goes. Live video and party chat share the real-time base and the audio manager, party chat
 * also uses web-API access, and the room manager is linked to matchmaking. The platform
 * integration supplies the settings and may be null.
 */
#include "services/contextservices.h"

#include <string>

#include "audio/audiomanager.h"
#include "features/matchmaking/matchmaking.h"
#include "features/rooms/roommanager.h"
#include "media/livevideo.h"
#include "media/partychat.h"
#include "p2p/rtcbase.h"
#include "runtime/platformintegration.h"
#include "webapi/httptransfers.h"
#include "webapi/skeinapiaccess.h"

namespace QVN {
namespace Platform {

void MakeContextServices(Context& context, ContextServices& services) {
    PlatformIntegration* platform = context.GetPlatform();
    std::string logOptions;
    bool dtx = false;
    quiven::p2p::AudioRecord* audioRecord = nullptr;
    if (platform != nullptr) {
        if (platform->IsWebRtcLoggingEnabled()) logOptions = "info tstamp thread debug";
        dtx = platform->GetVGValue("quiven_enable_p2p_dtx");
        audioRecord = platform->CreateAudioRecord();
    }
    // Without a platform the defaults stand (no log options, dtx off, null audio record), and the
    // base is still created.
    services.rtcBase = RtcBase::Create(audioRecord, dtx, logOptions);

    services.matchmaking = MakeOwned<Matchmaking>(&context);
    services.roomManager = MakeOwned<RoomManager>(&context);
    // The room manager tells matchmaking about the user's room; matchmaking outlives it.
    services.roomManager->SetMatchmakingLink(services.matchmaking.get());
    // Must exist before party chat, which is given its raw pointer below.
    services.skeinApiAccess = MakeOwned<ContextSkeinApiAccess>(&context);
    AudioManager* audioManager = context.FindAudioManager();
    services.liveVideo = MakeOwned<LiveVideo>(audioManager, services.rtcBase,
                                              context.GetRequestProcessor(), platform);
    if (platform != nullptr && platform->IsPartyChatSupported()) {
        services.partyChat = MakeOwned<PartyChat>(
            context.GetHttpClient(), context.GetRequestProcessor(), services.skeinApiAccess.get(),
            services.rtcBase, audioManager, platform);
    }
    services.httpTransfers = MakeOwned<HttpTransfers>(&context);
}

}  // namespace Platform
}  // namespace QVN
