#pragma once
// The social SDK's Graph calls against the development social network of our own server
// (`socialBaseUrl` + "graph" + the query), with the API key and the player's access token as a bearer token.
// The token never reaches a log line.
#include <string>

#include "http_client.hpp"
#include "singleton.hpp"
#include "social_sdk.hpp"

class SocialDevGraph : public Singleton<SocialDevGraph> {
public:
    // Installs the provider in the SDK.
    static void Install();
    // The server's answer as the SDK reports it: the Graph's own error message when it gives one.
    static GraphResult ReadAnswer(const HttpRequest& request);

private:
    Task OnCall(std::string query, HttpMethod method, std::string body, GraphCallback callback);
};
