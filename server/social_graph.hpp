#pragma once
// The development social network's graph, the part the game calls: a user's invitable friends with their
// pictures, app requests (invites) and feed shares, each stored and listable. Every call names its user by
// an access token from the accounts' login. Answers and errors take the shapes the game reads from a social
// network's Graph API ({"data": [...]}, {"error": {"message", "type", "code"}}). Nothing here knows HTTP.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "api_result.hpp"
#include "social_accounts.hpp"
#include "store.hpp"

namespace plonk::server {

struct SocialGraphOptions {
    size_t maxRecipients = 50;    // ids per app request
    size_t maxMessage = 1000;     // bytes of an app request's message
    size_t maxFieldLength = 2048; // bytes of each member of a feed share
    int maxListed = 500;          // entries per listing
    int defaultLimit = 25;        // friends listed when the request names no limit
    int maxSeeded = 1000;         // friends one seed-friends run makes
    std::function<int64_t()> now; // seconds since 1970; the system clock when empty
};

class SocialGraph {
public:
    SocialGraph(Store& store, SocialAccounts& social, SocialGraphOptions options = {});

    // GET me/invitable_friends. `fields` and `limit` are the query's texts ("" when absent); picture addresses
    // are formed under `publicBase` ("http://host:port").
    ApiResult InvitableFriends(const std::string& token, const std::string& fields, const std::string& limit,
                               const std::string& publicBase);
    // POST me/apprequests {"message": .., "to": [ids]}: one request to at most maxRecipients friends.
    ApiResult SendAppRequests(const std::string& token, const std::string& body);
    // GET me/apprequests: the requests the user received, or (`sent`) sent.
    ApiResult ListAppRequests(const std::string& token, bool sent);
    // POST me/feed {"link", "name", "caption", "description", "picture", "message"}: a share on the user's feed.
    ApiResult PostFeed(const std::string& token, const std::string& body);
    ApiResult ListFeed(const std::string& token);

    // Makes `count` development friends of the account named `accountName`; throws std::runtime_error when
    // there is no such account or the count is out of range.
    std::vector<FriendRow> SeedFriends(const std::string& accountName, int count);

    // Where a friend's picture of `size` pixels is served (the route below /social/picture/).
    static std::string PicturePath(const std::string& id, int size);
    // The id a picture path names, and its size; none when it names no picture.
    static std::optional<std::pair<std::string, int>> ParsePicturePath(const std::string& path,
                                                                       const std::string& size);

private:
    int64_t Now() const;
    // The user of a token, or a refusal.
    std::optional<SocialUserRow> User(const std::string& token, ApiResult& refusal);

    Store& store;
    SocialAccounts& social;
    SocialGraphOptions options;
};

// A Graph-shaped error answer.
ApiResult GraphError(int status, const std::string& message, const std::string& type = "GraphMethodException",
                     int code = 100);

} // namespace plonk::server
