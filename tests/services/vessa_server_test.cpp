/*
 * Runs the HTTP client and the service built on it against a real loopback server, and checks both
 * ends: what reached the server, and what the caller, the log and the analytics file got. The
 * fixture points the configured base address at that server. A test swaps the server's reply where
 * it needs another answer, starts a request, then steps the engine until the answer has been
 * handled. The server thread records requests under a mutex and the test thread reads a copy.
 * Client options and the poll wait are static, so whoever changes them puts them back.
 */
#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <thread>

#include "services/vessa_server.hpp"
#include "services_fixture.hpp"

namespace {
// A loopback server on an ephemeral port that records what it was sent.
class LoopbackServer {
public:
    struct Seen {
        std::string method, path, body, apiKey, contentType;
    };
    // The order matters: handlers first, then the port, then the thread. The final wait makes sure
    // that the listening loop is up before a test can send anything or the destructor can stop it.
    LoopbackServer() {
        // The pattern matches any path, so a request to a wrong path is recorded too and shows up
        // in the test's comparison.
        server.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
        server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res); });
        // One request per connection, so stopping never waits out a kept-alive socket.
        server.set_keep_alive_max_count(1);
        // The port is bound on the calling thread, so it is known before the listening thread
        // starts and Base() needs no lock to read it.
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() makes listen_after_bind return, which lets the join finish. Destroying a std::thread
    // that is still joinable would end the whole process.
    ~LoopbackServer() {
        server.stop();
        thread.join();
    }
    // The trailing slash is part of the contract: callers append the function name as it is, so
    // the base plus "cognito" gives the path /puzzle/cognito.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port) + "/puzzle/"; }
    // Hands out a copy made under the lock, so the result stays stable while the server thread may
    // still be adding to the original.
    std::vector<Seen> Requests() {
        std::lock_guard<std::mutex> lock(mutex);
        return seen;
    }
    // Called on a server thread and outside the lock. A test assigns it before sending the request
    // that it should answer.
    std::function<void(const httplib::Request&, httplib::Response&)> reply = [](auto&, auto& res) {
        res.set_content(R"({"Item":{"Version":"1.2.3"}})", "application/json");
    };

private:
    void Handle(const httplib::Request& req, httplib::Response& res) {
        {
            // The lock covers only the recording and ends before reply runs. A reply that sleeps
            // therefore blocks no call to Requests(), and its request is already counted while it
            // sleeps.
            std::lock_guard<std::mutex> lock(mutex);
            seen.push_back({req.method, req.path, req.body, req.get_header_value("x-api-key"),
                            req.get_header_value("Content-Type")});
        }
        reply(req, res);
    }
    httplib::Server server;
    std::thread thread;
    std::mutex mutex;
    std::vector<Seen> seen;
    int port = 0;
};

// The configured key for these tests: expected in the x-api-key header and in no log line.
const char* const kApiKey = "k3rY7qc7bO4ty7uT5dc9qR7pw9iO0ud7uR4kKEOC";
} // namespace

class VessaServerTest : public ServicesTest {
protected:
    // The loopback member is constructed before SetUp runs, so its port is already known here.
    // GoogleTest builds a new fixture for each test, so each one starts with an empty record of
    // requests.
    void SetUp() override {
        ServicesTest::SetUp();
        HttpClient::SetPollWaitMs(5);
        AppConfig::Current().apiBaseUrl = loopback.Base();
        AppConfig::Current().apiKey = kApiKey;
        // The argument is how long a failed connection keeps the network marked as unreachable. A
        // later test installs the probe again with 0 to end that wait at once.
        HttpClient::InstallReachabilityProbe(30);
    }
    void TearDown() override {
        HttpClient::SetPollWaitMs(0);
        ServicesTest::TearDown();
    }
    // Runs a task on the client until it ends.
    void Run(Task task) {
        // A failed ASSERT_TRUE returns only from this helper, so after a time-out the calling test
        // still goes on to its own checks.
        Coroutine c = VessaServer::Instance()->StartCoroutine(std::move(task));
        ASSERT_TRUE(Engine::RunUntil([&] { return !c.Running(); }, 4000)) << "the request never finished";
    }
    LoopbackServer loopback;
};

TEST_F(VessaServerTest, VersionRequestBodyAndUrl) {
    auto* vs = VessaServer::Instance();
    LogCapture log;
    Run(vs->WaitGetVersion());
    EXPECT_TRUE(vs->IsGetVersionDone());
    auto seen = loopback.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].path, "/puzzle/dynamodb");
    // Compared as text, not as parsed JSON, so the order of the members and the absence of spaces
    // are part of what is checked.
    EXPECT_EQ(seen[0].body,
              R"({"operation":"read","payload":{"TableName":"VersionData","Key":{"Title":"Plonkaroo","Platform":")" +
                  Application::platform() + "\"}}}");
    EXPECT_EQ(seen[0].contentType, "application/json");
    EXPECT_EQ(seen[0].apiKey, kApiKey);
    EXPECT_TRUE(log.Contains("VESSASERVER::WaitVersion Start..."));
    EXPECT_TRUE(log.Contains("VESSASERVER::request body = {\"operation\":\"read\""));
    EXPECT_TRUE(log.Contains("VESSASERVER::WaitVersion End..."));
    for (auto& line : log.lines) EXPECT_EQ(line.text.find(kApiKey), std::string::npos) << line.text;

    EXPECT_EQ(vs->GetJSONDataFromServer(), R"({"Item":{"Version":"1.2.3"}})");
    // The getter hands the answer out once: the first call returns the body and leaves nothing for
    // the second.
    EXPECT_EQ(vs->GetJSONDataFromServer(), "") << "read once";
    EXPECT_EQ(vs->resultError, std::nullopt);
}

TEST_F(VessaServerTest, SyncGoesToTheFunctionUrlAndKeepsTheTokenOutOfTheLog) {
    auto* vs = VessaServer::Instance();
    std::vector<std::pair<std::optional<std::string>, std::string>> answers;
    int answered = 0;
    vs->SubscribeCognitoSync([&](int request, const std::optional<std::string>& e, const std::string& d) {
        answered = request;
        answers.emplace_back(e, d);
    });
    loopback.reply = [](auto&, auto& res) { res.set_content(R"({"DatasetSyncCount":3})", "application/json"); };
    LogCapture log;
    const std::string payload = R"({"IdentityId":"","Token":"tok-SECRET-123","Dataset":{"DatasetSyncCount":0}})";
    // Returns before there is an answer. The subscriber is called later, while the engine runs,
    // and gets the 7 back as its first argument.
    vs->WaitCognitoSync(payload, 7);
    ASSERT_TRUE(Engine::RunUntil([&] { return !answers.empty(); }, 4000));
    EXPECT_EQ(answered, 7) << "the answer says which sync it answers";
    auto seen = loopback.Requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].path, "/puzzle/cognito") << "the function name is appended directly";
    EXPECT_EQ(seen[0].body, payload) << "the server gets the token";
    EXPECT_EQ(answers[0].first, std::nullopt);
    EXPECT_EQ(answers[0].second, R"({"DatasetSyncCount":3})");
    // The logged text is the payload with the Token member taken out and the other members left in
    // order, while the body sent above still contains it.
    EXPECT_TRUE(log.Contains(R"(OnWaitCognitoSync >>> {"IdentityId":"","Dataset":{"DatasetSyncCount":0}})"));
    for (auto& line : log.lines) EXPECT_EQ(line.text.find("tok-SECRET-123"), std::string::npos) << line.text;
}

TEST_F(VessaServerTest, FailingStatusIsAnErrorWithTheBody) {
    loopback.reply = [](auto&, auto& res) {
        res.status = 403;
        res.set_content(R"({"message":"Forbidden"})", "application/json");
    };
    auto* vs = VessaServer::Instance();
    std::optional<std::string> error;
    std::string data;
    vs->SubscribeCognitoSync([&](int, auto& e, auto& d) { error = e, data = d; });
    // The request number is left to its default, as only the error and the data matter here.
    vs->WaitCognitoSync("{}");
    ASSERT_TRUE(Engine::RunUntil([&] { return error.has_value(); }, 4000));
    // The error is the protocol and the status code. The body is passed on beside it, so a
    // subscriber can still read the server's message.
    EXPECT_EQ(*error, "HTTP/1.1 403");
    EXPECT_EQ(data, R"({"message":"Forbidden"})");
}

TEST_F(VessaServerTest, NoNetworkMakesNoRequest) {
    auto* vs = VessaServer::Instance();
    // A marker value: it survives only if the coroutine ends without storing or clearing a result.
    vs->resultData = "earlier";
    // An empty base address counts as having no network. The coroutine must still end and report
    // itself done, or its callers would wait forever.
    AppConfig::Current().apiBaseUrl = "";
    Run(vs->WaitGetVersion());
    EXPECT_TRUE(vs->IsGetVersionDone());
    EXPECT_EQ(vs->resultData, "earlier") << "result fields untouched";
    EXPECT_TRUE(loopback.Requests().empty());
}

TEST_F(VessaServerTest, FailedConnectionMeansNoNetworkForAWhile) {
    auto* vs = VessaServer::Instance();
    // A port nobody listens on: bind one without listening and give it back.
    int deadPort = 0;
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        // Zeroing the address leaves the port at 0, which asks the system to pick a free one.
        // getsockname then reads back which one it was.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        deadPort = ntohs(addr.sin_port);
        close(fd);
    }
    AppConfig::Current().apiBaseUrl = "http://127.0.0.1:" + std::to_string(deadPort) + "/puzzle/";
    // A new base address alone does not change reachability. Only the failed connection below
    // does.
    EXPECT_TRUE(Network::IsReachable());
    Run(vs->WaitGetVersion());
    ASSERT_TRUE(vs->resultError.has_value());
    EXPECT_FALSE(Network::IsReachable());
    HttpClient::InstallReachabilityProbe(0);
    EXPECT_TRUE(Network::IsReachable()) << "tried again once the wait is over";
}

TEST_F(VessaServerTest, TransportSafetyRules) {
    std::string why;
    for (const char* ok : {"https://api.plonkaroo.invalid/puzzle/", "http://127.0.0.1:1/x", "http://localhost/x",
                           "http://[::1]:8/x", "http://127.8.9.10/x"})
        EXPECT_TRUE(HttpClient::IsAllowedUrl(ok, &why)) << ok << ": " << why;
    for (const char* bad : {"http://example.org/puzzle/", "http://10.0.0.1/x", "ftp://127.0.0.1/x",
                            "file:///etc/passwd", "http://127.0.0.1.example.org/x", "not a url"})
        EXPECT_FALSE(HttpClient::IsAllowedUrl(bad)) << bad;
    auto refused = HttpClient::Get("http://example.org/");
    // A refused address finishes inside Get itself, with no polling and nothing sent.
    EXPECT_TRUE(refused->isDone);
    EXPECT_EQ(refused->error, "plain http is only allowed to a loopback address");

    // Redirects are not followed: the key would go with them.
    loopback.reply = [](const httplib::Request& req, httplib::Response& res) {
        if (req.path == "/puzzle/moved") res.set_redirect("/puzzle/elsewhere");
        else res.set_content(std::string(4096, 'x'), "text/plain");
    };
    auto moved = VessaServer::Instance()->POST(loopback.Base() + "moved", "{}");
    ASSERT_TRUE(Engine::RunUntil(
        [&] {
            // No coroutine drives a request made directly, so the test has to poll for it to
            // advance.
            HttpClient::Poll();
            return moved->isDone;
        },
        4000));
    // The 302 itself is the final response. Following it would have added a second request, for
    // /puzzle/elsewhere.
    EXPECT_EQ(moved->responseCode, 302);
    EXPECT_EQ(loopback.Requests().size(), 1u);

    // A server that does not answer in time: an error, but the network stays reachable.
    loopback.reply = [](auto&, auto& res) {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        res.set_content("late", "text/plain");
    };
    // The limit of 100 ms runs out well before the reply's 400 ms sleep ends.
    HttpClient::Options().totalTimeoutMs = 100;
    auto slow = HttpClient::Get(loopback.Base() + "slow");
    ASSERT_TRUE(Engine::RunUntil(
        [&] {
            HttpClient::Poll();
            return slow->isDone;
        },
        4000));
    EXPECT_TRUE(slow->error.has_value());
    // A time-out sets an error but not connectionFailed, so it does not start the wait during
    // which the network counts as unreachable.
    EXPECT_FALSE(slow->connectionFailed);
    EXPECT_TRUE(Network::IsReachable());
    // A default-constructed HttpOptions supplies the value to put back, so the next request and
    // later tests get the normal limit.
    HttpClient::Options().totalTimeoutMs = HttpOptions{}.totalTimeoutMs;

    loopback.reply = [](auto&, auto& res) { res.set_content(std::string(4096, 'x'), "text/plain"); };
    HttpClient::Options().maxResponseBytes = 1000;
    auto big = HttpClient::Get(loopback.Base() + "big");
    ASSERT_TRUE(Engine::RunUntil(
        [&] {
            HttpClient::Poll();
            return big->isDone;
        },
        4000));
    EXPECT_EQ(big->error, "response is larger than allowed");
    // The body has 4096 bytes against a limit of 1000. The request fails, and what was kept never
    // exceeds the limit.
    EXPECT_LE(big->data.size(), 1000u);
    HttpClient::Options().maxResponseBytes = HttpOptions{}.maxResponseBytes;
}

TEST_F(VessaServerTest, EventsGoToTheAnalyticsLogOnceTheSdkIsUp) {
    auto* vs = VessaServer::Instance();
    vs->LogEvent("facebook", "logout");
    EXPECT_FALSE(std::ifstream(SocialSdk::AnalyticsLogPath()).good()) << "dropped before the SDK is initialised";
    SocialSdk::Init();
    vs->LogEvent("facebook", "logout");
    // Stage 125 gives gameplay_001 and stage125, and stage 7 gives gameplay_000 and stage007: the
    // stage number is padded to three digits and the category changes with the hundreds.
    vs->LogEvent(VessaServer::GameplayCategory(125), VessaServer::StageAction(125), "win", 4LL);
    // The value may be a number or a string and is written as the type it was given.
    vs->LogEvent(VessaServer::GameplayCategory(7), VessaServer::StageAction(7), "lose", std::string("red:3"));
    vs->LogScreen("title");
    std::ifstream in(SocialSdk::AnalyticsLogPath());
    std::vector<Json> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(*ParseJson(line));
    // Three events and one screen since Init. The event logged before it is not caught up on.
    ASSERT_EQ(lines.size(), 4u);
    const std::string version = Application::version;
    EXPECT_EQ(lines[0]["event"], "facebook");
    EXPECT_EQ(lines[0]["parameters"], Json::parse(R"({"version":")" + version + R"(","eventAction":"logout"})"));
    EXPECT_FALSE(lines[0].contains("valueToSum"));
    EXPECT_EQ(lines[1]["event"], "gameplay_001");
    EXPECT_EQ(lines[1]["parameters"],
              Json::parse(R"({"version":")" + version + R"(","eventAction":"stage125","eventLabel":"win","value":4})"));
    EXPECT_EQ(lines[2]["event"], "gameplay_000");
    EXPECT_EQ(lines[2]["parameters"]["eventAction"], "stage007");
    EXPECT_EQ(lines[2]["parameters"]["value"], "red:3");
    EXPECT_EQ(lines[3]["event"], "scene_title");
    // A screen becomes an event with the prefix scene_ and carries no parameters, not even the
    // version that the other events have.
    EXPECT_EQ(lines[3]["parameters"], Json::object());
}
