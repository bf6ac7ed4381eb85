#pragma once
// The HTTP(S) face of the server: the game's API under a base path ending in "puzzle/", the development
// social network under /social/ (accounts, and the graph with a bearer token), a health check, and the static
// asset host under /games/. Every request needs the API key, except the public files: assets and friends'
// pictures, which the game fetches as plain downloads.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "asset_host.hpp"
#include "cloud_service.hpp"
#include "social_accounts.hpp"
#include "social_graph.hpp"

namespace httplib {
class Server;
struct Request;
}

namespace plonk::server {

struct ServerOptions {
    std::string host = "127.0.0.1";
    int port = 8787;                 // 0 picks a free port
    std::string apiKey;              // the secret itself; only its digest is kept
    std::string basePath = "/puzzle/";
    std::string tlsCert, tlsKey;     // PEM files; both or neither
    size_t maxBody = 256 * 1024;     // bytes, after any content decoding
    int threads = 0;                 // 0: DefaultThreads()
    int keepAliveRequests = 10000;   // per connection
    int keepAliveSeconds = 10;
    bool logRequests = false;
    std::string assetsDir;           // served at /games/; none when empty
    std::string publicUrl;           // "https://host:port" of friends' picture addresses; from Host when empty
};

// Eight per core, at least 64: a kept-alive connection holds its thread while it waits for the next request.
int DefaultThreads();

class ApiServer {
public:
    ApiServer(CloudService& cloud, SocialAccounts& social, Store& store, ServerOptions options);
    ~ApiServer();

    // Binds the socket; throws std::runtime_error when it cannot. Returns the port bound.
    int Bind();
    // Serves until Stop; call after Bind.
    void Serve();
    void Stop();

private:
    void Routes();
    void SocialGraphRoutes();
    void AssetRoutes();
    bool IsPublicPath(const httplib::Request& req) const;
    std::string PublicBase(const httplib::Request& req) const;

    CloudService& cloud;
    SocialAccounts& social;
    Store& store;
    ServerOptions options;
    std::string apiKeyDigest;
    std::unique_ptr<SocialGraph> graph;
    std::unique_ptr<AssetHost> assets;
    std::unique_ptr<httplib::Server> http;
};

} // namespace plonk::server
