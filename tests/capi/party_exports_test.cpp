// The party-chat plug-in exports and the platform party-voice exports: before initialization, on
// a back end without party chat and with one.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiomanager.h"
#include "qvn_Parties.h"
#include "qvn_Voip.h"
#include "runtime/context.h"
#include "services/contextservices.h"
#include "standin/rtc/rtcstandin.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

// The two exception texts tell apart where a call stopped: at fetching the Context, or at fetching
// party chat from a Context that has none.
const std::string kNoContext = "Context::Get: Called before context was initialized";
const std::string kNoPartyChat = "Context::partyChat_ not set up";

// An initialized global Context with services; the back end offers party chat when asked.
FakePlatform* PublishContext(bool partyChat) {
    // The recorder is installed before the Context is built, so it is in place for whatever the
    // audio and party services do while starting. The caller must hold a GlobalContextScope, and
    // the returned platform is owned by the Context.
    QVN::Standin::InstallRtcRecorder();
    auto fake = std::make_unique<FakePlatform>();
    fake->settings.partyChatSupported = partyChat;
    FakePlatform* platform = fake.get();
    ContextComponents components = BackendComponents(7, std::move(fake));
    components.audioManager = MakeOwned<AudioManager>(false, true);
    components.makeServices = &MakeContextServices;
    Context::CreateAndInitialize(std::make_unique<ManualRequestProcessor>(), std::move(components));
    return platform;
}

// Keeps just the lines of the export layer. Deeper modules log under other tags, and their lines
// would break the exact comparisons.
std::vector<std::string> CapiTexts(const LogCapture& capture) {
    std::vector<std::string> texts;
    for (const auto& line : capture.Lines())
        if (line.tag == "capi") texts.push_back(line.text);
    return texts;
}

// One export called with fixed arguments; its result as a number (0 for none).
struct Call {
    // Also the start of the expected log line, so it must match the export's name to the letter.
    const char* name;
    std::function<double()> run;
};

// Exports that need party chat and fail with an exception when it is missing. Void calls use the
// comma operator to yield 0.0, so all entries share one signature.
std::vector<Call> PartyChatRequiredExports() {
    // Static because the lambdas run after this function has returned. A local array would be gone
    // by then.
    static qvnID ids[2];
    return {
        {"qvn_Voip_PluginSetSystemVoipDisabled",
         [] { return qvn_Voip_PluginSetSystemVoipDisabled(true), 0.0; }},
        {"qvn_Voip_PluginSetSystemVoipPassthrough2",
         [] { return double(qvn_Voip_PluginSetSystemVoipPassthrough2(true)); }},
        {"qvn_Voip_PluginSetSystemVoipSuppressed",
         [] { return qvn_Voip_PluginSetSystemVoipSuppressed(true), 0.0; }},
        {"qvn_Voip_PluginGetSystemVoipPeers",
         [] { return double(qvn_Voip_PluginGetSystemVoipPeers(ids, 2)); }},
        {"qvn_Voip_PluginSetMicrophoneMuted",
         [] { return qvn_Voip_PluginSetMicrophoneMuted(qvnVoipMuteState_Muted), 0.0; }},
        {"qvn_Party_PluginGetVideoStreamingTrackForParticipant",
         [] { return qvn_Party_PluginGetVideoStreamingTrackForParticipant(3) ? 1.0 : 0.0; }},
        {"qvn_Party_PluginGetVideoStreamingParticipants",
         [] { return double(qvn_Party_PluginGetVideoStreamingParticipants(ids, 2)); }},
        {"qvn_Party_PluginSetVoipVolume", [] { return qvn_Party_PluginSetVoipVolume(0.5f), 0.0; }},
        {"qvn_Party_PluginGetVoipVolume", [] { return double(qvn_Party_PluginGetVoipVolume()); }},
        {"qvn_Party_PluginIsParticipantConnectedToTRS",
         [] { return double(qvn_Party_PluginIsParticipantConnectedToTRS(3)); }},
        {"qvn_Party_PluginHasParticipantRecentlySpoken",
         [] { return double(qvn_Party_PluginHasParticipantRecentlySpoken(3)); }},
    };
}

// The exports that answer a missing party chat themselves: name, call, and the line they log
// then ("" for none).
struct OwnAnswer {
    // The name, the call and the line expected when party chat is missing are kept together, so
    // one loop can run them all.
    Call call;
    std::string missingLine;
};

// These check for a missing party chat themselves, so no exception is involved: they return zero
// and log their own line, or stay silent. The buffers are static for the same reason as the IDs
// above.
std::vector<OwnAnswer> OwnAnswerExports() {
    static int16_t pcm[4];
    static uint32_t timestamp;
    return {
        {{"qvn_Party_PluginSetGameAudioMuted",
          [] { return qvn_Party_PluginSetGameAudioMuted(true), 0.0; }},
         "qvn_Party_PluginSetGameAudioMuted: Called before init"},
        {{"qvn_Party_PluginStartVideoStreaming",
          [] { return qvn_Party_PluginStartVideoStreaming("s"), 0.0; }},
         "qvn_Party_PluginStartVideoStreaming: Called before init"},
        {{"qvn_Party_PluginStopVideoStreaming",
          [] { return qvn_Party_PluginStopVideoStreaming(), 0.0; }},
         "qvn_Party_PluginStopVideoStreaming: Called before init"},
        {{"qvn_Party_PluginAddGameAudioToInput",
          [] { return qvn_Party_PluginAddGameAudioToInput(pcm, 4, 48000, 1, 0, 1), 0.0; }},
         "qvn_Party_PluginAddGameAudioToInput: Called before init"},
        {{"qvn_Party_PluginStartVoip", [] { return qvn_Party_PluginStartVoip(12), 0.0; }},
         "qvn_Party_PluginStartVoip: PartyChat module not set"},
        {{"qvn_Party_PluginStopVoip", [] { return qvn_Party_PluginStopVoip(), 0.0; }}, ""},
        {{"qvn_Party_PluginGetPCMWithTimestamp",
          [] { return double(qvn_Party_PluginGetPCMWithTimestamp(3, pcm, 4, &timestamp)); }},
         "qvn_Party_PluginGetPCMWithTimestamp: SystemVoip module not set"},
        {{"qvn_Party_PluginGetVoipMicrophoneMuted",
          [] { return double(qvn_Party_PluginGetVoipMicrophoneMuted()); }},
         ""},
        {{"qvn_Party_PluginGetVoipPassthrough",
          [] { return double(qvn_Party_PluginGetVoipPassthrough()); }},
         ""},
        {{"qvn_Party_PluginGetVoipStatus", [] { return double(qvn_Party_PluginGetVoipStatus()); }},
         ""},
    };
}

// Passthrough2 reports failure as -1, where 0 would not stand out. The other calls in the lists
// give 0 or nothing.
double ZeroOf(const std::string& name) {
    return name == "qvn_Voip_PluginSetSystemVoipPassthrough2" ? -1.0 : 0.0;
}

}  // namespace

// Runs both lists plus two platform voice exports, 11 + 10 + 2 = 23 calls. Without a Context they
// all fail in the same way.
TEST(PartyExports, BeforeInitializationEachLogsItsBarrierLineAndReturnsItsZero) {
    GlobalContextScope scope;
    std::vector<Call> calls = PartyChatRequiredExports();
    // Their own checks for party chat are never reached here, because fetching the Context throws
    // first.
    for (const auto& own : OwnAnswerExports()) calls.push_back(own.call);
    calls.push_back({"qvn_Party_StartVoip", [] { return qvn_Party_StartVoip(4), 0.0; }});
    calls.push_back({"qvn_Party_GetVoipVolume", [] { return double(qvn_Party_GetVoipVolume()); }});
    for (const auto& call : calls) {
        // A new capture per call, so the comparison also proves that the call logged exactly one
        // line.
        LogCapture capture;
        EXPECT_EQ(call.run(), ZeroOf(call.name)) << call.name;
        EXPECT_EQ(CapiTexts(capture),
                  (std::vector<std::string>{std::string(call.name) +
                                            ": caught an QVNPlatformException: " + kNoContext}))
            << call.name;
    }
}

// Runs without a Context, and no line about one appears: these two exports log their notice and
// touch nothing else. The handle getter answers -1.
TEST(PartyExports, DeprecatedExportsOnlyLog) {
    GlobalContextScope scope;
    LogCapture capture;
    qvn_Voip_PluginSetSystemVoipPassthrough(true);
    EXPECT_EQ(qvn_Party_PluginGetSharedMemHandle(), -1);
    EXPECT_EQ(CapiTexts(capture),
              (std::vector<std::string>{
                  "qvn_Voip_PluginSetSystemVoipPassthrough is deprecated, use "
                  "qvn_Voip_PluginSetSystemVoipPassthrough2",
                  "qvn_Party_PluginGetSharedMemHandle: This function is deprecated, do not use"}));
}

TEST(PartyExports, WithoutPartyChatTheExportsRefuseOrAnswerZero) {
    GlobalContextScope scope;
    // The Context is fully initialized, so the failures below come from the missing party chat
    // alone.
    PublishContext(false);
    for (const auto& call : PartyChatRequiredExports()) {
        LogCapture capture;
        EXPECT_EQ(call.run(), ZeroOf(call.name)) << call.name;
        EXPECT_EQ(CapiTexts(capture),
                  (std::vector<std::string>{std::string(call.name) +
                                            ": caught an QVNPlatformException: " + kNoPartyChat}))
            << call.name;
    }
    for (const auto& own : OwnAnswerExports()) {
        LogCapture capture;
        EXPECT_EQ(own.call.run(), 0.0) << own.call.name;
        // An empty missingLine means no line at all, so it becomes an empty list and not a list
        // holding one empty string.
        const std::vector<std::string> expected = own.missingLine.empty()
                                                      ? std::vector<std::string>{}
                                                      : std::vector<std::string>{own.missingLine};
        EXPECT_EQ(CapiTexts(capture), expected) << own.call.name;
    }
}

// These exports go through the platform back end and not through party chat, so the back end's
// errors are what gets logged under the export's name.
TEST(PartyExports, PlatformPartyVoiceLogsTheBackEndsErrors) {
    GlobalContextScope scope;
    FakePlatform* platform = PublishContext(false);
    LogCapture capture;
    EXPECT_EQ(qvn_Party_GetVoipVolume(), 0.0f);
    qvn_Party_SetVoipVolume(0.5f);
    qvn_Party_StartVoip(44);
    qvn_Party_StopVoip();
    const std::vector<std::string> texts = CapiTexts(capture);
    // Asserted first, because the checks below index the list directly.
    ASSERT_EQ(texts.size(), 4u);
    EXPECT_EQ(texts[0], "qvn_Party_GetVoipVolume: Not implemented on this platform yet.");
    EXPECT_EQ(texts[1], "qvn_Party_SetVoipVolume: Not implemented on this platform yet.");
    // Finding the prefix at position 0 checks just the export's name, as the rest is whatever
    // error the back end gave.
    EXPECT_EQ(texts[2].rfind("qvn_Party_StartVoip: ", 0), 0u);
    EXPECT_EQ(texts[3].rfind("qvn_Party_StopVoip: ", 0), 0u);
    // The request reached the back end once, with the ID written as text, although the export
    // logged an error.
    ASSERT_EQ(platform->CallsOf("StartPartyVoip").size(), 1u);
    EXPECT_EQ(platform->CallsOf("StartPartyVoip")[0].args, (std::vector<std::string>{"44"}));

    // A back end that answers: its volume comes back, nothing is logged.
    platform->SetResultAnswer("GetPartyVoipVolume", FakePlatform::ResultAnswer::Number(0.75f));
    // A new capture starts empty, while the first one already holds the four lines above. The
    // volume 0.75 is exact in binary, so plain equality works.
    LogCapture quiet;
    EXPECT_EQ(qvn_Party_GetVoipVolume(), 0.75f);
    EXPECT_TRUE(CapiTexts(quiet).empty());
}

TEST(PartyExports, WithPartyChatTheSettingsReadBack) {
    GlobalContextScope scope;
    PublishContext(true);
    // Started before the first call, because the checks at the end look for lines logged along the
    // way.
    LogCapture capture;
    qvn_Party_PluginSetVoipVolume(0.25f);
    EXPECT_EQ(qvn_Party_PluginGetVoipVolume(), 0.25f);
    EXPECT_EQ(qvn_Party_PluginGetVoipMicrophoneMuted(), qvnVoipMuteState_Unmuted);
    // The microphone starts unmuted, so reading back Muted shows a real change. The setter and the
    // getter carry different name prefixes but share this one state.
    qvn_Voip_PluginSetMicrophoneMuted(qvnVoipMuteState_Muted);
    EXPECT_EQ(qvn_Party_PluginGetVoipMicrophoneMuted(), qvnVoipMuteState_Muted);
    // The setting is kept even though the call returns -1: the next line reads it back as on.
    EXPECT_EQ(qvn_Voip_PluginSetSystemVoipPassthrough2(true), -1);
    EXPECT_TRUE(qvn_Party_PluginGetVoipPassthrough());
    // Neither the mute nor passthrough moved the status. Suppressing is what changes it, from
    // Unavailable to Suppressed.
    EXPECT_EQ(qvn_Party_PluginGetVoipStatus(), qvnSystemVoipStatus_Unavailable);
    qvn_Voip_PluginSetSystemVoipSuppressed(true);
    EXPECT_EQ(qvn_Party_PluginGetVoipStatus(), qvnSystemVoipStatus_Suppressed);
    qvnID peers[2] = {};
    // Nobody is connected, so no IDs are written and the count is 0.
    EXPECT_EQ(qvn_Voip_PluginGetSystemVoipPeers(peers, 2), 0u);
    int16_t pcm[4];
    // The timestamp may be null when the caller does not need it. With no audio from user 5, zero
    // samples come back.
    EXPECT_EQ(qvn_Party_PluginGetPCMWithTimestamp(5, pcm, 4, nullptr), 0u);
    qvn_Party_PluginSetGameAudioMuted(true);
    // Searches the lines of all tags, because these texts come from below the export layer. They
    // show that the settings were passed on and not just stored for the getters.
    EXPECT_TRUE(capture.Contains("SetGameAudioMuted MUTED"));
    EXPECT_TRUE(capture.Contains("PartyChatSetMicrophoneUserMuteState MUTED"));
    EXPECT_TRUE(capture.Contains("PartyChatSetSuppressed 1"));
    EXPECT_TRUE(capture.Contains("createSharedMemoryIPCHandles not supported on windows"));
}
