#pragma once

#include <json/json.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "webapi.h"

namespace WebApiStandin {

// The application's achievements and leaderboards, kept in memory and changed by the calls the
// way the service changes them:
//   GET  application/achievement_definitions  "api_names" (JSON array) optional -> definitions
//   GET  me/achievements                      "api_names" optional -> the user's progress
//   POST me/achievements                      "api_name" and one of "force_unlock",
//                                             "add_count", "add_bits" -> {api_name, just_unlocked}
//   GET  leaderboard_entries                  "api_name", "limit", "filter", "start_at",
//                                             "offset", "summary" -> a page of entries
//   POST leaderboard_submit_entry             "api_name", "score", "force_update", text part
//                                             "extra_data_base64" -> {did_update}
// The achievements are one of each kind: "first_steps" (simple), "collector" (count, 10),
// "explorer" (bit field of 5, 3 needed). The leaderboard "weekly_high_scores" starts with
// entries of the user's friends (ids selfId+1 ..) and of other players, none of the user.
// Achievement lists come in pages of `pageSize`; entry pages are "limit" long. A page that is not
// the last carries "paging": {"next": <URL>}, one that is not the first "previous".
//
// Not thread-safe: WebApi serializes the calls.
class Scores {
public:
    Scores(uint64_t selfId, std::string selfAlias, size_t pageSize);

    // Answers `call` for `path` (the part after "/v<version>/"). False when the path is none of
    // its own.
    bool Handle(const Call& call, const std::string& versionPrefix, const std::string& path,
                Reply* reply);

private:
    struct Achievement {
        std::string name;
        std::string type;  // "SIMPLE", "COUNT", "BITFIELD"
        uint64_t target = 0;
        uint32_t bitfieldLength = 0;
        uint64_t count = 0;
        std::string bits;
        bool unlocked = false;
        uint64_t unlockTime = 0;
    };
    struct Entry {
        uint64_t userId = 0;
        int64_t score = 0;
        uint64_t timestamp = 0;
        std::string extraDataBase64;
    };
    struct Player {
        std::string alias;
        bool isFriend = false;
    };

    Reply Definitions(const Call& call, const std::string& prefix, const std::string& path);
    Reply Progress(const Call& call, const std::string& prefix, const std::string& path);
    Reply ChangeAchievement(const Call& call);
    Reply Entries(const Call& call, const std::string& prefix);
    Reply SubmitEntry(const Call& call);

    // The achievements a call names in "api_names" (all of them without it), or false after
    // filling `error`.
    bool Selected(const Call& call, std::vector<const Achievement*>* out, Reply* error) const;
    Reply AchievementPage(const Call& call, const std::string& prefix, const std::string& path,
                          const std::vector<Json::Value>& items) const;
    Json::Value UserJson(uint64_t id) const;
    // The entries of `board`, best first (higher score, then earlier).
    std::vector<Entry> Ranked(const std::vector<Entry>& board) const;

    uint64_t selfId_;
    size_t pageSize_;
    std::map<uint64_t, Player> players_;
    std::vector<Achievement> achievements_;
    std::map<std::string, std::vector<Entry>> leaderboards_;
};

}  // namespace WebApiStandin
