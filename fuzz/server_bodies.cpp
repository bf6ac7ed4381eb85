// Request bodies of the server's functions, on a temporary SQLite store: the first byte picks the function
// (sync, version record, sign-up, login, app requests, feed share), the rest is its body. Every answer must
// be a status the server gives and a body it can send.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "cloud_service.hpp"
#include "fuzz_check.hpp"
#include "social_accounts.hpp"
#include "social_graph.hpp"
#include "store.hpp"

namespace {
using namespace plonk::server;

struct World {
    std::filesystem::path dir;
    std::unique_ptr<Store> store;
    std::unique_ptr<SocialAccounts> social;
    std::unique_ptr<CloudService> cloud;
    std::unique_ptr<SocialGraph> graph;
    std::string token;
    long runs = 0;

    void Open() {
        Close();
        dir = std::filesystem::temp_directory_path() / ("plonk-fuzz-server-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        store = OpenSqliteStore((dir / "server.sqlite").string());
        social = std::make_unique<SocialAccounts>(*store, SocialOptions{2, 3600, {}});
        cloud = std::make_unique<CloudService>(*store, *social);
        graph = std::make_unique<SocialGraph>(*store, *social);
        store->PutVersion("Plonkaroo", "LinuxPlayer", "1.0.0");
        ApiResult up = social->SignUp(R"({"name":"fuzzer","password":"correct horse"})");
        token = up.body.value("access_token", "");
    }
    void Close() {
        graph.reset();
        cloud.reset();
        social.reset();
        store.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    ~World() { Close(); }
};
World* world = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    world = new World;
    world->Open();
    std::atexit([] { delete world; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The store grows with every new identity; a fresh one now and then keeps runs at their speed.
    if (++world->runs % 20000 == 0) world->Open();
    const std::string body(reinterpret_cast<const char*>(data) + 1, size - 1);
    ApiResult r;
    try {
        switch (data[0] % 6) {
        case 0: r = world->cloud->Cognito(body); break;
        case 1: r = world->cloud->Dynamodb(body); break;
        case 2: r = world->social->SignUp(body); break;
        case 3: r = world->social->Login(body); break;
        case 4: r = world->graph->SendAppRequests(world->token, body); break;
        case 5: r = world->graph->PostFeed(world->token, body); break;
        }
    } catch (const StoreError&) {
        return 0; // answered 500 by the server; the store itself is not what is fuzzed here
    }
    FUZZ_CHECK(r.status == 200 || (r.status >= 400 && r.status < 600));
    FUZZ_CHECK(r.body.is_object());
    const std::string sent = r.body.dump(-1, ' ', false, Json::error_handler_t::replace);
    FUZZ_CHECK(!sent.empty());
    return 0;
}
