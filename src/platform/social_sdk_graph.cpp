// The social SDK stand-in's Graph calls, invites and feed shares. The calls themselves go to a provider (the
// development social network's client); this file holds what the SDK decides before a call goes out.
#include "log.hpp"
#include "social_sdk.hpp"

namespace {
struct GraphState {
    SocialSdk::GraphProvider provider;
    SocialSdk::RequestDialog dialog;
};
GraphState& G() {
    static GraphState g;
    return g;
}

GraphResult Failed(std::string why) {
    GraphResult r;
    r.error = std::move(why);
    return r;
}
} // namespace

void SocialSdk::SetGraphProvider(GraphProvider provider) { G().provider = std::move(provider); }
void SocialSdk::SetRequestDialog(RequestDialog dialog) { G().dialog = std::move(dialog); }

void SocialSdk::API(const std::string& query, HttpMethod method, GraphCallback callback, const Json& formData) {
    auto answer = [&](GraphResult r) {
        if (callback) callback(r);
    };
    if (!IsInitialized()) return answer(Failed("the social SDK is not initialised"));
    if (!IsLoggedIn()) return answer(Failed("no user is logged in"));
    if (query.empty() || query.front() != '/') return answer(Failed("a Graph query starts with \"/\""));
    if (!G().provider) return answer(Failed("the Graph is not available"));
    G().provider(query, method, formData, std::move(callback));
}

void SocialSdk::AppRequest(const AppRequestParams& params, GraphCallback callback) {
    if (params.to.empty()) {
        if (!IsLoggedIn()) {
            if (callback) callback(Failed("no user is logged in"));
            return;
        }
        if (!G().dialog) {
            if (callback) callback(Failed("the friend picker is not available"));
            return;
        }
        G().dialog(params, std::move(callback));
        return;
    }
    Json body = Json::object();
    body["message"] = params.message;
    body["to"] = params.to;
    if (!params.title.empty()) body["title"] = params.title;
    if (!params.data.empty()) body["data"] = params.data;
    API("/me/apprequests", HttpMethod::POST, std::move(callback), body);
}

void SocialSdk::FeedShare(const FeedShareParams& params, GraphCallback callback) {
    // The stand-in shares to the player's own feed only, as the game does.
    if (!params.toId.empty()) {
        if (callback) callback(Failed("shares go to the player's own feed only"));
        return;
    }
    Json body = Json::object();
    const std::pair<const char*, const std::string*> members[] = {{"link", &params.link},
                                                                  {"name", &params.linkName},
                                                                  {"caption", &params.linkCaption},
                                                                  {"description", &params.linkDescription},
                                                                  {"picture", &params.picture}};
    for (const auto& [name, value] : members)
        if (!value->empty()) body[name] = *value;
    API("/me/feed", HttpMethod::POST, std::move(callback), body);
}
