/*
 * Drives a Context through publishing, initialization, use and destruction with fake back ends,
 * and checks what each stage lets callers see. Most tests open a GlobalContextScope, publish
 * through Runtime with a manually driven processor, then hand in components and read the fakes'
 * recordings. Publishing has to come before initializing, because Runtime::Initialize works on the
 * Context that Publish stored. The cases cover refused second start-ups, start order, missing
 * components, cached back-end answers, logging, and the message queue.
 */
#include "runtime/context.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "audio/audiomanager.h"
#include "base/log.h"
#include "messages/unitymode.h"
#include "runtime/platformintegration.h"
#include "services/contextservices.h"
#include "standin/rtc/rtcstandin.h"
#include "support/fakeplatform.h"
#include "support/logcapture.h"
#include "support/runtimefakes.h"

using namespace QVN::Platform;

namespace {

const char* const kNotInitialized = "Context::Get: Called before context was initialized";
const char* const kReinitialize = "Attempting to re-initialize the platform context, ignoring.";

// Turns a throwing call into a comparable string. Only QVNPlatformException is caught, so any
// other exception type escapes and fails the test, and the final text stands in for a call that
// returned normally, which matches none of the expected messages.
std::string ThrownText(const std::function<void()>& call) {
    try {
        call();
    } catch (const QVNPlatformException& e) {
        return e.what();
    }
    return "(no exception)";
}

// Fakes whose destruction the test can see.
struct WatchedHttpClient : FakeHttpClient {
    explicit WatchedHttpClient(std::atomic<bool>* gone) : gone_(gone) {}
    ~WatchedHttpClient() override { gone_->store(true); }
    // Not owned: the flag is written from the destructor, so it has to outlive the client,
    // wherever the components end up being destroyed.
    std::atomic<bool>* gone_;
};

// Components carrying the library's services maker, as every start-up hands them in.
ContextComponents WithServices(ContextComponents components) {
    components.makeServices = &MakeContextServices;
    return components;
}

// A published Context with a manual processor and every component handed in.
struct Runtime {
    // These raw pointers only observe. Ownership moves into the Context, so they must not be used
    // once the Context has destroyed its parts. Publish sets processor and context; the other
    // three stay null until Initialize runs.
    ManualRequestProcessor* processor = nullptr;
    FakePlatform* platform = nullptr;
    FakeNetworkTransport* networking = nullptr;
    FakeNotificationHandler* notifications = nullptr;
    Context* context = nullptr;
    // Shared by the networking and notification fakes, so their calls land in a single list and
    // the order between the two components can be compared.
    EventLog steps;

    Context* Publish(const qvnKeyValuePair* options = nullptr, size_t count = 0) {
        // Installed before the Context exists, so that the RTC creation made during initialization
        // is recorded for tests that read RtcCreateCalls.
        QVN::Standin::InstallRtcRecorder();
        auto owned = std::make_unique<ManualRequestProcessor>();
        // The pointer is taken before the move, since owned is empty afterwards.
        processor = owned.get();
        context = Context::CreateGlobal(std::move(owned), options, count);
        return context;
    }

    // Initializes the published Context; `configure` may adjust the back end first.
    bool Initialize(const std::function<void(FakePlatform&)>& configure = {}, bool voip = true) {
        auto ownedPlatform = std::make_unique<FakePlatform>();
        // The back end is adjusted before it is handed over because Context::Initialize queries it
        // right away; a setting changed later would miss the start-up questions.
        if (configure) configure(*ownedPlatform);
        platform = ownedPlatform.get();
        auto ownedNetworking = std::make_unique<FakeNetworkTransport>(voip, &steps);
        networking = ownedNetworking.get();
        auto ownedNotifications = std::make_unique<FakeNotificationHandler>(&steps);
        notifications = ownedNotifications.get();
        // The 42 is the user id that GetUserId later returns, which lets tests tell these
        // components from a second set built with another id.
        ContextComponents components =
            WithServices(BackendComponents(42, std::move(ownedPlatform)));
        components.networking = std::move(ownedNetworking);
        components.notificationHandler = std::move(ownedNotifications);
        components.audioManager = MakeOwned<AudioManager>(false, true);
        return context->Initialize(std::move(components));
    }
};

// Reduces the recorded calls to their names, in the order they were made, for tests that compare a
// whole sequence and check arguments separately.
std::vector<std::string> Operations(const FakePlatform& platform) {
    std::vector<std::string> names;
    for (const auto& call : platform.Calls()) names.push_back(call.operation);
    return names;
}

}  // namespace

TEST(Context, GetThrowsUntilInitializedAndIdsStartAtOne) {
    GlobalContextScope scope;
    EXPECT_EQ(ThrownText([] { Context::Get(); }), kNotInitialized);
    EXPECT_EQ(Context::GetPublished(), nullptr);

    Runtime rt;
    rt.Publish();
    EXPECT_EQ(Context::GetPublished(), rt.context);
    EXPECT_EQ(ThrownText([] { Context::Get(); }), kNotInitialized) << "published, not initialized";

    // Ids come from one sequence whichever way they are drawn: 1 for the request, 2 for the init
    // request, 3 for a bare NextRequestId, 4 for the delayed request.
    EXPECT_EQ(rt.context->ProcessRequest(std::make_unique<LambdaRequest>(nullptr)), 1u);
    EXPECT_EQ(rt.context->ProcessInitRequest(std::make_unique<LambdaRequest>(nullptr)), 2u);
    EXPECT_EQ(rt.context->NextRequestId(), 3u);
    EXPECT_EQ(rt.context->ProcessRequest(std::make_unique<LambdaRequest>(nullptr), 250), 4u);
    // Three delays for four ids, because NextRequestId submits nothing. The first two requests
    // gave no delay and are recorded with 0.
    EXPECT_EQ(rt.processor->Delays(), (std::vector<uint32_t>{0, 0, 250}));

    ASSERT_TRUE(rt.Initialize());
    EXPECT_EQ(Context::Get(), rt.context);
    EXPECT_EQ(rt.context->GetUserId(), 42u);
}

TEST(Context, SecondCreationKeepsThePublishedContext) {
    GlobalContextScope scope;
    LogCapture log;
    Runtime rt;
    rt.Publish();

    std::atomic<bool> refusedGone{false};
    // A refused creation still takes ownership of its processor. It returns the Context already
    // published, so a caller cannot tell from the pointer that its arguments were dropped.
    Context* again =
        Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(&refusedGone), nullptr, 0);
    EXPECT_EQ(again, rt.context);
    EXPECT_TRUE(refusedGone.load()) << "the processor handed in is destroyed";
    EXPECT_TRUE(log.Contains(kReinitialize));

    // Once initialized, a second creation also reports the event to the back end.
    ASSERT_TRUE(rt.Initialize());
    // Cleared so that the next match can only come from the second refusal.
    log.Clear();
    Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
    EXPECT_TRUE(log.Contains(kReinitialize));
    auto events = rt.platform->PlatformEvents();
    // Exactly one event: the refusal before initialization was logged but left nothing at the back
    // end.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].type, "context_init");
    EXPECT_EQ(events[0].items, (std::vector<std::pair<std::string, std::string>>{
                                   {"Instance assert", "Instance is not null"}}));
}

TEST(Context, ReinitializingKeepsRunningComponentsAndDropsTheNewOnes) {
    GlobalContextScope scope;
    Runtime rt;
    rt.Publish();
    ASSERT_TRUE(rt.Initialize());
    LogCapture log;

    std::atomic<bool> processorGone{false}, clientGone{false};
    auto secondPlatform = std::make_unique<FakePlatform>();
    // The second set differs in user id (7 against 42) and carries a watched client, so both a
    // partial replacement and a leaked component would show.
    ContextComponents second = WithServices(BackendComponents(
        7, std::move(secondPlatform), std::make_unique<WatchedHttpClient>(&clientGone)));
    second.networking = std::make_unique<FakeNetworkTransport>();
    second.notificationHandler = std::make_unique<FakeNotificationHandler>();
    second.audioManager = MakeOwned<AudioManager>(true, true);
    Context* result = Context::CreateAndInitialize(
        std::make_unique<ManualRequestProcessor>(&processorGone), std::move(second));
    EXPECT_EQ(result, rt.context);
    EXPECT_TRUE(processorGone.load());
    EXPECT_TRUE(clientGone.load());
    EXPECT_EQ(rt.context->GetPlatform(), rt.platform);
    EXPECT_EQ(rt.context->GetUserId(), 42u);
    // Counts matching lines instead of using Contains: CreateAndInitialize goes through creation
    // and initialization, yet a refused start-up must be reported once, not once per stage.
    int lines = 0;
    for (const auto& l : log.Lines()) lines += l.text == kReinitialize;
    EXPECT_EQ(lines, 1);

    // Initialize called directly on an initialized Context logs the line itself.
    log.Clear();
    // The first watched client has already set the flag, so it is lowered again before a second
    // client reports through it.
    clientGone = false;
    // Components are passed by value or moved in, and a false result still consumes them: the
    // client is gone by the time the call's full expression ends.
    EXPECT_FALSE(rt.context->Initialize(WithServices(
        BackendComponents(7, nullptr, std::make_unique<WatchedHttpClient>(&clientGone)))));
    EXPECT_TRUE(clientGone.load());
    EXPECT_TRUE(log.Contains(kReinitialize));
}

TEST(Context, InitializeAsksTheBackEndAndStartsComponentsInOrder) {
    struct Case {
        bool webRtcLogging;
        bool dtx;
        const char* logOptions;
    } cases[] = {{true, true, "info tstamp thread debug"}, {false, false, ""}};
    for (const auto& c : cases) {
        GlobalContextScope scope;
        // The record of RTC creations outlives a single Context, so it is emptied for each case;
        // otherwise the second round would find two entries where one is expected.
        QVN::Standin::ClearRtcCreateCalls();
        Runtime rt;
        rt.Publish();
        // Any distinct address will do, since the test only checks that the same pointer travels
        // from the back end's factory to the RTC creation. It is not a real AudioRecord and must
        // not be dereferenced.
        auto* fakeRecord = reinterpret_cast<quiven::p2p::AudioRecord*>(&rt);
        ASSERT_TRUE(rt.Initialize([&](FakePlatform& p) {
            p.settings.webRtcLoggingEnabled = c.webRtcLogging;
            p.settings.vgValues["quiven_enable_p2p_dtx"] = c.dtx;
            p.settings.audioRecordFactory = [fakeRecord] { return fakeRecord; };
        }));

        // Compares the full list, so an added, missing or reordered back-end query during start-up
        // fails here. It also shows that neither the access token nor the app version is fetched
        // at this stage.
        EXPECT_EQ(
            Operations(*rt.platform),
            (std::vector<std::string>{"IsWebRtcLoggingEnabled", "GetVGValue", "CreateAudioRecord",
                                      "IsPartyChatSupported", "GetLanguageTag"}));
        EXPECT_EQ(rt.platform->CallsOf("GetVGValue")[0].args,
                  std::vector<std::string>{"quiven_enable_p2p_dtx"});
        auto rtc = QVN::Standin::RtcCreateCalls();
        ASSERT_EQ(rtc.size(), 1u);
        // The logging switch selects the whole option string: on gives "info tstamp thread debug",
        // off gives an empty string. The dtx flag comes from the GetVGValue answer.
        EXPECT_EQ(rtc[0].logOptions, c.logOptions);
        EXPECT_EQ(rtc[0].dtx, c.dtx);
        EXPECT_EQ(rtc[0].audioRecord, fakeRecord);

        // Notifications start before networking, and the transport receives the RTC base only
        // after its own Start, so a transport cannot count on having it while starting.
        EXPECT_EQ(rt.steps.Texts(),
                  (std::vector<std::string>{"NotificationHandler::Start", "NetworkTransport::Start",
                                            "NetworkTransport::SetRtcBase"}));
        EXPECT_EQ(rt.notifications->startedWith, rt.context);
        EXPECT_EQ(rt.networking->rtcBase, rt.context->GetRtcBase());
        EXPECT_NE(rt.context->GetRtcBase(), nullptr);
        EXPECT_EQ(rt.processor->InitializedAtRelease(), 1)
            << "held requests are released after the Context is marked initialized";
        EXPECT_EQ(rt.context->GetLanguageTag(), "en-US");
        EXPECT_NE(rt.context->GetLiveVideo(), nullptr);
        EXPECT_NE(rt.context->GetHttpTransfers(), nullptr);
        EXPECT_NE(rt.context->GetRoomManager(), nullptr);
        EXPECT_NE(rt.context->GetMatchmaking(), nullptr);
        EXPECT_NE(rt.context->GetSkeinApiAccess(), nullptr);
    }
}

TEST(Context, ComponentsStartBeforeTheContextCountsAsInitialized) {
    GlobalContextScope scope;
    Runtime rt;
    rt.Publish();
    // Each flag begins at the value that would fail the test, so a callback that never runs cannot
    // pass unnoticed.
    bool initializedAtStart = true;
    bool servicesBuilt = false;
    auto notifications = std::make_unique<FakeNotificationHandler>();
    notifications->onStart = [&](Context* c) {
        initializedAtStart = c->IsInitialized();
        servicesBuilt = c->GetLiveVideo() != nullptr && c->GetHttpTransfers() != nullptr &&
                        c->GetSkeinApiAccess() != nullptr;
        // Work submitted while starting is held until initialization completes.
        c->ProcessRequest(std::make_unique<LambdaRequest>(nullptr), 1000);
    };
    // The fake platform goes in without an HTTP client; GetHttpTransfers is still expected to be
    // non-null when the callback looks.
    ContextComponents components =
        WithServices(BackendComponents(1, std::make_unique<FakePlatform>(), nullptr));
    components.notificationHandler = std::move(notifications);
    ASSERT_TRUE(rt.context->Initialize(std::move(components)));
    EXPECT_FALSE(initializedAtStart);
    EXPECT_TRUE(servicesBuilt);
    // The request submitted from the callback is neither lost nor run by completing
    // initialization: it is still counted as pending.
    EXPECT_EQ(rt.processor->Pending(), 1u);
}

TEST(Context, MissingComponentsAndTheirAccessors) {
    GlobalContextScope scope;
    Runtime rt;
    rt.Publish();
    QVN::Standin::ClearRtcCreateCalls();
    // Only the services maker is supplied. Initialization succeeds even without a back end,
    // networking, notifications or audio manager.
    ASSERT_TRUE(rt.context->Initialize(WithServices({})));
    EXPECT_TRUE(rt.context->IsInitialized());
    EXPECT_EQ(rt.context->GetLanguageTag(), "");
    auto rtc = QVN::Standin::RtcCreateCalls();
    // The RTC base is created even with no back end to ask, using an empty option string, dtx off
    // and no audio record.
    ASSERT_EQ(rtc.size(), 1u);
    EXPECT_EQ(rtc[0].logOptions, "");
    EXPECT_FALSE(rtc[0].dtx);
    EXPECT_EQ(rtc[0].audioRecord, nullptr);

    // Accessors for absent components throw a text naming the member instead of returning null, so
    // callers that can run without a component must expect the exception.
    EXPECT_EQ(ThrownText([&] { rt.context->GetNetworkingVoip(); }),
              "Context::networking_ not set up");
    EXPECT_EQ(ThrownText([&] { rt.context->GetPartyChat(); }), "Context::partyChat_ not set up");
    EXPECT_EQ(ThrownText([&] { rt.context->GetAudioManager(); }),
              "Context::audioManager_ not set up");
}

TEST(Context, VoipPartyChatAndLanguageTagFollowTheBackEnd) {
    {
        GlobalContextScope scope;
        Runtime rt;
        rt.Publish();
        ASSERT_TRUE(rt.Initialize(
            [](FakePlatform& p) {
                p.settings.partyChatSupported = true;
                p.SetResultAnswer("GetLanguageTag", FakePlatform::ResultAnswer::Text("fr-FR"));
            },
            /*voip=*/false));
        EXPECT_NE(rt.context->GetPartyChat(), nullptr);
        EXPECT_EQ(rt.context->GetLanguageTag(), "fr-FR");
        // The transport exists here but offers no voip, hence a different text from the one thrown
        // when networking itself is absent.
        EXPECT_EQ(ThrownText([&] { rt.context->GetNetworkingVoip(); }),
                  "Context::networking_->voip_ not set up");
        EXPECT_NE(rt.context->GetAudioManager(), nullptr);
    }
    {
        GlobalContextScope scope;
        Runtime rt;
        rt.Publish();
        // A failing language tag does not fail Initialize; the Context simply starts with an empty
        // tag. Party chat support is left at the fake's default here, and no party chat is
        // created.
        ASSERT_TRUE(rt.Initialize([](FakePlatform& p) {
            p.SetResultAnswer("GetLanguageTag",
                              FakePlatform::ResultAnswer::Fail(Error(1, "Uninitialized", -1, "")));
        }));
        EXPECT_EQ(rt.context->GetLanguageTag(), "") << "a failed tag leaves it as it was";
        EXPECT_EQ(ThrownText([&] { rt.context->GetPartyChat(); }),
                  "Context::partyChat_ not set up");
        EXPECT_NE(rt.context->GetNetworkingVoip(), nullptr);
    }
}

TEST(Context, AccessTokenIsCachedOnlyOnSuccess) {
    GlobalContextScope scope;
    Runtime rt;
    rt.Publish();
    ASSERT_TRUE(rt.Initialize([](FakePlatform& p) {
        p.SetResultAnswer("GetAccessToken",
                          FakePlatform::ResultAnswer::Fail(Error(2, "no token", -1, "")));
    }));
    Context* c = rt.context;
    // Asking twice separates a cached failure from a repeated question: both answers carry the
    // same error, so only the call count of 2 shows that the back end was asked each time.
    for (int i = 0; i < 2; ++i) {
        auto token = c->GetAccessToken();
        ASSERT_NE(token->error, nullptr);
        EXPECT_EQ(token->error->message, "no token");
    }
    EXPECT_EQ(rt.platform->CallCount("GetAccessToken"), 2u) << "failures are asked again";

    // The count goes from 2 to 3 on the first success, and the second read is served from the
    // cache. Clearing the token forces one more question, which makes 4.
    rt.platform->SetResultAnswer("GetAccessToken", FakePlatform::ResultAnswer::Text("abc"));
    EXPECT_EQ(*c->GetAccessToken()->value, "abc");
    EXPECT_EQ(*c->GetAccessToken()->value, "abc");
    EXPECT_EQ(rt.platform->CallCount("GetAccessToken"), 3u) << "a success is kept";

    c->ClearAccessToken();
    rt.platform->SetResultAnswer("GetAccessToken", FakePlatform::ResultAnswer::Text("def"));
    EXPECT_EQ(*c->GetAccessToken()->value, "def");
    EXPECT_EQ(rt.platform->CallCount("GetAccessToken"), 4u);

    // A token set by hand replaces the cached "def" directly, so the count stays at 4.
    c->SetAccessToken("developer");
    EXPECT_EQ(*c->GetAccessToken()->value, "developer");
    EXPECT_EQ(rt.platform->CallCount("GetAccessToken"), 4u);
}

TEST(Context, AppVersionIsAskedOnce) {
    GlobalContextScope scope;
    Runtime rt;
    rt.Publish();
    // Zero is chosen on purpose: a cache that treated 0 as "not asked yet" would go back to the
    // back end and pick up the 12 set below.
    ASSERT_TRUE(rt.Initialize([](FakePlatform& p) { p.settings.applicationVersionCode = 0; }));
    EXPECT_EQ(rt.context->GetAppVersion(), 0);
    rt.platform->settings.applicationVersionCode = 12;
    EXPECT_EQ(rt.context->GetAppVersion(), 0) << "the first answer is kept, even 0";
    EXPECT_EQ(rt.platform->CallCount("GetApplicationVersionCode"), 1u);
}

TEST(Context, ConfigOptionsAreLoggedAndStoredLaterWins) {
    GlobalContextScope scope;
    // Created before Publish, because the options are logged and stored while the Context is being
    // created, without any call to Initialize.
    LogCapture log;
    // The empty initializer zeroes the fields not set below, which is where the "value 0" in the
    // skipped option's line comes from.
    qvnKeyValuePair options[3] = {};
    options[0].key = "DisableZvns";
    options[0].valueType = qvnKeyValuePairType_Integer;
    options[0].intValue = 1;
    options[1].key = nullptr;  // an option that failed to build
    options[1].valueType = qvnKeyValuePairType_Integer;
    // Same key as the first option, so the map ends with one entry holding 0 while both
    // assignments still appear in the log.
    options[2] = options[0];
    options[2].intValue = 0;
    Runtime rt;
    rt.Publish(options, 3);
    EXPECT_EQ(rt.context->GetConfigOptions(), (std::map<std::string, int32_t>{{"DisableZvns", 0}}));
    std::vector<std::string> lines;
    for (const auto& l : log.Lines()) {
        // Other tags are filtered out so that the exact comparison covers the Context's own lines
        // only.
        if (l.tag == "context") lines.push_back(l.text);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"ConfigOption DisableZvns =>  1",
                                               "ConfigOption without a key skipped (value 0)",
                                               "ConfigOption DisableZvns =>  0"}));
}

TEST(Context, LogLinesAndEventsReachTheBackEndOnceInitialized) {
    GlobalContextScope scope;
    // The first half expects output on stderr, so a log function left by an earlier test must not
    // be in place.
    ResetLogFunction();
    Runtime rt;
    rt.Publish();
    testing::internal::CaptureStderr();
    // The tag is cut from the path: directories and extension go, leaving "[somewhere]". The
    // stderr form ends with a newline, while the line handed to the back end does not.
    Log("src/core/somewhere.cpp", "before %d", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[somewhere] before 1\n");
    // Publishing alone is not enough: an event sent before initialization is refused with false,
    // not kept for later delivery.
    EXPECT_FALSE(SendPlatformEvent("early", nullptr, 0));

    ASSERT_TRUE(rt.Initialize());
    Log("src/core/somewhere.cpp", "after %d", 2);
    auto lines = rt.platform->ConsoleLines();
    ASSERT_FALSE(lines.empty());
    // Only the last line is compared, since initialization may have logged lines of its own before
    // it.
    EXPECT_EQ(lines.back(), "[somewhere] after 2");
    const qvnLogItem item{"k", "v"};
    EXPECT_TRUE(SendPlatformEvent("request_stopwatch", &item, 1));
    auto events = rt.platform->PlatformEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().type, "request_stopwatch");
}

TEST(Context, PostedMessagesWaitInTheQueue) {
    GlobalContextScope scope;
    Runtime rt;
    rt.Publish();
    // The Context is published but not initialized, which is enough for posting. Messages come out
    // in the order they went in, and Pop on the empty queue returns null without waiting.
    rt.context->PostMessage(MessageWithEmptyPayload::Create(qvnMessage_Room_Join, 5));
    rt.context->PostMessage(MessageWithString::Create(qvnMessage_User_GetAccessToken, "t", 6));
    EXPECT_EQ(rt.context->GetMessageQueue().Pop()->GetRequestID(), 5u);
    EXPECT_EQ(rt.context->GetMessageQueue().Pop()->GetRequestID(), 6u);
    EXPECT_EQ(rt.context->GetMessageQueue().Pop(), nullptr);
}

// Uses new and delete in place of the published Context, so the test decides exactly when
// destruction happens and can look at the processor's flag right after it.
TEST(Context, DestructionStopsTheProcessorFirst) {
    std::atomic<bool> processorGone{false};
    auto owned = std::make_unique<ManualRequestProcessor>(&processorGone);
    ManualRequestProcessor* processor = owned.get();
    auto* context = new Context(std::move(owned), nullptr, 0);
    bool ranAtDestruction = false;
    // The last lambda fires when the queued request is discarded, and checks that the processor
    // object still exists then: stopping, which drops the work, comes before the processor is
    // destroyed.
    context->ProcessRequest(std::make_unique<LambdaRequest>(
        [&](Context*, qvnRequest) { ranAtDestruction = true; }, false,
        [&] { EXPECT_FALSE(processorGone.load()) << "queued work goes at Stop"; }));
    EXPECT_EQ(processor->Pending(), 1u);
    delete context;
    EXPECT_TRUE(processorGone.load());
    // Work still queued at destruction is dropped, not run one last time.
    EXPECT_FALSE(ranAtDestruction);
}

// The "context_init" event tells the back end of a running Context that a start-up was refused.
// A Context still being initialized has its back end installed but not complete: a start-up
// then only logs the line.
TEST(Context, ContextInitEventOnlyForAnInitializedContext) {
    struct Case {
        const char* when;
        bool initialized;
        size_t events;
    };
    const Case cases[] = {{"while initializing", false, 0}, {"once initialized", true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        GlobalContextScope scope;
        LogCapture log;
        Runtime rt;
        rt.Publish();
        auto platform = std::make_unique<FakePlatform>();
        // Kept for reading the events at the end, after ownership has moved into the Context.
        FakePlatform* backEnd = platform.get();
        auto notifications = std::make_unique<FakeNotificationHandler>();
        if (!c.initialized) {
            // Runs inside Initialize, after the back end is installed and before the Context
            // counts as initialized.
            notifications->onStart = [](Context*) {
                // Initialize is still on the stack here, so this nested creation must be refused
                // without disturbing it; the outer call is expected to return true.
                Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
            };
        }
        ContextComponents components = BackendComponents(1, std::move(platform));
        components.notificationHandler = std::move(notifications);
        ASSERT_TRUE(rt.context->Initialize(std::move(components)));
        if (c.initialized) {
            Context::CreateGlobal(std::make_unique<ManualRequestProcessor>(), nullptr, 0);
        }
        EXPECT_TRUE(log.Contains(kReinitialize));
        size_t events = 0;
        // Adds 1 for each matching event and ignores other types, so unrelated events cannot
        // change the result.
        for (const auto& e : backEnd->PlatformEvents()) events += e.type == "context_init";
        EXPECT_EQ(events, c.events);
    }
}

// PostMessageFromJson hands its text to the message factory as a text for the host (raw): in
// the engine plug-in mode such a text is not parsed and reaches the host as it came.
TEST(Context, PostMessageFromJsonBuildsThroughTheFactoryInRawForm) {
    const std::string room = R"({"viewer_room":{"id":"5"}})";
    struct Case {
        bool unity;
        std::string text;
        bool error;
        bool textPayload;
    };
    // The same broken text gives an error message in normal mode and a plain text payload in
    // plug-in mode. The well-formed room text shows that plug-in mode leaves valid JSON unparsed
    // as well.
    const Case cases[] = {
        {false, "{broken", true, false},
        {true, "{broken", false, true},
        {true, room, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + (c.unity ? " (plug-in mode)" : ""));
        GlobalContextScope scope;
        Runtime rt;
        rt.Publish();
        // The mode is global, so the old value is saved and put back straight after the message is
        // built. Doing that before the assertions means a failed ASSERT_NE, which leaves the test
        // early, cannot carry the mode into later tests.
        const bool previous = unityMode.exchange(c.unity);
        // Drawing an id uses it up, so the message posted next must carry the one after it.
        const qvnRequest before = rt.context->NextRequestId();
        rt.context->PostMessageFromJson(qvnMessage_Room_Join, c.text);
        unityMode.store(previous);
        std::unique_ptr<qvnMessage> message = rt.context->GetMessageQueue().Pop();
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(message->GetRequestID(), before + 1) << "an id of the Context's sequence";
        EXPECT_EQ(message->GetType(), qvnMessage_Room_Join);
        EXPECT_EQ(message->IsError(), c.error);
        if (c.textPayload) {
            EXPECT_STREQ(message->GetString(), c.text.c_str());
        }
    }
}
