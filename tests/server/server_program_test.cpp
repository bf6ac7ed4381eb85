// The real program: set-version, then serving on a free loopback port, then stopping on SIGTERM.
#include <httplib.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "server_test_support.hpp"
#include "social_accounts.hpp"

namespace plonk::server::testing {
namespace {

int Spawn(const std::vector<std::string>& args) {
    pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    return pid;
}

TEST(ServerProgramTest, StoresTheVersionServesItAndStopsOnSigterm) {
    auto dir = std::filesystem::temp_directory_path() / ("plonk-program-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string db = "sqlite:" + (dir / "server.sqlite").string();
    std::string keyFile = (dir / "key").string(), portFile = (dir / "port").string();
    std::ofstream(keyFile) << "programTestKey0123456789abcdefghijklmnop\n";
    std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    int status = 0;
    pid_t setter = Spawn({PLONKAROO_SERVER_BIN, "set-version", "--db", db, "--title", "Plonkaroo", "--platform",
                        "LinuxPlayer", "--version", "1.3.0"});
    waitpid(setter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    pid_t bad = Spawn({PLONKAROO_SERVER_BIN, "set-version", "--db", db, "--title", "Plonkaroo", "--platform", "X",
                     "--version", "1.x"});
    waitpid(bad, &status, 0);
    EXPECT_NE(WEXITSTATUS(status), 0);

    pid_t server = Spawn({PLONKAROO_SERVER_BIN, "--listen", "127.0.0.1:0", "--db", db, "--api-key-file", keyFile,
                        "--port-file", portFile, "--threads", "4"});
    int port = 0;
    for (int i = 0; i < 200 && port == 0; ++i) {
        std::ifstream(portFile) >> port;
        if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_GT(port, 0);
    httplib::Client c("127.0.0.1", port);
    c.set_default_headers({{"x-api-key", "programTestKey0123456789abcdefghijklmnop"}});
    auto r = c.Post("/puzzle/dynamodb",
                    R"({"operation":"read","payload":{"TableName":"VersionData","Key":{"Title":"Plonkaroo","Platform":"LinuxPlayer"}}})",
                    "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, R"({"Item":{"Title":"Plonkaroo","Platform":"LinuxPlayer","Version":"1.3.0"}})");

    kill(server, SIGTERM);
    waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::filesystem::remove_all(dir);
}

TEST(ServerProgramTest, RefusesToStartWithoutAKey) {
    pid_t server = Spawn({PLONKAROO_SERVER_BIN, "--listen", "127.0.0.1:0", "--db", "sqlite::memory:"});
    int status = 0;
    waitpid(server, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0);
}

TEST(ServerProgramTest, SeedFriendsGivesAnAccountNamedFriends) {
    auto dir = std::filesystem::temp_directory_path() / ("plonk-seed-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::string path = (dir / "server.sqlite").string();
    std::string userId;
    {
        auto store = OpenSqliteStore(path);
        SocialAccounts social(*store, SocialOptions{1000, 3600, {}});
        userId = social.SignUp(R"({"name":"ann","password":"correct horse"})").body["user_id"];
    }
    auto run = [&](const std::vector<std::string>& args, std::string* out = nullptr) {
        std::string outFile = (dir / "out").string();
        pid_t pid = fork();
        if (pid == 0) {
            freopen(outFile.c_str(), "w", stdout);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (out) {
            std::ifstream in(outFile);
            *out = std::string(std::istreambuf_iterator<char>(in), {});
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string out;
    ASSERT_EQ(run({PLONKAROO_SERVER_BIN, "seed-friends", "--db", "sqlite:" + path, "--account", "ann", "--count", "3"}, &out), 0);
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 3) << out;
    EXPECT_NE(run({PLONKAROO_SERVER_BIN, "seed-friends", "--db", "sqlite:" + path, "--account", "nobody"}), 0);
    EXPECT_NE(run({PLONKAROO_SERVER_BIN, "seed-friends", "--db", "sqlite:" + path, "--account", "ann", "--count", "0"}), 0);

    auto store = OpenSqliteStore(path);
    auto friends = store->ListFriends(userId, 500);
    ASSERT_EQ(friends.size(), 3u);
    for (const auto& f : friends) EXPECT_NE(out.find(f.id + " " + f.name), std::string::npos) << f.id;
    std::filesystem::remove_all(dir);
}

} // namespace
} // namespace plonk::server::testing
