/*
 * Builds JSON texts by joining raw string literals with numbers derived from an index, so the same
 * arguments give the same bytes on every call. The room and leaderboard pages embed the same small
 * user object, while the single-user reply is a fixed text with more fields. Nothing is escaped,
 * so text added here must already be valid inside a JSON string.
 */
#pragma once

// Reply texts of the size and shape the web API sends: one user, a page of 50 rooms (with
// owners, users and data stores) and a page of 100 leaderboard entries.

#include <string>

namespace QVNBench {

inline std::string UserReply() {
    return R"({"id":"1234567890123","alias":"bench_user","profile_url":"https://cdn.example.test/p/1234567890123.png","profile_url_small":"https://cdn.example.test/p/1234567890123_s.png","presence":"In the lobby","presence_status":"ONLINE","presence_deeplink_message":"lobby","presence_destination_api_name":"lobby_main"})";
}

inline std::string UserJson(int i) {
    // For i = 7 the id is 1000000000007 and the alias player_7.
    const std::string id = std::to_string(1000000000000 + i);
    return R"({"id":")" + id + R"(","alias":"player_)" + std::to_string(i) +
           R"(","profile_url":"https://cdn.example.test/p/)" + id +
           R"(.png","presence":"Playing","presence_status":"ONLINE"})";
}

// Room r lists users r, r + 1 and r + 2, with r also its owner, so neighbouring rooms repeat
// users: 50 rooms name 52 different ones. A count of zero still gives a valid page with an empty
// array.
inline std::string RoomsReply(int rooms = 50) {
    std::string out = R"({"data":[)";
    for (int r = 0; r < rooms; ++r) {
        if (r > 0) out += ",";
        out +=
            R"({"id":")" + std::to_string(5000000000000 + r) +
            R"(","application":{"id":"77"},"description":"A room for the benchmark",)"
            R"("name":"room_)" +
            std::to_string(r) +
            R"(","is_membership_locked":false,"join_policy":"EVERYONE","joinability":"CAN_JOIN",)"
            R"("max_users":8,"type":"MODERATED","version":3,"owner":)" +
            UserJson(r) + R"(,"users":{"data":[)" + UserJson(r) + "," + UserJson(r + 1) + "," +
            UserJson(r + 2) +
            R"(]},"data_store":[{"key":"map","value":"castle"},{"key":"mode","value":"ctf"}]})";
    }
    out += R"(],"paging":{"next":"https://graph.example.test/rooms?after=abc","previous":""}})";
    return out;
}

inline std::string LeaderboardReply(int entries = 100) {
    std::string out = R"({"data":[)";
    for (int e = 0; e < entries; ++e) {
        if (e > 0) out += ",";
        // Scores fall by 37 per rank, from 1000000 at rank 1 to 996337 at rank 100, and are sent
        // as quoted strings while the rank is a number.
        out += R"({"rank":)" + std::to_string(e + 1) + R"(,"score":")" +
               std::to_string(1000000 - e * 37) +
               R"(","timestamp":1700000000,)"
               R"("extra_data_base64":"AQIDBAUGBwg=","user":)" +
               UserJson(e) + "}";
    }
    // The total stays 12345 whatever number of entries is asked for.
    out += R"(],"summary":{"total_count":12345},)"
           R"("paging":{"next":"https://graph.example.test/lb?after=xyz","previous":""}})";
    return out;
}

}  // namespace QVNBench
