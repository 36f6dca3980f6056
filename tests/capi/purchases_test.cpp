// The purchase, destination and coordinated-launch exports against the web-API stand-in over
// HTTPS (what the server receives, what the host reads), and the argument checks of every
// export of purchases, applications, asset files, language packs, livestreaming, media, rich
// presence, permissions and colocation.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "qvn_Platform.h"
#include "support/hostmessages.h"
#include "support/logcapture.h"
#include "support/standinserver.h"
#include "support/webapicontext.h"
#include "webapi/requests/fieldlists.h"

using namespace QVN::Platform;
using Params = std::map<std::string, std::string>;
using Lines = std::vector<std::string>;
using QVNTest::WaitForAnswer;
using RoomsTest::QueryWithoutAppVersion;

namespace {

const char kProductFields[] =
    "sku,current_offer{description,name,price{currency,amount_in_hundredths,formatted}}";

}  // namespace

TEST(PurchasesAgainstStandin, ProductsPurchasesAndConsumption) {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());

    // The SKUs travel as one comma list in the caller's order; unknown SKUs are left out.
    const char* skus[] = {"season_pass", "nothing_like_it", "gems_100"};
    // The message stays owned by products while list and pass are read from it.
    auto products = WaitForAnswer(qvn_IAP_GetProductsBySKU(skus, 3));
    ASSERT_NE(products, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(products.get()));
    EXPECT_EQ(qvn_Message_GetType(products.get()), qvnMessage_IAP_GetProductsBySKU);
    qvnProductArrayHandle list = qvn_Message_GetProductArray(products.get());
    // Three SKUs were asked for and one is unknown, so gems_100, third in the request, is found at
    // index 1.
    ASSERT_EQ(qvn_ProductArray_GetSize(list), 2u);
    qvnProductHandle pass = qvn_ProductArray_GetElement(list, 0);
    EXPECT_STREQ(qvn_Product_GetSKU(pass), "season_pass");
    EXPECT_STREQ(qvn_Product_GetName(pass), "Season Pass");
    EXPECT_STREQ(qvn_Product_GetFormattedPrice(pass), "$19.99");
    EXPECT_STREQ(qvn_Product_GetSKU(qvn_ProductArray_GetElement(list, 1)), "gems_100");
    // A count of 0 still sends "skus", as the empty text.
    ASSERT_NE(WaitForAnswer(qvn_IAP_GetProductsBySKU(skus, 0)), nullptr);
    auto productCalls = server.CallsTo("/v1.20/application/available_purchases");
    ASSERT_EQ(productCalls.size(), 2u);
    EXPECT_EQ(productCalls[0].method, "GET");
    // Comparing the whole map also fails on a parameter that should not be there, which single
    // lookups would miss.
    EXPECT_EQ(
        QueryWithoutAppVersion(productCalls[0]),
        (Params{{"fields", kProductFields}, {"skus", "season_pass,nothing_like_it,gems_100"}}));
    EXPECT_EQ(QueryWithoutAppVersion(productCalls[1]),
              (Params{{"fields", kProductFields}, {"skus", ""}}));

    // Both purchases fit on one page.
    auto purchases = WaitForAnswer(qvn_IAP_GetViewerPurchases());
    ASSERT_NE(purchases, nullptr);
    qvnPurchaseArrayHandle first = qvn_Message_GetPurchaseArray(purchases.get());
    ASSERT_EQ(qvn_PurchaseArray_GetSize(first), 2u);  // the stand-in's page size is 2
    EXPECT_STREQ(qvn_Purchase_GetSKU(qvn_PurchaseArray_GetElement(first, 1)), "gems_100");
    EXPECT_EQ(qvn_Purchase_GetPurchaseID(qvn_PurchaseArray_GetElement(first, 0)), 7001u);
    EXPECT_EQ(qvn_Purchase_GetGrantTime(qvn_PurchaseArray_GetElement(first, 0)), 1700000000u);
    // The page is full, 2 of 2, yet nothing follows it: a full page alone must not be taken for a
    // sign of another one.
    EXPECT_FALSE(qvn_PurchaseArray_HasNextPage(first));
    LogCapture log;
    // The missing next page is noticed in the export itself, which gives request id 0 and a log
    // line instead of an answer to wait for.
    EXPECT_EQ(qvn_IAP_GetNextPurchaseArrayPage(first), 0u);
    EXPECT_EQ(log.Texts(), Lines{"capi: qvn_IAP_GetNextPurchaseArrayPage: array has no next page"});
    // The first page is asked for without any paging parameter. If no call was recorded, at(0)
    // throws and the test fails.
    EXPECT_EQ(QueryWithoutAppVersion(server.CallsTo("/v1.20/application/viewer_purchases").at(0)),
              (Params{{"fields", "id,grant_time,expiration_time,item{sku}"}}));

    // Consuming: a POST with the SKU in the query; a second try is the server's error.
    char sku[] = "gems_100";
    // The text sits in a writable array so that it can be changed while the request is under way.
    // Had the export kept the pointer, the server could receive "Xems_100"; the query check
    // further down expects "gems_100".
    qvnRequest consume = qvn_IAP_ConsumePurchase(sku);
    sku[0] = 'X';  // the export copied the text
    auto consumed = WaitForAnswer(consume);
    ASSERT_NE(consumed, nullptr);
    EXPECT_EQ(qvn_Message_GetType(consumed.get()), qvnMessage_IAP_ConsumePurchase);
    EXPECT_FALSE(qvn_Message_IsError(consumed.get()));
    // The first call used up the purchase, so the same SKU is now refused by the server, and the
    // refusal arrives as an error message under a valid request id.
    auto again = WaitForAnswer(qvn_IAP_ConsumePurchase("gems_100"));
    ASSERT_NE(again, nullptr);
    ASSERT_TRUE(qvn_Message_IsError(again.get()));
    // The server's error reply, as the HTTP layer reports it.
    EXPECT_NE(std::string(qvn_Error_GetMessage(qvn_Message_GetError(again.get())))
                  .find("The user does not own this item: gems_100"),
              std::string::npos);
    // The HTTP status is kept in the error next to the text, so a host can tell the case without
    // searching the message.
    EXPECT_EQ(qvn_Error_GetHttpCode(qvn_Message_GetError(again.get())), 400);
    auto consumeCalls = server.CallsTo("/v1.20/application/consume_entitlement");
    // Two calls for two tries: the second was not answered from local knowledge, and the 400 reply
    // was not followed by another attempt.
    ASSERT_EQ(consumeCalls.size(), 2u);
    EXPECT_EQ(consumeCalls[0].method, "POST");
    EXPECT_EQ(QueryWithoutAppVersion(consumeCalls[0]), (Params{{"sku", "gems_100"}}));
    auto left = WaitForAnswer(qvn_IAP_GetViewerPurchases());
    // Two purchases less the one consumed leaves 1; the refused second try took nothing more away.
    EXPECT_EQ(qvn_PurchaseArray_GetSize(qvn_Message_GetPurchaseArray(left.get())), 1u);
}

TEST(DestinationsAgainstStandin, PageByPage) {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());

    // Three destinations at two per page make a page of 2 and a page of 1, which is the smallest
    // set that needs a second request.
    auto first = WaitForAnswer(qvn_RichPresence_GetDestinations());
    ASSERT_NE(first, nullptr);
    qvnDestinationArrayHandle page = qvn_Message_GetDestinationArray(first.get());
    ASSERT_EQ(qvn_DestinationArray_GetSize(page), 2u);
    EXPECT_STREQ(qvn_Destination_GetApiName(qvn_DestinationArray_GetElement(page, 0)), "lobby");
    ASSERT_TRUE(qvn_DestinationArray_HasNextPage(page));
    // The next page is requested through the array handle of the first, so first has to stay alive
    // until this call has been made.
    auto second = WaitForAnswer(qvn_RichPresence_GetNextDestinationArrayPage(page));
    ASSERT_NE(second, nullptr);
    // A following page has a message type of its own, so a host that switches on the type needs a
    // case for it besides the one for the first page.
    EXPECT_EQ(qvn_Message_GetType(second.get()),
              qvnMessage_RichPresence_GetNextDestinationArrayPage);
    qvnDestinationArrayHandle last = qvn_Message_GetDestinationArray(second.get());
    ASSERT_EQ(qvn_DestinationArray_GetSize(last), 1u);
    EXPECT_STREQ(qvn_Destination_GetDisplayName(qvn_DestinationArray_GetElement(last, 0)),
                 "Whispering Forest");
    EXPECT_FALSE(qvn_DestinationArray_HasNextPage(last));

    auto calls = server.CallsTo("/v1.20/application/destinations");
    ASSERT_EQ(calls.size(), 2u);
    // The expected list comes from the library's own FieldLists, so this checks that both pages
    // ask for the same fields, not how the list is spelled.
    EXPECT_EQ(QueryWithoutAppVersion(calls[0]),
              (Params{{"fields", FieldLists::DestinationFields()}}));
    // The second request repeats the fields and adds the cursor "2" as "after"; the first carried
    // no cursor.
    EXPECT_EQ(QueryWithoutAppVersion(calls[1]),
              (Params{{"after", "2"}, {"fields", FieldLists::DestinationFields()}}));
}

TEST(CoordinatedLaunchAgainstStandin, ProposeSuggestFinalize) {
    RoomsTest::StandinServer server;
    QVNHttpTest::WebApiContext context(server.BaseUrl());
    // The ids travel as one bracketed list, so 11 and 12 become the single parameter value
    // "[11,12]".
    const qvnID users[] = {11, 12};

    // The arguments are the grouping object 900, the user array with its count 2, and the proposed
    // application 3001.
    auto proposed = WaitForAnswer(qvn_Cal_ProposeApplication(900, users, 2, 3001));
    ASSERT_NE(proposed, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(proposed.get()));
    EXPECT_EQ(qvn_Message_GetType(proposed.get()), qvnMessage_Cal_ProposeApplication);
    auto proposeCall = server.CallsTo("/v1.20/900/cal_propose_app").at(0);
    EXPECT_EQ(proposeCall.method, "POST");
    // The grouping object is only in the path.
    EXPECT_EQ(QueryWithoutAppVersion(proposeCall),
              (Params{{"user_ids", "[11,12]"}, {"app_id", "3001"}}));

    // The same grouping object and users as in the proposal, so the two recorded queries can be
    // compared directly.
    auto suggested = WaitForAnswer(qvn_Cal_GetSuggestedApplications(900, users, 2));
    ASSERT_NE(suggested, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(suggested.get()));
    qvnCalApplicationSuggestionArrayHandle suggestions =
        qvn_Message_GetCalApplicationSuggestionArray(suggested.get());
    ASSERT_EQ(qvn_CalApplicationSuggestionArray_GetSize(suggestions), 2u);
    qvnCalApplicationSuggestionHandle top =
        qvn_CalApplicationSuggestionArray_GetElement(suggestions, 0);
    // Element 0 is read as the top suggestion; the server's social text comes through as it is.
    EXPECT_EQ(qvn_CalApplicationSuggestion_GetID(top), 3001u);
    EXPECT_STREQ(qvn_CalApplicationSuggestion_GetSocialContext(top), "Played by 2 friends");
    auto suggestCall = server.CallsTo("/v1.20/900/cal_suggestions").at(0);
    // Reading suggestions is a GET, while proposing and finalizing are POSTs. Here the grouping
    // object is in the path and again in the query, unlike in the proposal.
    EXPECT_EQ(suggestCall.method, "GET");
    EXPECT_EQ(QueryWithoutAppVersion(suggestCall),
              (Params{{"user_ids", "[11,12]"}, {"grouping_object_id", "900"}}));

    // Without user ids the list goes as the empty text.
    auto finalized = WaitForAnswer(qvn_Cal_FinalizeApplication(900, nullptr, 3, 3002));
    ASSERT_NE(finalized, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(finalized.get()));
    qvnCalApplicationFinalizedHandle chosen =
        qvn_Message_GetCalApplicationFinalized(finalized.get());
    // The id in the answer is the application passed in, 3002, and not the 3001 that was proposed
    // earlier.
    EXPECT_EQ(qvn_CalApplicationFinalized_GetID(chosen), 3002u);
    EXPECT_EQ(qvn_CalApplicationFinalized_GetCountdownMS(chosen), 5000);
    auto finalizeCall = server.CallsTo("/v1.20/900/cal_finalize_app").at(0);
    EXPECT_EQ(finalizeCall.method, "POST");
    // "user_ids" is still sent when there are no users, and the grouping object is repeated in the
    // query as it is for suggestions.
    EXPECT_EQ(QueryWithoutAppVersion(finalizeCall),
              (Params{{"user_ids", ""}, {"grouping_object_id", "900"}, {"app_id", "3002"}}));
}

TEST(PlatformFeatureExports, ArgumentChecksComeFirst) {
    // No Context is needed: a refused argument never reaches the submission, and the
    // coordinated launch fails inside the barrier before anything is built.
    struct Row {
        const char* name;
        // A plain function pointer puts the call off until the loop has its log capture in place;
        // building the table calls nothing.
        qvnRequest (*call)();
        // The complete log expected from the call. With several bad arguments in one call, a
        // single line shows that checking stops at the first.
        Lines lines;
    };
    // Where a call has two arguments to check, one row makes both bad and another just the later
    // one. ProposeApplication(0, ..., 0) names groupingObject, while (5, ..., 0) gets past that
    // check and names the application. The coordinated launch differs: its ids 1 and 2 are not
    // zero, and it fails through an exception that the barrier turns into a line and 0.
    const Row rows[] = {
        {"launch other app",
         [] { return qvn_Application_LaunchOtherApp(0, nullptr); },
         {"capi: qvn_Application_LaunchOtherApp: appID was zero, which is not a valid ID, "
          "ignoring request"}},
        {"propose: both zero, grouping object first",
         [] { return qvn_Cal_ProposeApplication(0, nullptr, 0, 0); },
         {"capi: qvn_Cal_ProposeApplication: groupingObject was zero, which is not a valid ID, "
          "ignoring request"}},
        {"propose: application zero",
         [] { return qvn_Cal_ProposeApplication(5, nullptr, 0, 0); },
         {"capi: qvn_Cal_ProposeApplication: proposed_application_ID was zero, which is not a "
          "valid ID, ignoring request"}},
        {"suggestions",
         [] { return qvn_Cal_GetSuggestedApplications(0, nullptr, 0); },
         {"capi: qvn_Cal_GetSuggestedApplications: groupingObject was zero, which is not a valid "
          "ID, ignoring request"}},
        {"finalize: application zero",
         [] { return qvn_Cal_FinalizeApplication(5, nullptr, 0, 0); },
         {"capi: qvn_Cal_FinalizeApplication: finalized_application_ID was zero, which is not a "
          "valid ID, ignoring request"}},
        {"coordinated launch",
         [] { return qvn_Application_ExecuteCoordinatedLaunch(1, 2); },
         {"capi: qvn_Application_ExecuteCoordinatedLaunch: caught an QVNPlatformException: Does "
          "not have all the params for CAL. Do not use"}},
        {"asset file by id",
         [] { return qvn_AssetFile_DownloadById(0); },
         {"capi: qvn_AssetFile_DownloadById: assetFileID was zero, which is not a valid ID, "
          "ignoring request"}},
        {"older asset-file status",
         [] { return qvn_AssetFile_Status(0); },
         {"capi: qvn_AssetFile_Status: assetFileID was zero, which is not a valid ID, ignoring "
          "request"}},
        {"asset file by name",
         [] { return qvn_AssetFile_DeleteByName(nullptr); },
         {"capi: qvn_AssetFile_DeleteByName: assetFileName was null, ignoring request"}},
        {"language pack",
         [] { return qvn_LanguagePack_SetCurrent(nullptr); },
         {"capi: qvn_LanguagePack_SetCurrent: tag was null, ignoring request"}},
        {"checkout",
         [] { return qvn_IAP_LaunchCheckoutFlow(nullptr); },
         {"capi: qvn_IAP_LaunchCheckoutFlow: sku was null, ignoring request"}},
        {"session key",
         [] { return qvn_ApplicationLifecycle_RegisterSessionKey(nullptr); },
         {"capi: qvn_ApplicationLifecycle_RegisterSessionKey: sessionKey was null, ignoring "
          "request"}},
        {"stream: audience first",
         [] {
             // Both values are invalid, so the line naming audience fixes which one is looked at
             // first.
             return qvn_Livestreaming_StartStream(qvnLivestreamingAudience_Unknown,
                                                  qvnLivestreamingMicrophoneStatus_Unknown);
         },
         {"capi: qvn_Livestreaming_StartStream: got an invalid enum value for audience, ignoring "
          "request"}},
        {"stream: then the microphone",
         [] {
             // A valid audience is needed here, or the call would stop before it reached the
             // microphone check.
             return qvn_Livestreaming_StartStream(qvnLivestreamingAudience_Public,
                                                  qvnLivestreamingMicrophoneStatus_Unknown);
         },
         {"capi: qvn_Livestreaming_StartStream: got an invalid enum value for micStatus, "
          "ignoring request"}},
        {"microphone update",
         [] { return qvn_Livestreaming_UpdateMicStatus(qvnLivestreamingMicrophoneStatus_Unknown); },
         {"capi: qvn_Livestreaming_UpdateMicStatus: got an invalid enum value for micStatus, "
          "ignoring request"}},
        {"media: content type before the texts",
         [] { return qvn_Media_ShareToZentrova(nullptr, nullptr, qvnMediaContentType_Unknown); },
         {"capi: qvn_Media_ShareToZentrova: got an invalid enum value for contentType, ignoring "
          "request"}},
        {"media: null text",
         [] { return qvn_Media_ShareToZentrova("a", nullptr, qvnMediaContentType_Photo); },
         {"capi: qvn_Media_ShareToZentrova: secondText was null, ignoring request"}},
        {"permission status",
         [] { return qvn_SystemPermissions_GetStatus(qvnPermissionType_Unknown); },
         {"capi: qvn_SystemPermissions_GetStatus: got an invalid enum value for permType, "
          "ignoring request"}},
        {"permission deeplink",
         [] { return qvn_SystemPermissions_LaunchDeeplink(qvnPermissionType_Unknown); },
         {"capi: qvn_SystemPermissions_LaunchDeeplink: got an invalid enum value for permType, "
          "ignoring request"}},
        {"rich presence",
         [] { return qvn_RichPresence_Set(nullptr); },
         {"capi: qvn_RichPresence_Set: richPresenceOptions was null, ignoring request"}},
        {"colocation",
         [] { return qvn_Colocation_ShareMap(nullptr); },
         {"capi: qvn_Colocation_ShareMap: uuid was null, ignoring request"}},
        {"livestreaming package",
         [] { return qvn_Livestreaming_IsAllowedForApplication(nullptr); },
         {"capi: qvn_Livestreaming_IsAllowedForApplication: packageName was null, ignoring "
          "request"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new capture per row, so that the exact comparison below does not see the lines of
        // earlier rows.
        LogCapture log;
        // Request id 0 means that nothing was submitted, so no message will arrive for it and a
        // host must not wait.
        EXPECT_EQ(row.call(), 0u);
        // The full list is compared, so a second complaint about a later argument would fail the
        // row as well.
        EXPECT_EQ(log.Texts(), row.lines);
    }
}
