#include "api_server.hpp"

#include <httplib.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <mutex>

#include "crypto.hpp"
#include "friend_picture.hpp"

namespace plonk::server {
namespace {

void Reply(httplib::Response& res, const ApiResult& result) {
    res.status = result.status;
    // Replace rather than throw on text that is not UTF-8 (a message quoting part of a key, say).
    res.set_content(result.body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json");
}

void Refuse(httplib::Response& res, int status, const std::string& message) {
    Reply(res, ApiResult::Error(status, message));
    // The body may be unread; a fresh connection keeps the next request from parsing its rest.
    res.set_header("Connection", "close");
}

// The Content-Length header as a number; 0 when absent, the largest value when unreadable.
uint64_t DeclaredLength(const httplib::Request& req) {
    if (!req.has_header("Content-Length")) return 0;
    std::string text = req.get_header_value("Content-Length");
    uint64_t n = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || n > UINT64_MAX / 10 - 1) return UINT64_MAX;
        n = n * 10 + uint64_t(c - '0');
    }
    return text.empty() ? UINT64_MAX : n;
}

std::mutex logMutex;

// The token of an "Authorization: Bearer TOKEN" header; "" when there is none.
std::string BearerToken(const httplib::Request& req) {
    std::string value = req.get_header_value("Authorization");
    if (value.size() < 7) return "";
    std::string scheme = value.substr(0, 7);
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "bearer " ? value.substr(7) : "";
}

void LogLine(const std::string& line) {
    std::lock_guard guard(logMutex);
    std::cerr << "plonkaroo-server: " << line << '\n';
}

// Reads the body through httplib's decoder, stopping as soon as the decoded size passes the limit, so a
// chunked or compressed body costs at most the limit in memory.
bool ReadBody(const httplib::ContentReader& reader, size_t limit, std::string& body, bool& tooLarge) {
    tooLarge = false;
    bool ok = reader([&](const char* data, size_t length) {
        if (body.size() + length > limit) {
            tooLarge = true;
            return false;
        }
        body.append(data, length);
        return true;
    });
    return ok && !tooLarge;
}
} // namespace

int DefaultThreads() { return std::max(64, 8 * int(std::thread::hardware_concurrency())); }

ApiServer::ApiServer(CloudService& cloud, SocialAccounts& social, Store& store, ServerOptions optionsIn)
    : cloud(cloud), social(social), store(store), options(std::move(optionsIn)) {
    if (options.apiKey.empty()) throw std::runtime_error("no API key given");
    apiKeyDigest = Sha256(options.apiKey);
    options.apiKey.clear();
    graph = std::make_unique<SocialGraph>(store, social);
    if (!options.assetsDir.empty()) assets = std::make_unique<AssetHost>(options.assetsDir);
    if (options.tlsCert.empty() != options.tlsKey.empty())
        throw std::runtime_error("--tls-cert and --tls-key go together");
    if (!options.tlsCert.empty()) {
        auto tls = std::make_unique<httplib::SSLServer>(options.tlsCert.c_str(), options.tlsKey.c_str());
        if (!tls->is_valid()) throw std::runtime_error("cannot load the TLS certificate or key");
        http = std::move(tls);
    } else {
        http = std::make_unique<httplib::Server>();
    }
    int threads = options.threads;
    if (threads <= 0) threads = DefaultThreads();
    // A kept-alive connection holds its thread between requests, so the pool must cover the connections
    // expected at once; the library's default closes a connection after 5 requests.
    http->new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
    http->set_tcp_nodelay(true);
    http->set_keep_alive_max_count(size_t(options.keepAliveRequests));
    http->set_keep_alive_timeout(options.keepAliveSeconds);
    http->set_read_timeout(10, 0);
    http->set_write_timeout(10, 0);
    http->set_payload_max_length(options.maxBody);
    Routes();
}

ApiServer::~ApiServer() = default;

void ApiServer::Routes() {
    http->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (IsPublicPath(req)) return httplib::Server::HandlerResponse::Unhandled;
        std::string given = req.get_header_value("x-api-key");
        if (!ConstantTimeEquals(Sha256(given), apiKeyDigest)) {
            Refuse(res, 403, "forbidden");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http->set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (!res.body.empty()) return;
        const char* message = res.status == 404   ? "not found"
                              : res.status == 413 ? "body too large"
                              : res.status == 415 ? "unsupported content encoding"
                                                  : "bad request";
        Reply(res, ApiResult::Error(res.status, message));
    });
    http->set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr ep) {
        std::string what = "unknown";
        try {
            if (ep) std::rethrow_exception(ep);
        } catch (const std::exception& e) {
            what = e.what();
        } catch (...) {
        }
        LogLine("internal error: " + what);
        Reply(res, ApiResult::Error(500, "internal error"));
    });
    if (options.logRequests) {
        // Method, path and status only: bodies carry access tokens and passwords.
        http->set_logger([](const httplib::Request& req, const httplib::Response& res) {
            LogLine(req.method + " " + req.path + " " + std::to_string(res.status));
        });
    }

    // The handler sees the body read within the limits, and the request for its headers.
    using Handler = std::function<ApiResult(const httplib::Request&, const std::string&)>;
    auto postWith = [this](const std::string& path, Handler handler) {
        http->Post(path, [this, handler](const httplib::Request& req, httplib::Response& res,
                                         const httplib::ContentReader& reader) {
            if (DeclaredLength(req) > options.maxBody) {
                Refuse(res, 413, "body too large");
                return;
            }
            std::string body;
            bool tooLarge = false;
            if (!ReadBody(reader, options.maxBody, body, tooLarge)) {
                Refuse(res, tooLarge ? 413 : 400, tooLarge ? "body too large" : "unreadable body");
                return;
            }
            try {
                Reply(res, handler(req, body));
            } catch (const StoreError& e) {
                LogLine("storage error: " + std::string(e.what()));
                Reply(res, ApiResult::Error(500, "storage error"));
            }
        });
    };
    auto post = [&](const std::string& path, std::function<ApiResult(const std::string&)> handler) {
        postWith(path, [handler](const httplib::Request&, const std::string& body) { return handler(body); });
    };
    post(options.basePath + "cognito", [this](const std::string& body) { return cloud.Cognito(body); });
    post(options.basePath + "dynamodb", [this](const std::string& body) { return cloud.Dynamodb(body); });
    post("/social/signup", [this](const std::string& body) { return social.SignUp(body); });
    post("/social/login", [this](const std::string& body) { return social.Login(body); });
    postWith("/social/graph/me/apprequests", [this](const httplib::Request& req, const std::string& body) {
        return graph->SendAppRequests(BearerToken(req), body);
    });
    postWith("/social/graph/me/feed", [this](const httplib::Request& req, const std::string& body) {
        return graph->PostFeed(BearerToken(req), body);
    });
    SocialGraphRoutes();
    AssetRoutes();
    http->Get("/healthz", [this](const httplib::Request&, httplib::Response& res) {
        bool ok = false;
        try {
            ok = store.Ping();
        } catch (const StoreError& e) {
            LogLine("health check: " + std::string(e.what()));
        }
        Reply(res, ok ? ApiResult::Ok(Json{{"status", "ok"}}) : ApiResult::Error(503, "storage unavailable"));
    });
}

void ApiServer::SocialGraphRoutes() {
    auto get = [this](const std::string& path, std::function<ApiResult(const httplib::Request&)> handler) {
        http->Get(path, [handler](const httplib::Request& req, httplib::Response& res) {
            try {
                Reply(res, handler(req));
            } catch (const StoreError& e) {
                LogLine("storage error: " + std::string(e.what()));
                Reply(res, ApiResult::Error(500, "storage error"));
            }
        });
    };
    get("/social/graph/me/invitable_friends", [this](const httplib::Request& req) {
        return graph->InvitableFriends(BearerToken(req), req.get_param_value("fields"), req.get_param_value("limit"),
                                       PublicBase(req));
    });
    get("/social/graph/me/apprequests", [this](const httplib::Request& req) {
        return graph->ListAppRequests(BearerToken(req), req.get_param_value("box") == "sent");
    });
    get("/social/graph/me/feed", [this](const httplib::Request& req) { return graph->ListFeed(BearerToken(req)); });
    http->Get(R"(/social/picture/[^/]+)", [](const httplib::Request& req, httplib::Response& res) {
        auto picture = SocialGraph::ParsePicturePath(req.path, req.get_param_value("size"));
        if (!picture) {
            Reply(res, ApiResult::Error(404, "not found"));
            return;
        }
        res.set_content(FriendPicturePng(picture->first, picture->second), "image/png");
        res.set_header("Cache-Control", "public, max-age=86400");
    });
}

void ApiServer::AssetRoutes() {
    http->Get(R"(/games/.*)", [this](const httplib::Request& req, httplib::Response& res) {
        std::shared_ptr<AssetHost::File> file;
        if (assets) file = assets->Open(std::string_view(req.path).substr(7));
        if (!file) {
            Reply(res, ApiResult::Error(404, "not found"));
            return;
        }
        res.set_header("X-Content-Type-Options", "nosniff");
        const uint64_t size = file->size;
        res.set_content_provider(size_t(size), file->contentType,
                                 [file](size_t offset, size_t length, httplib::DataSink& sink) {
                                     char buffer[64 * 1024];
                                     ssize_t n = pread(file->fd, buffer, std::min(length, sizeof buffer), off_t(offset));
                                     if (n <= 0) return false; // shrunk under us: end the answer short
                                     return sink.write(buffer, size_t(n));
                                 });
    });
}

bool ApiServer::IsPublicPath(const httplib::Request& req) const {
    if (req.method != "GET" && req.method != "HEAD") return false;
    return req.path.rfind("/games/", 0) == 0 || req.path.rfind("/social/picture/", 0) == 0;
}

std::string ApiServer::PublicBase(const httplib::Request& req) const {
    if (!options.publicUrl.empty()) return options.publicUrl;
    // The address the client used, when it is a plain host and port; otherwise the one listened on.
    std::string host = req.get_header_value("Host");
    bool plain = !host.empty() && host.size() <= 255;
    for (char c : host) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                                          c == ':' || c == '[' || c == ']');
    if (!plain) host = options.host + ":" + std::to_string(options.port);
    return (options.tlsCert.empty() ? "http://" : "https://") + host;
}

int ApiServer::Bind() {
    int port = options.port == 0 ? http->bind_to_any_port(options.host.c_str())
                                 : (http->bind_to_port(options.host.c_str(), options.port) ? options.port : -1);
    if (port < 0) throw std::runtime_error("cannot listen on " + options.host + ":" + std::to_string(options.port));
    options.port = port;
    return port;
}

void ApiServer::Serve() { http->listen_after_bind(); }

void ApiServer::Stop() { http->stop(); }

} // namespace plonk::server
