// The room, party and invitation exports against the web-API stand-in over HTTPS: what the
// server receives (method, path, parameters), what the host reads, and how the room manager's
// idea of the current room follows the replies, also when they come back out of order.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "features/rooms/roommanager.h"
#include "qvn_Platform.h"
#include "support/logcapture.h"
#include "support/standinserver.h"
#include "support/webapicontext.h"
#include "webapi/requests/fieldlists.h"

using namespace QVN::Platform;
using RoomsTest::kSelf;
using RoomsTest::StandinServer;

namespace {

using Params = std::map<std::string, std::string>;

// Pops messages as a host does until the one answering `id`; others are kept for later.
class Host {
public:
    // Each turn looks in the stash first, then empties the message queue into it, so an answer
    // popped in one turn is handed out in the next, after the short sleep. Returns null once the
    // timeout has passed; an answer that arrives later can still be fetched by another Wait with
    // the same id. The caller owns the returned message.
    std::unique_ptr<qvnMessage> Wait(qvnRequest id,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            auto kept = stash_.find(id);
            if (kept != stash_.end()) {
                std::unique_ptr<qvnMessage> message = std::move(kept->second);
                stash_.erase(kept);
                return message;
            }
            // The queue is emptied completely because the wanted answer may lie behind others. The
            // stash takes ownership here; a second message with the same id would replace and free
            // the first.
            while (qvnMessageHandle message = qvn_PopMessage()) {
                stash_[qvn_Message_GetRequestID(message)].reset(message);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }

private:
    // Messages popped but not yet asked for, by request id. The out-of-order tests rely on it: a
    // later request can be awaited first without losing the earlier answer.
    std::map<qvnRequest, std::unique_ptr<qvnMessage>> stash_;
};

// The query of a call without "app_version", which every call carries.
Params Without(const WebApiStandin::Call& call, const char* name = "app_version") {
    // Works on a copy, so the recorded call keeps its full query. Erasing a name that is absent
    // does nothing.
    Params params = call.query;
    params.erase(name);
    return params;
}

// Member order matters: the context is built from the server's URL, so the server comes first.
// Destruction runs backwards: leftover messages go first, then the context, and the server last,
// while nothing can call it any more.
struct Fixture {
    StandinServer server;
    QVNHttpTest::WebApiContext context{server.BaseUrl()};
    Host host;

    RoomManager& Rooms() { return *context.context->GetRoomManager(); }
    // Asks the room manager itself, not a reply, and gives 0 when there is no current room. Tests
    // compare it with room ids to see which replies were applied.
    uint64_t CurrentRoom() {
        auto state = Rooms().GetCurrentRoomState();
        return state ? state->GetRoomID() : 0;
    }
    // The room of a successful room answer.
    qvnRoomHandle RoomOf(const std::unique_ptr<qvnMessage>& message) {
        // EXPECT is used because ASSERT cannot return from a function with a result. A missing
        // message gives a null room; an error reply fails the test with its text. Callers keep the
        // message alive for as long as they use the room handle.
        EXPECT_NE(message, nullptr);
        if (message == nullptr) return nullptr;
        EXPECT_FALSE(qvn_Message_IsError(message.get()))
            << qvn_Error_GetMessage(qvn_Message_GetError(message.get()));
        return qvn_Message_GetRoom(message.get());
    }
};

}  // namespace

// Follows one room through create, read, update and leave, checking at each step both the request
// the server recorded and the values the host reads from the reply. The moderated rooms are paged
// in between, which must not disturb the current room.
TEST(RoomsAgainstStandin, PrivateRoomLifeCycleAndRoomPages) {
    Fixture f;
    qvnRoomOptionsHandle options = qvn_RoomOptions_Create();
    qvn_RoomOptions_SetDataStoreString(options, "map", "dust");
    qvn_RoomOptions_SetDataStoreString(options, "mode", "ctf");
    qvnRequest create = qvn_Room_CreateAndJoinPrivate2(qvnRoomJoinPolicy_InvitedUsers, 6, options);
    // The options were copied: the host may free them at once.
    qvn_RoomOptions_Destroy(options);
    // A request id of 0 would mean that nothing was sent and no answer could be awaited.
    ASSERT_NE(create, 0u);
    auto created = f.host.Wait(create);
    qvnRoomHandle room = f.RoomOf(created);
    ASSERT_NE(room, nullptr);
    const qvnID roomId = qvn_Room_GetID(room);
    EXPECT_EQ(qvn_Message_GetType(created.get()), qvnMessage_Room_CreateAndJoinPrivate2);
    EXPECT_EQ(qvn_User_GetID(qvn_Room_GetOwner(room)), kSelf);
    EXPECT_EQ(qvn_Room_GetJoinPolicy(room), qvnRoomJoinPolicy_InvitedUsers);
    EXPECT_EQ(qvn_Room_GetMaxUsers(room), 6u);
    EXPECT_STREQ(qvn_DataStore_GetValue(qvn_Room_GetDataStore(room), "mode"), "ctf");

    // Exactly one recorded call shows that creating the room causes no second request to this
    // path.
    auto calls = f.server.CallsTo("/v1.20/room_private_create_and_join");
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, "POST");
    EXPECT_EQ(calls[0].query.at("app_version"), "17");
    // Comparing the whole map also catches parameters that should not be there. send_updates is 1
    // although the options never mention updates, and the data store travels as one parameter
    // holding a JSON array.
    EXPECT_EQ(
        Without(calls[0]),
        (Params{{"join_policy", "INVITED_USERS"},
                {"max_users", "6"},
                {"send_updates", "1"},
                {"data_store", R"([{"key":"map","value":"dust"},{"key":"mode","value":"ctf"}])"}}));
    // The create reply alone has set the current room; no extra read was needed. Its user list
    // holds just the local user.
    EXPECT_EQ(f.CurrentRoom(), roomId);
    EXPECT_EQ(f.Rooms().GetCurrentRoomState()->GetUserIDs(), std::set<uint64_t>{kSelf});

    // Read back.
    auto read = f.host.Wait(qvn_Room_Get(roomId));
    qvnRoomHandle again = f.RoomOf(read);
    EXPECT_EQ(qvn_Room_GetID(again), roomId);
    EXPECT_EQ(qvn_UserArray_GetSize(qvn_Room_GetUsers(again)), 1u);
    EXPECT_STREQ(qvn_DataStore_GetValue(qvn_Room_GetDataStore(again), "map"), "dust");
    // A single room is read with its id as the path, for example /v1.20/77 for room 77, and the
    // wanted fields are named in the query.
    auto gets = f.server.CallsTo("/v1.20/" + std::to_string(roomId));
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(gets[0].method, "GET");
    EXPECT_EQ(Without(gets[0]), (Params{{"fields", FieldLists::RoomFields()}}));

    // Update the data store: the exact JSON text reaches the server.
    const qvnKeyValuePair pairs[] = {qvnKeyValuePair_makeString("map", "nuke"),
                                     qvnKeyValuePair_makeString("note", "a \"quoted\" value")};
    qvnKeyValuePair copy[2] = {pairs[0], pairs[1]};
    auto updated = f.host.Wait(qvn_Room_UpdateDataStore(roomId, copy, 2));
    qvnRoomHandle changed = f.RoomOf(updated);
    EXPECT_STREQ(qvn_DataStore_GetValue(qvn_Room_GetDataStore(changed), "map"), "nuke");
    EXPECT_STREQ(qvn_DataStore_GetValue(qvn_Room_GetDataStore(changed), "note"),
                 "a \"quoted\" value");
    // The quotes inside the value must be escaped once as JSON and then survive the URL encoding;
    // the server's decoded text shows both.
    auto stores = f.server.CallsTo("/v1.20/room_update_data_store");
    ASSERT_EQ(stores.size(), 1u);
    EXPECT_EQ(
        Without(stores[0]),
        (Params{
            {"room_id", std::to_string(roomId)},
            {"data_store",
             R"([{"key":"map","value":"nuke"},{"key":"note","value":"a \"quoted\" value"}])"}}));

    // The moderated rooms, page by page along the next-page links.
    std::vector<uint64_t> lobbies;
    auto page = f.host.Wait(qvn_Room_GetModeratedRooms());
    // The limit of ten pages ends the test even if the next-page links ran in a circle. The normal
    // way out is the break on the last page.
    for (int pages = 0; pages < 10; ++pages) {
        ASSERT_NE(page, nullptr);
        qvnRoomArrayHandle list = qvn_Message_GetRoomArray(page.get());
        ASSERT_NE(list, nullptr);
        for (size_t i = 0; i < qvn_RoomArray_GetSize(list); ++i) {
            lobbies.push_back(qvn_Room_GetID(qvn_RoomArray_GetElement(list, i)));
        }
        if (!qvn_RoomArray_HasNextPage(list)) break;
        // The link is copied into a string of its own, because it is still needed after the next
        // request has been answered.
        const std::string next = qvn_RoomArray_GetNextUrl(list);
        qvnRequest nextId = qvn_Room_GetNextRoomArrayPage(list);
        auto nextMessage = f.host.Wait(nextId);
        ASSERT_NE(nextMessage, nullptr);
        EXPECT_EQ(qvn_Message_GetType(nextMessage.get()), qvnMessage_Room_GetNextRoomArrayPage);
        // The stored URL is asked for as it is, with the application version added.
        auto all = f.server.Calls();
        // No other request is under way here, so the last recorded call is the one for this page.
        // Only the cursor parameter after is compared with the link: everything behind the
        // question mark is parsed by the same helper.
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.back().path, "/v1.20/application/moderated_rooms");
        EXPECT_EQ(all.back().query.at("after"),
                  RoomsTest::QueryOf(next.substr(next.find('?') + 1)).at("after"));
        EXPECT_EQ(all.back().query.at("app_version"), "17");
        // The list was read from the old page's message, so that message is replaced only after
        // the last use of the list.
        page = std::move(nextMessage);
    }
    EXPECT_EQ(lobbies.size(), 5u);
    // The set drops duplicates: five entries in both containers mean that no room appeared on two
    // pages. The three calls are the first page and two next pages.
    EXPECT_EQ(std::set<uint64_t>(lobbies.begin(), lobbies.end()).size(), 5u);
    EXPECT_EQ(f.server.CallsTo("/v1.20/application/moderated_rooms").size(), 3u);

    // Leave.
    LogCapture log;
    auto left = f.host.Wait(qvn_Room_Leave(roomId));
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(left.get()));
    // By the time the host has the reply, the manager has already cleared its room, so no waiting
    // is needed before this check.
    EXPECT_EQ(f.CurrentRoom(), 0u);
    EXPECT_TRUE(log.Contains("Left room " + std::to_string(roomId)));
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/room_leave").at(0)),
              (Params{{"room_id", std::to_string(roomId)}}));
}

// The manager applies room results by request id: a reply older than the newest one applied still
// goes to the host but leaves the current room alone. Three cases follow: a late join, a late
// leave and a kick of the user.
TEST(RoomsAgainstStandin, RoomStateFollowsRequestOrderNotArrival) {
    Fixture f;
    auto first = f.host.Wait(qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_Everyone, 4, true));
    const qvnID roomA = qvn_Room_GetID(f.RoomOf(first));
    ASSERT_EQ(f.CurrentRoom(), roomA);

    // Join a lobby; its reply is held back while a later request creates another room.
    auto lobbies = f.host.Wait(qvn_Room_GetModeratedRooms());
    const qvnID lobby =
        qvn_Room_GetID(qvn_RoomArray_GetElement(qvn_Message_GetRoomArray(lobbies.get()), 0));
    // The hold must be set before the join is sent, or the reply could slip through.
    f.server.HoldNextReplyTo("/v1.20/room_join");
    const qvnRequest join = qvn_Room_Join(lobby, true);
    // Waiting here makes sure the server already has the join when the create is sent, so only the
    // replies change places and not the requests.
    ASSERT_TRUE(f.server.WaitUntilHeld());
    const qvnRequest create = qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_Everyone, 4, false);
    // Later requests get greater ids; the order the manager goes by depends on this.
    ASSERT_GT(create, join);
    auto created = f.host.Wait(create);
    const qvnID roomC = qvn_Room_GetID(f.RoomOf(created));
    EXPECT_EQ(f.CurrentRoom(), roomC);
    // The join must be released before it is awaited, otherwise the wait would run into its
    // timeout.
    f.server.Release();
    auto joined = f.host.Wait(join);
    // The older answer still reaches the host, but does not move the user back into the lobby.
    EXPECT_EQ(qvn_Room_GetID(f.RoomOf(joined)), lobby);
    EXPECT_EQ(qvn_Message_GetType(joined.get()), qvnMessage_Room_Join);
    EXPECT_EQ(f.CurrentRoom(), roomC);
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/room_join").at(0)),
              (Params{{"room_id", std::to_string(lobby)}, {"send_updates", "1"}}));
    // Index 1 is the second create, the one made with false for the updates; the first create of
    // this test was made with true.
    EXPECT_EQ(
        f.server.CallsTo("/v1.20/room_private_create_and_join").at(1).query.at("send_updates"),
        "0");

    // A leave answered after a newer result was applied changes nothing.
    LogCapture log;
    // Same pattern for a leave: it is sent for room C and held, then room D is created and
    // applied. When the leave of C is answered, D is current and must stay so.
    f.server.HoldNextReplyTo("/v1.20/room_leave");
    const qvnRequest leave = qvn_Room_Leave(roomC);
    ASSERT_TRUE(f.server.WaitUntilHeld());
    auto createdD = f.host.Wait(qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_Everyone, 4, true));
    const qvnID roomD = qvn_Room_GetID(f.RoomOf(createdD));
    f.server.Release();
    auto left = f.host.Wait(leave);
    ASSERT_NE(left, nullptr);
    EXPECT_FALSE(qvn_Message_IsError(left.get()));
    EXPECT_EQ(f.CurrentRoom(), roomD);
    // The leave succeeded on the server, but C was no longer the current room when its answer was
    // handled, so the manager logs this line instead of the usual one about a room left.
    EXPECT_TRUE(log.Contains("Called qvn_Room_Leave(" + std::to_string(roomC) +
                             ") without explicitly joining or creating the room first"));

    // Kicking oneself: the answer no longer lists the user, so the current room is cleared.
    log.Clear();
    auto kicked = f.host.Wait(qvn_Room_KickUser(roomD, kSelf, -5));
    ASSERT_NE(kicked, nullptr);
    // The time value is sent as given, sign included: -5 arrives as the text -5.
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/room_kick").at(0)),
              (Params{{"room_id", std::to_string(roomD)},
                      {"user_id", std::to_string(kSelf)},
                      {"ttl", "-5"}}));
    // The kick is the newest request, so its answer is applied, unlike the two held ones above.
    EXPECT_EQ(f.CurrentRoom(), 0u);
    EXPECT_TRUE(log.Contains("User not in room " + std::to_string(roomD)));
}

namespace {

// Stands in for matchmaking and answers the one question the lock check asks. The notifications
// are ignored, and the flag is public so that a test can switch it between calls.
class EnqueuedRoom : public RoomMatchmakingLink {
public:
    void OnRoomLeft(qvnID) override {}
    void OnRoomUpdated(qvnID, const std::string&, const std::string&, bool) override {}
    // False reports that there is no trace; the output strings stay untouched.
    bool GetJoinTrace(qvnID, std::string*, std::string*) override { return false; }
    bool IsRoomEnqueued() override { return enqueued; }
    bool enqueued = true;
};

}  // namespace

// Shows that the lock is refused on the client, before any request, and that the refusal depends
// on both the wanted status and the matchmaking link's answer at the time of the call.
TEST(RoomsAgainstStandin, MembershipLockIsRefusedWhileTheRoomIsEnqueued) {
    Fixture f;
    auto created = f.host.Wait(qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_Everyone, 4, true));
    const qvnID room = qvn_Room_GetID(f.RoomOf(created));
    EnqueuedRoom link;
    // The manager is given a plain pointer to a local object, which must outlive every call that
    // may ask it.
    f.Rooms().SetMatchmakingLink(&link);

    // The refusal is not a return value: it comes through the message queue under the request's id
    // and with the request's own message type, so a host handles it like an error from the server.
    auto refused =
        f.host.Wait(qvn_Room_UpdateMembershipLockStatus(room, qvnRoomMembershipLockStatus_Lock));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(qvn_Message_IsError(refused.get()));
    EXPECT_EQ(qvn_Message_GetType(refused.get()), qvnMessage_Room_UpdateMembershipLockStatus);
    qvnErrorHandle error = qvn_Message_GetError(refused.get());
    EXPECT_EQ(qvn_Error_GetCode(error), 8);
    EXPECT_STREQ(qvn_Error_GetMessage(error),
                 "Cannot lock a room enqueued in a matchmaking pool.  Cancel the room out of the "
                 "pool before locking.");
    // The recorded calls prove that the refused lock never left the client.
    EXPECT_TRUE(f.server.CallsTo("/v1.20/room_update_membership_lockdown").empty());

    // The room still counts as enqueued here, yet the unlock goes through: only locking is held
    // back.
    auto unlocked =
        f.host.Wait(qvn_Room_UpdateMembershipLockStatus(room, qvnRoomMembershipLockStatus_Unlock));
    EXPECT_FALSE(qvn_Room_GetIsMembershipLocked(f.RoomOf(unlocked)));
    link.enqueued = false;
    auto locked =
        f.host.Wait(qvn_Room_UpdateMembershipLockStatus(room, qvnRoomMembershipLockStatus_Lock));
    EXPECT_TRUE(qvn_Room_GetIsMembershipLocked(f.RoomOf(locked)));
    auto lockCalls = f.server.CallsTo("/v1.20/room_update_membership_lockdown");
    // Two calls, not three: the unlock is at index 0 with value 0 and the accepted lock at index 1
    // with value 1.
    ASSERT_EQ(lockCalls.size(), 2u);
    EXPECT_EQ(Without(lockCalls[0]),
              (Params{{"room_id", std::to_string(room)}, {"lockdown_membership", "0"}}));
    EXPECT_EQ(lockCalls[1].query.at("lockdown_membership"), "1");
    // The link is destroyed before the fixture, because it was declared later, so the manager must
    // let go of it first.
    f.Rooms().SetMatchmakingLink(nullptr);
}

// Covers both sides of an invitation: the user accepts one from a friend, then opens a room and
// invites someone by token. The last part checks that a refused join leaves that own room current.
TEST(RoomsAgainstStandin, InvitationsJoinPoliciesAndRoomChanges) {
    Fixture f;
    // The invitation a friend sent, and its room, which only invited users may join.
    auto invites = f.host.Wait(qvn_Notification_GetRoomInvites());
    ASSERT_NE(invites, nullptr);
    qvnRoomInviteNotificationArrayHandle list =
        qvn_Message_GetRoomInviteNotificationArray(invites.get());
    // The invitation handle comes from this message, which is kept to the end because the id is
    // read from it again when it is marked as read.
    ASSERT_EQ(qvn_RoomInviteNotificationArray_GetSize(list), 1u);
    auto invite = qvn_RoomInviteNotificationArray_GetElement(list, 0);
    EXPECT_EQ(qvn_RoomInviteNotification_GetSenderID(invite), kSelf + 1);
    // The host passes no arguments, so the field list and the 600 seconds are filled in by the
    // library.
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/me/room_invite_notifications").at(0)),
              (Params{{"fields", "id,room_id,sent_time,sender_id"}, {"sent_seconds_ago", "600"}}));
    const qvnID invitedRoom = qvn_RoomInviteNotification_GetRoomID(invite);
    qvnRoomOptionsHandle options = qvn_RoomOptions_Create();
    qvn_RoomOptions_SetDataStoreString(options, "seat", "2");
    qvn_RoomOptions_SetTurnOffUpdates(options, true);
    const qvnRequest joinId = qvn_Room_Join2(invitedRoom, options);
    qvn_RoomOptions_Destroy(options);
    auto joined = f.host.Wait(joinId);
    EXPECT_EQ(qvn_UserArray_GetSize(qvn_Room_GetUsers(f.RoomOf(joined))), 2u);
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/room_join").at(0)),
              (Params{{"room_id", std::to_string(invitedRoom)},
                      {"send_updates", "1"},
                      {"data_store", R"([{"key":"seat","value":"2"}])"}}));
    EXPECT_EQ(f.CurrentRoom(), invitedRoom);
    auto read = f.host.Wait(qvn_Notification_MarkAsRead(qvn_RoomInviteNotification_GetID(invite)));
    EXPECT_FALSE(qvn_Message_IsError(read.get()));

    // A private room of one's own: invite a friend by the token of the invitable users.
    auto mine = f.host.Wait(qvn_Room_CreateAndJoinPrivate(qvnRoomJoinPolicy_None, 3, true));
    const qvnID room = qvn_Room_GetID(f.RoomOf(mine));
    qvnRoomOptionsHandle filter = qvn_RoomOptions_Create();
    qvn_RoomOptions_SetRoomId(filter, room);
    qvn_RoomOptions_SetOrdering(filter, qvnUserOrdering_PresenceAlphabetical);
    qvn_RoomOptions_SetMaxUserResults(filter, 2);
    // The filter can be freed right after this call, before the answer is there, just like the
    // options of a join.
    const qvnRequest invitableId = qvn_Room_GetInvitableUsers2(filter);
    qvn_RoomOptions_Destroy(filter);
    auto invitable = f.host.Wait(invitableId);
    ASSERT_NE(invitable, nullptr);
    qvnUserArrayHandle users = qvn_Message_GetUserArray(invitable.get());
    ASSERT_EQ(qvn_UserArray_GetSize(users), 2u);
    // The token field is added to the usual user fields because the invitation below needs it. The
    // ordering is sent as its name, not as a number.
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/me/invitable_users").at(0)),
              (Params{{"fields", FieldLists::UserFields() + ",token"},
                      {"room_id", std::to_string(room)},
                      {"ordering", "PRESENCE_ALPHABETICAL"},
                      {"max_users", "2"}}));
    qvnUserHandle guest = qvn_UserArray_GetElement(users, 0);
    // The guest is named by the invite token from the list, not by user id; the reply's room then
    // lists that same user as invited.
    auto invited = f.host.Wait(qvn_Room_InviteUser(room, qvn_User_GetInviteToken(guest)));
    qvnUserArrayHandle invitedUsers = qvn_Room_GetInvitedUsers(f.RoomOf(invited));
    ASSERT_EQ(qvn_UserArray_GetSize(invitedUsers), 1u);
    EXPECT_EQ(qvn_User_GetID(qvn_UserArray_GetElement(invitedUsers, 0)), qvn_User_GetID(guest));

    auto policy =
        f.host.Wait(qvn_Room_UpdatePrivateRoomJoinPolicy(room, qvnRoomJoinPolicy_FriendsOfOwner));
    EXPECT_EQ(qvn_Room_GetJoinPolicy(f.RoomOf(policy)), qvnRoomJoinPolicy_FriendsOfOwner);
    // The ampersand would split the query if it were sent as it is, so reading back the whole text
    // shows that it was escaped.
    auto described = f.host.Wait(qvn_Room_SetDescription(room, "a room & more"));
    EXPECT_STREQ(qvn_Room_GetDescription(f.RoomOf(described)), "a room & more");
    EXPECT_EQ(f.server.CallsTo("/v1.20/room_update_description").at(0).query.at("description"),
              "a room & more");

    // A refused join reaches the host as an error of its type and leaves the state alone.
    auto lobbyList = f.host.Wait(qvn_Room_GetSocialRooms(1234));
    ASSERT_NE(lobbyList, nullptr);
    EXPECT_EQ(qvn_Message_GetType(lobbyList.get()), qvnMessage_Room_GetSocialRooms);
    // An id far from the existing one, which the server does not know.
    auto refused = f.host.Wait(qvn_Room_Join(invitedRoom + 1000000, true));
    ASSERT_NE(refused, nullptr);
    EXPECT_TRUE(qvn_Message_IsError(refused.get()));
    // The refused join has the newest request id of all, but an error carries no room to apply, so
    // the user's own room stays current.
    EXPECT_EQ(f.CurrentRoom(), room);
}

// Create, invite and join answer with just a party id, while the two reads answer with the whole
// party; the test uses the accessor that fits each reply.
TEST(PartiesAgainstStandin, CreateReadInviteGatherAndLeave) {
    Fixture f;
    auto created = f.host.Wait(qvn_Party_Create());
    ASSERT_NE(created, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(created.get()));
    EXPECT_EQ(qvn_Message_GetType(created.get()), qvnMessage_Party_Create);
    const qvnID party = qvn_PartyID_GetID(qvn_Message_GetPartyID(created.get()));
    EXPECT_NE(party, 0u);
    auto createCall = f.server.CallsTo("/v1.20/party_create").at(0);
    EXPECT_EQ(createCall.method, "POST");
    // With app_version taken out nothing is left: creating a party takes no parameters.
    EXPECT_TRUE(Without(createCall).empty());

    auto invited = f.host.Wait(qvn_Party_Invite(party, kSelf + 2));
    EXPECT_EQ(qvn_PartyID_GetID(qvn_Message_GetPartyID(invited.get())), party);
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/party_invite").at(0)),
              (Params{{"party_id", std::to_string(party)},
                      {"invited_user_id", std::to_string(kSelf + 2)}}));

    auto current = f.host.Wait(qvn_Party_GetCurrent());
    ASSERT_NE(current, nullptr);
    ASSERT_FALSE(qvn_Message_IsError(current.get()));
    qvnPartyHandle p = qvn_Message_GetParty(current.get());
    EXPECT_EQ(qvn_Party_GetID(p), party);
    EXPECT_EQ(qvn_User_GetID(qvn_Party_GetLeader(p)), kSelf);
    // The invitation made above is visible in the party that is read back, so it changed the
    // server's state.
    EXPECT_EQ(qvn_UserArray_GetSize(qvn_Party_GetInvitedUsers(p)), 1u);
    // The current party has no path of its own: it is asked for as a nested field of the user,
    // with the party's fields in braces. The last call to that path is taken, since others may
    // have used it before.
    const std::string fields = "current_party{" + FieldLists::PartyFields() + "}";
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/me").back()), (Params{{"fields", fields}}));

    auto read = f.host.Wait(qvn_Party_Get(party));
    EXPECT_EQ(qvn_Party_GetID(qvn_Message_GetParty(read.get())), party);
    auto gathered = f.host.Wait(qvn_Party_GatherInApplication(party, 1234));
    EXPECT_FALSE(qvn_Message_IsError(gathered.get()));
    EXPECT_EQ(Without(f.server.CallsTo("/v1.20/party_gather_in_application").at(0)),
              (Params{{"party_id", std::to_string(party)}, {"application_id", "1234"}}));
    auto left = f.host.Wait(qvn_Party_Leave(party));
    EXPECT_FALSE(qvn_Message_IsError(left.get()));
    // The same id is joined again after the user has left, so the party must outlast the leave.
    auto joined = f.host.Wait(qvn_Party_Join(party));
    EXPECT_EQ(qvn_PartyID_GetID(qvn_Message_GetPartyID(joined.get())), party);
}
