#include "social_dev_graph.hpp"

#include "app_config.hpp"
#include "json.hpp"
#include "log.hpp"

void SocialDevGraph::Install() {
    SocialSdk::SetGraphProvider(
        [](const std::string& query, HttpMethod method, const Json& body, GraphCallback callback) {
            Instance()->StartCoroutine(Instance()->OnCall(
                query, method, method == HttpMethod::POST ? ToJsonText(body) : "", std::move(callback)));
        });
}

Task SocialDevGraph::OnCall(std::string query, HttpMethod method, std::string body, GraphCallback callback) {
    auto token = SocialSdk::CurrentAccessToken();
    if (!token) {
        GraphResult r;
        r.error = "no user is logged in";
        if (callback) callback(r);
        co_return;
    }
    const std::vector<std::pair<std::string, std::string>> headers = {
        {"Content-Type", "application/json"},
        {"x-api-key", AppConfig::Current().apiKey},
        {"Authorization", "Bearer " + token->tokenString}};
    const std::string url = AppConfig::Current().socialBaseUrl + "graph" + query;
    HttpRequestPtr request = method == HttpMethod::POST ? HttpClient::Post(url, body, headers)
                                                        : HttpClient::Get(url, headers);
    co_await HttpClient::Await(request);
    GraphResult result = ReadAnswer(*request);
    if (result.error) Log::Warning("SocialDevGraph: " + query.substr(0, query.find('?')) + " failed: " + *result.error);
    if (callback) callback(result);
}

GraphResult SocialDevGraph::ReadAnswer(const HttpRequest& request) {
    GraphResult r;
    r.rawResult = request.data;
    auto answer = ParseJson(request.data);
    if (answer && answer->is_object()) r.resultDictionary = *answer;
    if (request.error) {
        std::string why = *request.error;
        if (answer && answer->is_object() && answer->contains("error")) {
            const Json& e = (*answer)["error"];
            std::string message = e.is_object()   ? JsonGet<std::string>(e, "message", "")
                                  : e.is_string() ? e.get<std::string>()
                                                  : "";
            if (!message.empty()) why += ": " + message;
        }
        r.error = why;
    } else if (!r.resultDictionary.is_object()) {
        r.error = "the Graph's answer is not a JSON object";
    }
    return r;
}
