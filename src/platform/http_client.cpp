/*
 * Runs HTTP requests side by side on one libcurl multi handle. Start checks the address,
 * configures a transfer and puts it on the active list; Poll moves the transfers on and hands each
 * finished one to Complete, which takes it off the list and records the outcome. A refused request
 * comes back already done with its error, so callers treat it like any other failure. The shared
 * state has no locking, so all calls belong on one thread.
 */
#include "http_client.hpp"

#include <curl/curl.h>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>

#include "app_config.hpp"
#include "log.hpp"
#include "network.hpp"
#include "time.hpp"

// libcurl keeps pointers to the header list and the body instead of copying them, so both live
// here for as long as the request does.
struct HttpRequest::Impl {
    CURL* easy = nullptr;
    curl_slist* headers = nullptr;
    std::string body;
    size_t limit = 0;
    bool tooLarge = false;
};

HttpRequest::HttpRequest() : impl(std::make_unique<Impl>()) {}
// The easy handle goes first because it still points at the header list. It has left the multi
// handle by now: the active list holds a reference to the request until Complete or CancelAll has
// removed it.
HttpRequest::~HttpRequest() {
    if (impl->easy) curl_easy_cleanup(impl->easy);
    if (impl->headers) curl_slist_free_all(impl->headers);
}

namespace {

struct State {
    CURLM* multi = nullptr;
    std::vector<HttpRequestPtr> active;
    long lastPollFrame = -1;
    int pollWaitMs = 0;
    HttpOptions options;
    // Set by Complete when a host cannot be reached, cleared by the next transfer that succeeds,
    // and read by the reachability probe. A steady clock keeps the interval right when the system
    // time changes.
    std::optional<std::chrono::steady_clock::time_point> lastConnectFailure;
    double retrySeconds = 30;
};

State& S() {
    static State s;
    return s;
}

CURLM* Multi() {
    if (!S().multi) {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        S().multi = curl_multi_init();
    }
    return S().multi;
}

size_t OnBody(char* ptr, size_t size, size_t count, void* user) {
    auto* req = static_cast<HttpRequest*>(user);
    size_t n = size * count;
    // The whole chunk is dropped if it would pass the limit; a body of exactly the limit is
    // accepted. Returning less than n makes libcurl fail with a general write error, so the flag
    // tells Complete the real cause.
    if (req->data.size() + n > req->impl->limit) {
        req->impl->tooLarge = true;
        return 0; // aborts the transfer
    }
    req->data.append(ptr, n);
    return n;
}

bool IsLoopbackHost(std::string host) {
    // A URL writes an IPv6 host in brackets, which inet_pton does not accept: "[::1]" becomes
    // "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host == "localhost") return true;
    in_addr v4;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6;
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) return IN6_IS_ADDR_LOOPBACK(&v6);
    return false;
}

void Finish(const HttpRequestPtr& req, std::optional<std::string> error) {
    req->isDone = true;
    req->error = std::move(error);
}

HttpRequestPtr Start(const std::string& method, const std::string& url, const std::string* body,
                     const std::vector<std::pair<std::string, std::string>>& headers) {
    auto req = std::make_shared<HttpRequest>();
    req->url = url;
    req->method = method;
    std::string why;
    // Refused before a curl handle exists, so such a request never enters the active list.
    if (!HttpClient::IsAllowedUrl(url, &why)) {
        Finish(req, why);
        return req;
    }
    const HttpOptions& o = S().options;
    CURL* e = curl_easy_init();
    req->impl->easy = e;
    req->impl->limit = o.maxResponseBytes;
    curl_easy_setopt(e, CURLOPT_URL, url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is therefore delivered as the answer: a 302 ends without an error, with
    // responseCode 302.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for its time-outs, which would affect the whole process.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, o.connectTimeoutMs);
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, o.totalTimeoutMs);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, o.lowSpeedBytesPerSecond);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, o.lowSpeedSeconds);
    // Stops a response whose announced length is too large before its body is read; OnBody covers
    // those that announce none.
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(o.maxResponseBytes));
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    // These raw pointers stay valid because the active list shares ownership of the request until
    // its handle is removed.
    curl_easy_setopt(e, CURLOPT_WRITEDATA, req.get());
    curl_easy_setopt(e, CURLOPT_PRIVATE, req.get());
    curl_easy_setopt(e, CURLOPT_USERAGENT, (Application::productName + "/" + Application::version).c_str());
    for (auto& [name, value] : headers)
        req->impl->headers = curl_slist_append(req->impl->headers, (name + ": " + value).c_str());
    if (body) {
        // Copied because CURLOPT_POSTFIELDS stores only the pointer, and the caller's string may
        // be gone before the transfer ends. The explicit size below lets the body contain zero
        // bytes.
        req->impl->body = *body;
        // No "Expect: 100-continue" round trip for small JSON bodies.
        req->impl->headers = curl_slist_append(req->impl->headers, "Expect:");
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_POSTFIELDS, req->impl->body.data());
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(req->impl->body.size()));
    } else {
        curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
    }
    // Set after the last append, since the first append changes the list's head from null.
    if (req->impl->headers) curl_easy_setopt(e, CURLOPT_HTTPHEADER, req->impl->headers);
    if (curl_multi_add_handle(Multi(), e) != CURLM_OK) {
        Finish(req, std::string("the request could not be started"));
        return req;
    }
    // Nothing has been sent yet; the transfer begins with the next Poll that does its work.
    S().active.push_back(req);
    return req;
}

void Complete(HttpRequest* raw, CURLcode rc) {
    auto& active = S().active;
    auto it = std::find_if(active.begin(), active.end(), [&](auto& p) { return p.get() == raw; });
    if (it == active.end()) return;
    // Keeps the request alive after the erase, even if the caller has dropped its own handle.
    HttpRequestPtr req = *it;
    active.erase(it);
    curl_multi_remove_handle(Multi(), req->impl->easy);
    curl_easy_getinfo(req->impl->easy, CURLINFO_RESPONSE_CODE, &req->responseCode);
    if (rc == CURLE_OK) {
        // Any complete answer, even a 500, proves that the host can be reached.
        S().lastConnectFailure.reset();
        if (req->responseCode >= 400) Finish(req, "HTTP/1.1 " + std::to_string(req->responseCode));
        else Finish(req, std::nullopt);
        return;
    }
    // Tested first, because the abort in OnBody arrives here as a write error whose text would
    // hide the cause.
    if (req->impl->tooLarge || rc == CURLE_FILESIZE_EXCEEDED) {
        Finish(req, std::string("response is larger than allowed"));
        return;
    }
    // A time-out counts as unreachable only when no connection was ever made; a slow server is not "no network".
    curl_off_t connectedAfter = 0;
    // The time is in microseconds and stays 0 without a connection. A time-out with 0 marks the
    // host unreachable; one with 40000 (connected after 40 ms) is an ordinary error.
    curl_easy_getinfo(req->impl->easy, CURLINFO_CONNECT_TIME_T, &connectedAfter);
    if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST || rc == CURLE_COULDNT_RESOLVE_PROXY ||
        (rc == CURLE_OPERATION_TIMEDOUT && connectedAfter == 0)) {
        req->connectionFailed = true;
        S().lastConnectFailure = std::chrono::steady_clock::now();
    }
    Finish(req, std::string(curl_easy_strerror(rc)));
}

} // namespace

HttpRequestPtr HttpClient::Get(const std::string& url,
                               const std::vector<std::pair<std::string, std::string>>& headers) {
    return Start("GET", url, nullptr, headers);
}

HttpRequestPtr HttpClient::Post(const std::string& url, const std::string& body,
                                const std::vector<std::pair<std::string, std::string>>& headers) {
    return Start("POST", url, &body, headers);
}

void HttpClient::Poll() {
    if (S().active.empty()) return;
    // Several tasks may await requests in the same frame; the first call does the work for all of
    // them.
    if (S().lastPollFrame == Time::frameCount) return;
    S().lastPollFrame = Time::frameCount;
    int running = 0;
    if (S().pollWaitMs > 0) curl_multi_poll(Multi(), nullptr, 0, S().pollWaitMs, nullptr);
    curl_multi_perform(Multi(), &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(Multi(), &left)) {
        if (msg->msg != CURLMSG_DONE) continue;
        HttpRequest* raw = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &raw);
        // Complete removes the handle, after which msg may no longer be valid. The result is
        // passed by value, and msg is not used again.
        Complete(raw, msg->data.result);
    }
}

// Holds its own reference to the request while suspended. A null or already finished request ends
// the task without waiting a frame.
Task HttpClient::Await(HttpRequestPtr request) {
    if (!request) co_return;
    Poll();
    while (!request->isDone) {
        co_await NextFrame();
        Poll();
    }
}

size_t HttpClient::ActiveCount() { return S().active.size(); }
// Start reads these values for each request, so a change affects later requests and not those
// already running.
HttpOptions& HttpClient::Options() { return S().options; }
void HttpClient::SetPollWaitMs(int ms) { S().pollWaitMs = std::max(0, ms); }

bool HttpClient::IsAllowedUrl(const std::string& url, std::string* why) {
    auto refuse = [&](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    CURLU* u = curl_url();
    // Uses libcurl's own parser, so the check and the transfer read the address alike. An address
    // without a scheme fails here.
    bool parsed = curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* scheme = nullptr;
    char* host = nullptr;
    if (parsed) {
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
    }
    std::string s = scheme ? scheme : "", h = host ? host : "";
    curl_free(scheme);
    curl_free(host);
    curl_url_cleanup(u);
    if (!parsed || h.empty()) return refuse("the address is not a valid URL");
    if (s == "https") return true;
    if (s == "http" && IsLoopbackHost(h)) return true;
    if (s == "http") return refuse("plain http is only allowed to a loopback address");
    return refuse("only http and https addresses are allowed");
}

void HttpClient::InstallReachabilityProbe(double retrySeconds) {
    S().retrySeconds = retrySeconds;
    Network::SetProbe([] {
        if (AppConfig::Current().apiBaseUrl.empty()) return NetworkReachability::NotReachable;
        if (auto failed = S().lastConnectFailure) {
            std::chrono::duration<double> since = std::chrono::steady_clock::now() - *failed;
            // With 30 seconds, a failure 12 seconds ago reports not reachable. After 30 it reports
            // reachable again without proof, so that callers make a new attempt.
            if (since.count() < S().retrySeconds) return NetworkReachability::NotReachable;
        }
        return NetworkReachability::ReachableViaLocalAreaNetwork;
    });
}

void HttpClient::ResetReachability() { S().lastConnectFailure.reset(); }

void HttpClient::CancelAll() {
    for (auto& req : S().active) {
        // Each handle must leave the multi handle before the list is cleared, which may free the
        // request. Waiting tasks see isDone and end with the error; reachability is unaffected.
        curl_multi_remove_handle(Multi(), req->impl->easy);
        Finish(req, std::string("the request was cancelled"));
    }
    S().active.clear();
}
