#pragma once
// HTTP(S) on the libcurl multi interface, polled on the main thread. A request is a shared handle that a
// task awaits (`co_await HttpClient::Await(request)`); its outcome is an error text (none on success),
// the status code and the body.
//
// Safety rules that no caller can switch off: certificates and host names are always verified; plain
// HTTP goes only to a loopback address; redirects are never followed (a custom header such as the API
// key would follow them to another host); connect, total and low-speed time-outs; a response size limit
// enforced while receiving. A status of 400 or more is an error.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "task.hpp"

struct HttpOptions {
    long connectTimeoutMs = 10000;
    long totalTimeoutMs = 30000;
    long lowSpeedBytesPerSecond = 16; // below this for lowSpeedSeconds: give up
    long lowSpeedSeconds = 15;
    size_t maxResponseBytes = 8 * 1024 * 1024;
};

class HttpRequest {
public:
    std::string url;
    std::string method;               // "GET" or "POST"
    std::optional<std::string> error; // none on success
    long responseCode = 0;
    std::string data; // the body as received (text and bytes alike)
    bool isDone = false;
    // True when the failure was reaching the host at all (refused, unresolved, timed out).
    bool connectionFailed = false;

    struct Impl;
    std::unique_ptr<Impl> impl;
    HttpRequest();
    ~HttpRequest();
};
using HttpRequestPtr = std::shared_ptr<HttpRequest>;

class HttpClient {
public:
    static HttpRequestPtr Get(const std::string& url,
                              const std::vector<std::pair<std::string, std::string>>& headers = {});
    static HttpRequestPtr Post(const std::string& url, const std::string& body,
                               const std::vector<std::pair<std::string, std::string>>& headers);
    // Drives every transfer once; runs at most once per frame however often it is called.
    static void Poll();
    // Waits frame by frame (polling) until the request is done.
    static Task Await(HttpRequestPtr request);
    static size_t ActiveCount();

    static HttpOptions& Options();
    // How long Poll may wait for socket activity (ms); 0 never blocks. Headless tests use a few ms so a
    // loopback answer arrives in a handful of frames.
    static void SetPollWaitMs(int ms);
    // Plain http:// is only allowed to 127.0.0.0/8, ::1 and "localhost".
    static bool IsAllowedUrl(const std::string& url, std::string* why = nullptr);

    // Network reachability for Network::Reachability(): no configured API server, or a recent failure to
    // connect to one, means not reachable. After `retrySeconds` a new attempt is allowed.
    static void InstallReachabilityProbe(double retrySeconds = 30);
    static void ResetReachability();
    // Cancels every transfer (shutdown, tests).
    static void CancelAll();
};
