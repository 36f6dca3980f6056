/*
 * Answers achievement and leaderboard calls from state held in memory, which the constructor seeds
 * and the POST calls change. Handle picks the method by HTTP method and path. Reads first build
 * the full list, then cut out one page and add links from LinkTo that repeat the call at another
 * position, so no cursor is kept between calls. Changes are checked before they are stored, and a
 * bad parameter is answered with a 400. A leaderboard is ranked as a whole before it is filtered
 * and paged.
 */
#include "scores.h"

#include <algorithm>
#include <cctype>
#include <ctime>
#include <limits>
#include <set>
#include <sstream>

#include "replies.h"

namespace WebApiStandin {

namespace {

Reply InvalidParameter(const std::string& name) {
    Json::Value error(Json::objectValue);
    error["message"] = "Invalid parameter: " + name;
    error["type"] = "OAuthException";
    error["code"] = 100;
    error["error_user_msg"] = "";
    Json::Value body(Json::objectValue);
    body["error"] = error;
    return Reply{400, Write(body)};
}

// A decimal number of at most `max`; false when the text is not one.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t* out) {
    // The digit test shuts out the spaces and signs that stoull would accept. A number of 20
    // digits may still be too large, which the catch below turns into false. *out is written only
    // on success, so a caller's default survives a failure.
    if (text.empty() || text.size() > 20 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    try {
        unsigned long long value = std::stoull(text);
        if (value > max) return false;
        *out = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Parses the digits as an unsigned magnitude so that the lowest int64_t fits: a leading minus
// raises the limit by one, to 9223372036854775808, and the sign is applied by unsigned
// subtraction, which cannot overflow. A lone "-" leaves no digits and fails, as does "+5".
bool ParseSigned(const std::string& text, int64_t* out) {
    const bool negative = !text.empty() && text[0] == '-';
    uint64_t magnitude = 0;
    const uint64_t max =
        static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
    if (!ParseUnsigned(negative ? text.substr(1) : text, max, &magnitude)) return false;
    *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

// The same call's URL with `changes` applied to its query ("" removes a parameter);
// "app_version" is left to the client, which adds its own.
std::string LinkTo(const Call& call, const std::string& prefix, const std::string& path,
                   const std::map<std::string, std::string>& changes) {
    // Works on a copy, so the call keeps its own query. Position "0" is not an empty value and
    // therefore stays in the link.
    std::map<std::string, std::string> query = call.query;
    query.erase("app_version");
    for (const auto& change : changes) {
        if (change.second.empty()) {
            query.erase(change.first);
        } else {
            query[change.first] = change.second;
        }
    }
    std::string url = call.baseUrl + prefix + path;
    char separator = '?';
    for (const auto& item : query) {
        url += separator;
        url += PercentEncode(item.first) + "=" + PercentEncode(item.second);
        separator = '&';
    }
    return url;
}

uint64_t Now() {
    return static_cast<uint64_t>(std::time(nullptr));
}

size_t Ones(const std::string& bits) {
    return static_cast<size_t>(std::count(bits.begin(), bits.end(), '1'));
}

const char* const kLeaderboard = "weekly_high_scores";

}  // namespace

// Seeds the players, three achievements and one leaderboard. A page size of 0 becomes 2, since
// with empty pages the "next" link would point at the same position for ever.
Scores::Scores(uint64_t selfId, std::string selfAlias, size_t pageSize)
    : selfId_(selfId), pageSize_(pageSize == 0 ? 2 : pageSize) {
    // The user is flagged as a friend too, so the FRIENDS filter in Entries keeps their own score.
    players_[selfId] = Player{std::move(selfAlias), true};
    for (int i = 1; i <= 3; ++i) {
        players_[selfId + static_cast<uint64_t>(i)] = Player{"friend_" + std::to_string(i), true};
    }
    for (int i = 1; i <= 4; ++i) {
        players_[selfId + 2000 + static_cast<uint64_t>(i)] =
            Player{"player_" + std::to_string(i), false};
    }

    Achievement simple;
    simple.name = "first_steps";
    simple.type = "SIMPLE";
    achievements_.push_back(simple);
    Achievement count;
    count.name = "collector";
    count.type = "COUNT";
    count.target = 10;
    achievements_.push_back(count);
    Achievement bits;
    bits.name = "explorer";
    bits.type = "BITFIELD";
    bits.target = 3;
    bits.bitfieldLength = 5;
    // The string must be as long as bitfieldLength, because ChangeAchievement checks new bits
    // against that length and then writes into the string by index.
    bits.bits = std::string(5, '0');
    achievements_.push_back(bits);

    // Seven players, the user not among them: friends and strangers mixed.
    const uint64_t start = Now() - 3600;
    const std::pair<uint64_t, int64_t> seeded[] = {
        {selfId + 2001, 9800}, {selfId + 1, 8700}, {selfId + 2002, 7600}, {selfId + 2, 6500},
        {selfId + 2003, 5400}, {selfId + 3, 4300}, {selfId + 2004, 3200}};
    // Each seeded entry is a second younger than the one before, and all are about an hour old.
    uint64_t at = start;
    for (const auto& s : seeded) {
        Entry entry;
        entry.userId = s.first;
        entry.score = s.second;
        entry.timestamp = at++;
        leaderboards_[kLeaderboard].push_back(entry);
    }
}

bool Scores::Handle(const Call& call, const std::string& prefix, const std::string& path,
                    Reply* reply) {
    const bool get = call.method == "GET";
    const bool post = call.method == "POST";
    if (get && path == "application/achievement_definitions") {
        *reply = Definitions(call, prefix, path);
    } else if (get && path == "me/achievements") {
        *reply = Progress(call, prefix, path);
    } else if (post && path == "me/achievements") {
        *reply = ChangeAchievement(call);
    } else if (get && path == "leaderboard_entries") {
        *reply = Entries(call, prefix);
    } else if (post && path == "leaderboard_submit_entry") {
        *reply = SubmitEntry(call);
    } else {
        return false;
    }
    return true;
}

// Without "api_names" it selects all achievements. Otherwise the result follows the order of the
// names given: unknown names are skipped and a repeated name is selected twice. The pointers lead
// into achievements_, so they hold only while that vector does not grow.
bool Scores::Selected(const Call& call, std::vector<const Achievement*>* out, Reply* error) const {
    out->clear();
    if (!HasParam(call, "api_names")) {
        for (const Achievement& a : achievements_) out->push_back(&a);
        return true;
    }
    Json::Value names;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream text(Param(call, "api_names"));
    if (!Json::parseFromStream(builder, text, &names, &errors) || !names.isArray()) {
        *error = InvalidParameter("api_names");
        return false;
    }
    for (const Json::Value& name : names) {
        if (!name.isString()) {
            *error = InvalidParameter("api_names");
            return false;
        }
        for (const Achievement& a : achievements_) {
            if (a.name == name.asString()) out->push_back(&a);
        }
    }
    return true;
}

// Cuts one page out of the finished list; "after" is the index of its first item. With three items
// and a page size of 2, the first page links to after=2, and that page holds one item and links
// back to after=0. A missing, malformed or too large "after" leaves the start at 0.
Reply Scores::AchievementPage(const Call& call, const std::string& prefix, const std::string& path,
                              const std::vector<Json::Value>& items) const {
    uint64_t after = 0;
    ParseUnsigned(Param(call, "after"), items.size(), &after);
    const size_t offset = static_cast<size_t>(after);
    const size_t end = std::min(items.size(), offset + pageSize_);
    Json::Value data(Json::arrayValue);
    for (size_t i = offset; i < end; ++i) data.append(items[i]);
    Json::Value body(Json::objectValue);
    body["data"] = data;
    Json::Value paging(Json::objectValue);
    if (end < items.size()) {
        paging["next"] = LinkTo(call, prefix, path, {{"after", std::to_string(end)}});
    }
    if (offset > 0) {
        const size_t previous = offset >= pageSize_ ? offset - pageSize_ : 0;
        paging["previous"] = LinkTo(call, prefix, path, {{"after", std::to_string(previous)}});
    }
    body["paging"] = paging;
    return Ok(body);
}

Reply Scores::Definitions(const Call& call, const std::string& prefix, const std::string& path) {
    std::vector<const Achievement*> selected;
    Reply error;
    if (!Selected(call, &selected, &error)) return error;
    std::vector<Json::Value> items;
    for (const Achievement* a : selected) {
        Json::Value item(Json::objectValue);
        item["api_name"] = a->name;
        item["achievement_type"] = a->type;
        item["target"] = std::to_string(a->target);
        item["bitfield_length"] = a->bitfieldLength;
        items.push_back(item);
    }
    return AchievementPage(call, prefix, path, items);
}

Reply Scores::Progress(const Call& call, const std::string& prefix, const std::string& path) {
    std::vector<const Achievement*> selected;
    Reply error;
    if (!Selected(call, &selected, &error)) return error;
    std::vector<Json::Value> items;
    for (const Achievement* a : selected) {
        Json::Value item(Json::objectValue);
        item["definition"]["api_name"] = a->name;
        item["bitfield_progress"] = a->bits;
        item["count_progress"] = std::to_string(a->count);
        item["is_unlocked"] = a->unlocked;
        item["unlock_time"] = static_cast<Json::UInt64>(a->unlockTime);
        items.push_back(item);
    }
    return AchievementPage(call, prefix, path, items);
}

// Applies one kind of change per call: "force_unlock" wins over "add_count", which wins over
// "add_bits". The last two must fit the achievement's type, and they unlock it when the target is
// reached: "collector" at 7 with 5 added stands at 12, past its target of 10. Errors return before
// anything is changed.
Reply Scores::ChangeAchievement(const Call& call) {
    const std::string name = Param(call, "api_name");
    auto found = std::find_if(achievements_.begin(), achievements_.end(),
                              [&](const Achievement& a) { return a.name == name; });
    if (found == achievements_.end()) return InvalidParameter("api_name");
    Achievement& a = *found;
    const bool wasUnlocked = a.unlocked;
    if (Param(call, "force_unlock") == "true") {
        a.unlocked = true;
    } else if (HasParam(call, "add_count")) {
        uint64_t add = 0;
        if (a.type != "COUNT" ||
            !ParseUnsigned(Param(call, "add_count"),
                           static_cast<uint64_t>(std::numeric_limits<int64_t>::max()), &add)) {
            return InvalidParameter("add_count");
        }
        // Stops at the largest value instead of wrapping round, which would turn a high count into
        // a low one.
        a.count = add > std::numeric_limits<uint64_t>::max() - a.count
                      ? std::numeric_limits<uint64_t>::max()
                      : a.count + add;
        if (a.count >= a.target) a.unlocked = true;
    } else if (HasParam(call, "add_bits")) {
        const std::string bits = Param(call, "add_bits");
        if (a.type != "BITFIELD" || bits.size() > a.bitfieldLength ||
            bits.find_first_not_of("01") != std::string::npos) {
            return InvalidParameter("add_bits");
        }
        // Bits are only ever set, and a shorter string is aligned to the left: "01" added to
        // "10000" gives "11000". With a target of 3, one more bit unlocks it.
        for (size_t i = 0; i < bits.size(); ++i) {
            if (bits[i] == '1') a.bits[i] = '1';
        }
        if (Ones(a.bits) >= a.target) a.unlocked = true;
    } else {
        return InvalidParameter("api_name");
    }
    // Only the change from locked to unlocked sets the time, so later calls keep the first unlock
    // time.
    if (a.unlocked && !wasUnlocked) a.unlockTime = Now();
    Json::Value body(Json::objectValue);
    body["api_name"] = a.name;
    body["just_unlocked"] = a.unlocked && !wasUnlocked;
    return Ok(body);
}

Json::Value Scores::UserJson(uint64_t id) const {
    Json::Value user(Json::objectValue);
    auto it = players_.find(id);
    user["id"] = std::to_string(id);
    user["alias"] = it != players_.end() ? it->second.alias : "user_" + std::to_string(id);
    user["presence"] = "";
    user["presence_deeplink_message"] = "";
    user["presence_destination_api_name"] = "";
    user["presence_status"] = id == selfId_ ? "ONLINE" : "OFFLINE";
    user["profile_url"] = "https://example.test/u/" + std::to_string(id) + ".png";
    user["profile_url_small"] = "";
    return user;
}

// Sorts a copy, highest score first, and leaves the stored board in its own order. On equal scores
// the earlier timestamp ranks higher, and the stable sort keeps the stored order when the
// timestamps match as well.
std::vector<Scores::Entry> Scores::Ranked(const std::vector<Entry>& board) const {
    std::vector<Entry> ranked = board;
    std::stable_sort(ranked.begin(), ranked.end(), [](const Entry& a, const Entry& b) {
        return a.score != b.score ? a.score > b.score : a.timestamp < b.timestamp;
    });
    return ranked;
}

Reply Scores::Entries(const Call& call, const std::string& prefix) {
    auto board = leaderboards_.find(Param(call, "api_name"));
    if (board == leaderboards_.end()) return InvalidParameter("api_name");
    const std::string filter = Param(call, "filter");
    const std::string startAt = Param(call, "start_at");
    int64_t limit = 0;
    // A missing, malformed or non-positive limit becomes 10, and the next line caps it at 100.
    if (!ParseSigned(Param(call, "limit"), &limit) || limit <= 0) limit = 10;
    limit = std::min<int64_t>(limit, 100);
    if (!filter.empty() && filter != "FRIENDS") return InvalidParameter("filter");

    std::vector<Entry> ranked;
    std::vector<int> ranks;
    // Ranks are counted before the filter, so friends keep their place on the whole board: on the
    // seeded board the three friends show ranks 2, 4 and 6. `ranked` and `ranks` grow together and
    // share their indexes.
    int rank = 0;
    for (const Entry& entry : Ranked(board->second)) {
        ++rank;
        auto player = players_.find(entry.userId);
        const bool isFriend = player != players_.end() && player->second.isFriend;
        if (filter == "FRIENDS" && !isFriend) continue;
        ranked.push_back(entry);
        ranks.push_back(rank);
    }
    auto viewer = std::find_if(ranked.begin(), ranked.end(),
                               [this](const Entry& e) { return e.userId == selfId_; });
    const size_t size = ranked.size();
    const size_t pageLength = static_cast<size_t>(limit);
    size_t offset = 0;
    bool empty = false;
    if (startAt.empty() || startAt == "TOP") {
        offset = 0;
    } else if (startAt == "CENTERED_ON_VIEWER" || startAt == "CENTERED_ON_VIEWER_OR_TOP") {
        if (viewer != ranked.end()) {
            const size_t at = static_cast<size_t>(viewer - ranked.begin());
            // Puts the viewer near the middle of the page: at index 6 with a limit of 4 the page
            // starts at 4. Near the top the start stays at 0, as the unsigned subtraction would
            // wrap.
            offset = at > pageLength / 2 ? at - pageLength / 2 : 0;
        } else {
            empty = startAt == "CENTERED_ON_VIEWER";
        }
    } else if (startAt == "OFFSET") {
        uint64_t value = 0;
        if (!ParseUnsigned(Param(call, "offset"), std::numeric_limits<uint64_t>::max(), &value)) {
            return InvalidParameter("offset");
        }
        // An offset past the end is held to the list's size, which gives an empty page that still
        // has a "previous" link.
        offset = static_cast<size_t>(std::min<uint64_t>(value, size));
    } else {
        return InvalidParameter("start_at");
    }

    Json::Value data(Json::arrayValue);
    const size_t end = empty ? offset : std::min(size, offset + pageLength);
    for (size_t i = offset; i < end; ++i) {
        Json::Value item(Json::objectValue);
        item["user"] = UserJson(ranked[i].userId);
        item["rank"] = ranks[i];
        item["score"] = std::to_string(ranked[i].score);
        item["timestamp"] = static_cast<Json::UInt64>(ranked[i].timestamp);
        item["extra_data_base64"] = ranked[i].extraDataBase64;
        data.append(item);
    }
    Json::Value body(Json::objectValue);
    body["data"] = data;
    Json::Value paging(Json::objectValue);
    const std::string path = "leaderboard_entries";
    // Links switch "start_at" to OFFSET, so paging on from a centered page goes by position and
    // does not center again.
    if (!empty && end < size) {
        paging["next"] =
            LinkTo(call, prefix, path, {{"start_at", "OFFSET"}, {"offset", std::to_string(end)}});
    }
    if (!empty && offset > 0) {
        const size_t previous = offset >= pageLength ? offset - pageLength : 0;
        paging["previous"] = LinkTo(call, prefix, path,
                                    {{"start_at", "OFFSET"}, {"offset", std::to_string(previous)}});
    }
    body["paging"] = paging;
    if (Param(call, "summary") == "true") {
        body["summary"]["total_count"] = static_cast<Json::UInt64>(size);
    }
    return Ok(body);
}

// Keeps one entry per user on a board. A stored score is replaced only by a higher one, unless
// "force_update" is "true"; an equal score changes nothing, and the call still succeeds with
// "did_update" false.
Reply Scores::SubmitEntry(const Call& call) {
    auto board = leaderboards_.find(Param(call, "api_name"));
    if (board == leaderboards_.end()) return InvalidParameter("api_name");
    int64_t score = 0;
    if (!ParseSigned(Param(call, "score"), &score)) return InvalidParameter("score");
    const bool force = Param(call, "force_update") == "true";
    auto extra = call.form.find("extra_data_base64");

    auto mine = std::find_if(board->second.begin(), board->second.end(),
                             [this](const Entry& e) { return e.userId == selfId_; });
    bool update = mine == board->second.end() || force || score > mine->score;
    if (update) {
        if (mine == board->second.end()) {
            // Adding an element may move the vector's storage, so `mine` has to be fetched again
            // before it is used.
            board->second.emplace_back();
            mine = board->second.end() - 1;
        }
        mine->userId = selfId_;
        mine->score = score;
        mine->timestamp = Now();
        // An update without extra data clears what the earlier score had stored.
        mine->extraDataBase64 = extra != call.form.end() ? extra->second : std::string();
    }
    Json::Value body(Json::objectValue);
    body["did_update"] = update;
    return Ok(body);
}

}  // namespace WebApiStandin
