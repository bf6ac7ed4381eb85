// The real server on loopback and two game clients, each with its own data folder, on one social account.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "platform/social_dev_login.hpp"
#include "sync_fixture.hpp"

namespace {
const char* const kServerKey = "e2eServerKey0123456789abcdefghijklmnopq";

// plonkaroo-server on a free loopback port with an SQLite store and a key file of its own, stopped with
// SIGTERM when the test ends.
class ServerProcess {
public:
    explicit ServerProcess(const std::string& dir) {
        std::string keyFile = dir + "/api-key", portFile = dir + "/port";
        std::ofstream(keyFile) << kServerKey << '\n';
        std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        std::vector<std::string> args = {PLONKAROO_SERVER_BIN,
                                         "--listen",
                                         "127.0.0.1:0",
                                         "--db",
                                         "sqlite:" + dir + "/server.sqlite",
                                         "--api-key-file",
                                         keyFile,
                                         "--port-file",
                                         portFile,
                                         "--threads",
                                         "4"};
        pid = fork();
        if (pid == 0) {
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        for (int i = 0; i < 400 && port == 0; ++i) {
            std::ifstream(portFile) >> port;
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
    }
    ~ServerProcess() {
        if (pid <= 0) return;
        // The server lets idle kept-alive connections run out before it exits; the game's HTTP client keeps
        // its connections open, so a throw-away server is not waited for beyond a moment.
        kill(pid, SIGTERM);
        int status = 0;
        for (int i = 0; i < 40; ++i) {
            if (waitpid(pid, &status, WNOHANG) == pid) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    std::string Root() const { return "http://127.0.0.1:" + std::to_string(port) + "/"; }
    pid_t pid = -1;
    int port = 0;
};

// Forwards requests to the server; while `dropNext` is set it lets one answer reach the server's side only:
// the client gets the headers and then a closed connection.
class LosingProxy {
public:
    explicit LosingProxy(int upstreamPort)
        : proxy([this, upstreamPort](const httplib::Request& req, httplib::Response& res) {
              httplib::Client upstream("127.0.0.1", upstreamPort);
              httplib::Headers headers;
              for (auto& [name, value] : req.headers)
                  if (name == "x-api-key") headers.emplace(name, value);
              auto answer = upstream.Post(req.path, headers, req.body, "application/json");
              if (!answer) {
                  res.status = 502;
                  return;
              }
              res.status = answer->status;
              if (dropNext.exchange(false)) {
                  ++dropped;
                  res.set_content_provider(answer->body.size(), "application/json",
                                           [](size_t, size_t, httplib::DataSink&) { return false; });
                  return;
              }
              res.set_content(answer->body, "application/json");
          }) {}
    std::string Base() { return proxy.Base(); }
    std::atomic<bool> dropNext{false};
    std::atomic<int> dropped{0};
    FakeServer proxy;
};

struct Device {
    std::string dir;
    std::optional<AccessToken> token;
};
} // namespace

class TwoDevicesTest : public SyncTest {
protected:
    void SetUp() override {
        SyncTest::SetUp();
        HttpClient::Options().totalTimeoutMs = 10000;
        root = dataDir + "/e2e";
        serverDir = root + "/server";
        a.dir = root + "/device-a";
        b.dir = root + "/device-b";
        for (auto& d : {serverDir, a.dir, b.dir}) std::filesystem::create_directories(d);
        server.emplace(serverDir);
        ASSERT_GT(server->port, 0) << "the server did not start";
        AppConfig::Current().apiKey = kServerKey;
        AppConfig::Current().apiBaseUrl = server->Root() + "puzzle/";
        AppConfig::Current().socialBaseUrl = server->Root() + "social/";
        SocialDevLogin::Install();
    }
    void TearDown() override {
        SocialDevLogin::ForgetAccount();
        server.reset();
        SyncTest::TearDown();
    }

    // The game starting on a device: its store, its SDK session, a fresh record loaded from the store.
    void Use(Device& d) {
        if (current) current->token = SocialSdk::CurrentAccessToken();
        current = &d;
        PlayerPrefs::Open(d.dir + "/prefs.sqlite");
        SocialSdk::SetAccessToken(d.token);
        auto* cm = CognitoManager::Instance();
        cm->userData = UserData{};
        cm->limitScore = 0;
        cm->Init();
    }
    // Stage select entered from the title, which reloads the record from the store.
    static void EnterStageSelect() { CognitoManager::Instance()->SynctoCognitoLoad(true); }

    static LoginResult Await(std::function<void(std::function<void(LoginResult)>)> start) {
        std::optional<LoginResult> result;
        start([&](LoginResult r) { result = std::move(r); });
        EXPECT_TRUE(Engine::RunUntil([&] { return result.has_value(); }, 6000));
        return result.value_or(LoginResult{std::string("no answer"), false, {}});
    }
    static void Win(int level, int score, int stars) {
        CognitoManager::Instance()->SaveCurrentStage(level, {true, score, stars});
    }
    static void Buy(const std::string& booster) {
        auto* cm = CognitoManager::Instance();
        cm->AddSetJewel(-cm->GetItemPrice(booster));
        cm->SetItems(booster, cm->GetItemCount(booster) + cm->GetItemValue(booster));
    }
    static void UseBooster(const std::string& booster) {
        auto* cm = CognitoManager::Instance();
        cm->SetItems(booster, cm->GetItemCount(booster) - 1);
    }
    static std::string LastSyncLabel() {
        auto events = SyncEvents();
        return events.empty() ? "" : events.back().label;
    }

    std::string root, serverDir;
    std::optional<ServerProcess> server;
    Device a, b;
    Device* current = nullptr;
};

TEST_F(TwoDevicesTest, BothDevicesEndWithEveryResultAndTheSameJewels) {
    LogCapture log;
    auto* cm = CognitoManager::Instance();
    const std::string password = "correct-horse-7";

    // Device A makes the account, plays and syncs first: the new dataset takes its records.
    Use(a);
    LoginResult signup = Await([&](auto done) { SocialDevLogin::SignUp("e2e_player", password, done); });
    ASSERT_FALSE(signup.error) << *signup.error;
    ASSERT_TRUE(SocialSdk::IsLoggedIn());
    cm->FacebookLoginToCognito();
    const std::string userId = signup.token->userId;
    EXPECT_EQ(Stored("keyFbid"), userId);
    Win(1, 1000, 2);
    Win(2, 1500, 3);
    cm->AddSetJewel(25); // 35
    UseBooster(CognitoManager::key_item_plus1);
    RunSync();
    ASSERT_EQ(LastSyncLabel(), "Success");
    EXPECT_FALSE(cm->GetUserID().empty());
    const std::string identity = cm->GetUserID();

    // Device B played as a guest with jewels of its own, then joins the account: the account's jewels stand.
    Use(b);
    Win(1, 1200, 1);
    cm->AddSetJewel(40); // 50 local, never counted
    LoginResult login = Await([&](auto done) { SocialDevLogin::LogIn("e2e_player", password, done); });
    ASSERT_FALSE(login.error) << *login.error;
    cm->FacebookLoginToCognito();
    RunSync();
    ASSERT_EQ(LastSyncLabel(), "Success");
    EnterStageSelect();
    EXPECT_EQ(cm->GetUserID(), identity) << "one account, one identity";
    const int joined = cm->GetJewels();
    EXPECT_EQ(joined, 35);
    EXPECT_EQ(cm->GetStageInfo(1).score, 1500) << "B sees A's progress at once";

    // Offline on both: wins, earnings and spendings.
    Use(a);
    Win(3, 2000, 3);
    cm->AddSetJewel(15);
    Buy(CognitoManager::key_item_spoon); // -19
    Use(b);
    Win(3, 800, 1);
    Win(4, 500, 2);
    cm->AddSetJewel(7);
    Buy(CognitoManager::key_item_pudding); // -20
    UseBooster(CognitoManager::key_item_cane);
    const int expectedJewels = joined + 15 - 19 + 7 - 20;

    // A's answer is lost on the way; B syncs; A retries the same request, then syncs again; B once more.
    LosingProxy proxy(server->port);
    Use(a);
    const auto beforeLost = Snapshot();
    AppConfig::Current().apiBaseUrl = proxy.Base();
    proxy.dropNext = true;
    RunSync();
    EXPECT_EQ(proxy.dropped, 1);
    EXPECT_EQ(LastSyncLabel(), "Fail");
    EXPECT_EQ(Snapshot(), beforeLost) << "a lost answer changes nothing here";
    HttpClient::ResetReachability();
    AppConfig::Current().apiBaseUrl = server->Root() + "puzzle/";
    Use(b);
    RunSync();
    EXPECT_EQ(LastSyncLabel(), "Success");
    Use(a);
    RunSync();
    EXPECT_EQ(LastSyncLabel(), "Success");
    RunSync();
    EXPECT_EQ(LastSyncLabel(), "Success");
    Use(b);
    RunSync();
    EXPECT_EQ(LastSyncLabel(), "Success");

    const std::vector<std::tuple<int, int, int>> best = {{1, 1200, 2}, {2, 1500, 3}, {3, 2000, 3}, {4, 500, 2}};
    for (Device* d : {&a, &b}) {
        SCOPED_TRACE(d == &a ? "device A" : "device B");
        Use(*d);
        EnterStageSelect();
        EXPECT_EQ(cm->GetJewels(), expectedJewels);
        for (auto [level, score, stars] : best) {
            EXPECT_EQ(cm->GetStageInfo(level - 1).score, score) << "level " << level;
            EXPECT_EQ(cm->GetStageInfo(level - 1).star, stars) << "level " << level;
            EXPECT_TRUE(cm->GetStageInfo(level - 1).isOpened);
        }
        EXPECT_TRUE(cm->GetStageInfo(4).isOpened) << "the level after the furthest win";
        EXPECT_EQ(cm->GetClearedStage(), 4);
        EXPECT_EQ(cm->GetItemCount(CognitoManager::key_item_spoon), 5);
        EXPECT_EQ(cm->GetItemCount(CognitoManager::key_item_pudding), 5);
        EXPECT_EQ(cm->GetItemCount(CognitoManager::key_item_cane), 1);
        EXPECT_EQ(cm->GetItemCount(CognitoManager::key_item_plus1), 1);
        EXPECT_EQ(cm->GetUserID(), identity);
    }
    for (auto& line : log.lines) {
        EXPECT_EQ(line.text.find(signup.token->tokenString), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(login.token->tokenString), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(password), std::string::npos) << line.text;
        EXPECT_EQ(line.text.find(kServerKey), std::string::npos) << line.text;
    }
}

TEST_F(TwoDevicesTest, TheServerRefusesAWrongKeyABadTokenAndAnOversizeBody) {
    Use(a);
    auto* cm = CognitoManager::Instance();
    cm->AddSetJewel(3);
    RunSync();
    ASSERT_EQ(LastSyncLabel(), "Success");
    struct Case {
        const char* name;
        std::function<void()> arrange, undo;
        const char* status;
    };
    const std::vector<Case> cases = {
        {"wrong API key", [] { AppConfig::Current().apiKey = "wrongKey0123456789abcdefghijklmnopqrstuv"; },
         [] { AppConfig::Current().apiKey = kServerKey; }, "403"},
        {"bad token",
         [] {
             SocialSdk::SetAccessToken(
                 AccessToken{"not-a-token", "1000000000000001", WallClock::Now() + std::chrono::hours(1)});
         },
         [] { SocialSdk::LogOut(); }, "401"},
        {"oversize body", [] { PlayerPrefs::SetString("keyAchievement", std::string(300 * 1024, 'x')); }, [] {}, "413"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const auto arranged = Snapshot();
        RunSync();
        c.undo();
        EXPECT_EQ(Snapshot(), arranged);
        auto events = SyncEvents();
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().label, "Fail");
        EXPECT_NE(events.back().value.find(c.status), std::string::npos) << events.back().value;
    }
}

TEST_F(TwoDevicesTest, DevelopmentLoginRefusesAWrongPasswordAndKeepsTheOldSession) {
    Use(a);
    const std::string password = "right-password-1";
    LoginResult signup = Await([&](auto done) { SocialDevLogin::SignUp("e2e_login", password, done); });
    ASSERT_FALSE(signup.error) << *signup.error;
    EXPECT_FALSE(signup.token->userId.empty());
    EXPECT_GT(signup.token->expirationTime, WallClock::Now());
    LoginResult taken = Await([&](auto done) { SocialDevLogin::SignUp("e2e_login", "another-pass", done); });
    ASSERT_TRUE(taken.error);
    EXPECT_NE(taken.error->find("409"), std::string::npos) << *taken.error;

    SocialSdk::LogOut();
    LogCapture log;
    LoginResult wrong = Await([&](auto done) { SocialDevLogin::LogIn("e2e_login", "wrong-password-1", done); });
    ASSERT_TRUE(wrong.error);
    EXPECT_NE(wrong.error->find("wrong name or password"), std::string::npos) << *wrong.error;
    EXPECT_FALSE(SocialSdk::IsLoggedIn());
    for (auto& line : log.lines) EXPECT_EQ(line.text.find("wrong-password-1"), std::string::npos) << line.text;

    // The SDK's own login goes through the account that worked.
    LoginResult again = Await([](auto done) { SocialSdk::LogInWithReadPermissions({"public_profile"}, done); });
    ASSERT_FALSE(again.error) << *again.error;
    EXPECT_TRUE(SocialSdk::IsLoggedIn());
    EXPECT_EQ(SocialSdk::CurrentAccessToken()->userId, signup.token->userId);
    EXPECT_NE(SocialSdk::CurrentAccessToken()->tokenString, signup.token->tokenString) << "a fresh token";

    SocialDevLogin::ForgetAccount();
    LoginResult none = Await([](auto done) { SocialSdk::LogInWithReadPermissions({"public_profile"}, done); });
    EXPECT_TRUE(none.error);
}
