// The text renderings of the records whose messages have one (the Render column of
// QVN_MESSAGE_PAYLOADS, messages/messagepayloads.h).
// Each fills the "data" object with the fields a script host reads; the message wraps it, sorts
// the members by name and writes it (qvnMessage::JavascriptTextOnce). Texts are taken up to
// their first NUL, as the C accessors hand them out.

#include <json/json.h>

#include "base/helpers.h"
#include "messages/message.h"
#include "models/achievement.h"
#include "models/launch.h"
#include "models/livestreaming.h"
#include "models/purchase.h"
#include "models/systemstate.h"
#include "models/user.h"
#include "qvn_Enums.h"

namespace QVN {
namespace Platform {

namespace {

// Going through c_str selects the constructor that stops at the terminator: a string holding ab, a
// NUL and c comes out as "ab". Passing the std::string itself would keep all four characters.
Json::Value Text(const std::string& text) {
    return Json::Value(text.c_str());
}

// IDs go out as their decimal text, all twenty digits of the largest.
Json::Value IdText(qvnID id) {
    // As a JSON number, an ID above 2^53 could lose digits in a script that reads numbers as
    // doubles: 9007199254740993 would become 9007199254740992.
    return Json::Value(ToString(static_cast<uint64_t>(id)));
}

// Goes out as a JSON number, without quotes. The cast names one constructor exactly; where
// uint64_t and Json::UInt64 are different types of equal width, the bare value would be ambiguous.
Json::Value Unsigned64(uint64_t value) {
    return Json::Value(static_cast<Json::UInt64>(value));
}

}  // namespace

// The value arrives as null and becomes an object with the first keyed assignment, so this
// function and the others below need not create one.
void JavascriptRendering<AbuseReportRecording>::Fill(const AbuseReportRecording& record,
                                                     Json::Value& out) {
    out["recording_uuid"] = Text(record.recording_uuid_);
}

void JavascriptRendering<ApplicationVersion>::Fill(const ApplicationVersion& record,
                                                   Json::Value& out) {
    out["current_code"] = record.current_version_code_;
    out["current_name"] = Text(record.current_version_);
    out["latest_code"] = record.latest_version_code_;
    out["latest_name"] = Text(record.latest_version_);
}

// Both flags are written even when false, so a script finds the two members in each result.
void JavascriptRendering<LaunchBlockFlowResult>::Fill(const LaunchBlockFlowResult& record,
                                                      Json::Value& out) {
    out["did_block"] = record.did_block_;
    out["did_cancel"] = record.did_cancel_;
}

void JavascriptRendering<LaunchFriendRequestFlowResult>::Fill(
    const LaunchFriendRequestFlowResult& record, Json::Value& out) {
    out["did_cancel"] = record.did_cancel_;
    out["did_send_request"] = record.did_send_request_;
}

void JavascriptRendering<LaunchReportFlowResult>::Fill(const LaunchReportFlowResult& record,
                                                       Json::Value& out) {
    out["did_cancel"] = record.did_cancel_;
    // Written as a number, unlike the IDs that pass through IdText. Switching it to text would
    // change the type that scripts receive.
    out["user_report_id"] = Unsigned64(record.user_report_id_);
}

void JavascriptRendering<LaunchUnblockFlowResult>::Fill(const LaunchUnblockFlowResult& record,
                                                        Json::Value& out) {
    out["did_cancel"] = record.did_cancel_;
    out["did_unblock"] = record.did_unblock_;
}

// One member per provider name; a later account of the same provider replaces an earlier one.
// No accounts: null, not an empty object.
void JavascriptRendering<LinkedAccountArray>::Fill(const LinkedAccountArray& record,
                                                   Json::Value& out) {
    // With an empty list the loop assigns nothing, so the value stays null and the message text is
    // [{"data":null}].
    for (const LinkedAccount& account : record.data_) {
        Json::Value entry(Json::objectValue);
        entry["access_token"] = Text(account.access_token_);
        entry["user_id"] = Text(account.user_id_);
        // The provider's name is the key itself, so changing what qvnServiceProvider_ToString
        // returns changes the member that scripts look up.
        out[qvnServiceProvider_ToString(account.service_provider_)] = std::move(entry);
    }
}

void JavascriptRendering<LivestreamingApplicationStatus>::Fill(
    const LivestreamingApplicationStatus& record, Json::Value& out) {
    out["streaming_enabled"] = record.streaming_enabled_;
}

void JavascriptRendering<LivestreamingStartResult>::Fill(const LivestreamingStartResult& record,
                                                         Json::Value& out) {
    // The enum goes out as its number, not its name, so renumbering the enumerators would change
    // what scripts see.
    out["streaming_result"] = static_cast<int32_t>(record.streaming_result_);
}

void JavascriptRendering<LivestreamingStatus>::Fill(const LivestreamingStatus& record,
                                                    Json::Value& out) {
    out["is_livestreaming_enabled"] = record.livestreaming_enabled_;
    out["is_paused"] = record.is_paused_;
    out["mic_enabled"] = record.mic_enabled_;
    // The member name differs from the field's here; scripts depend on the name in quotes, so
    // renaming the field must leave it alone.
    out["overlays_visible"] = record.comments_visible_;
    out["type"] = record.livestreaming_type_;
}

void JavascriptRendering<LivestreamingVideoStats>::Fill(const LivestreamingVideoStats& record,
                                                        Json::Value& out) {
    out["comment_count"] = record.comment_count_;
    out["reaction_count"] = record.reaction_count_;
    // The record keeps this count as text, so it is quoted in the output while the two counts
    // above are numbers.
    out["total_views"] = Text(record.total_views_);
}

void JavascriptRendering<Purchase>::Fill(const Purchase& record, Json::Value& out) {
    // The time is a number but the ID below is text, so a script must treat the two differently.
    out["grant_time"] = Unsigned64(record.grant_time_);
    out["purchase_id"] = IdText(record.id_);
    out["sku"] = Text(record.sku_);
}

void JavascriptRendering<SystemPermission>::Fill(const SystemPermission& record, Json::Value& out) {
    // The numeric status and the flag below are copied independently; neither is worked out from
    // the other here.
    out["grant_status"] = static_cast<int32_t>(record.permission_grant_status_);
    out["has_permission"] = record.has_permission_;
}

void JavascriptRendering<User>::Fill(const User& record, Json::Value& out) {
    out["id"] = IdText(record.id_);
    out["image_url"] = Text(record.profile_url_);
    // Filled from the alias, not from the numeric ID, which goes out above as "id".
    out["quiven_id"] = Text(record.alias_);
    out["small_image_url"] = Text(record.profile_url_small_);
}

void JavascriptRendering<UserProof>::Fill(const UserProof& record, Json::Value& out) {
    // Still an object with one member rather than a bare string: [{"data":{"nonce":"..."}}].
    out["nonce"] = Text(record.nonce_);
}

// Writes the same two members, in the same types, as the LaunchReportFlowResult rendering; keep
// them in step if scripts are to read both alike.
void JavascriptRendering<UserReportID>::Fill(const UserReportID& record, Json::Value& out) {
    out["did_cancel"] = record.did_cancel_;
    out["user_report_id"] = Unsigned64(record.user_report_id_);
}

}  // namespace Platform
}  // namespace QVN
