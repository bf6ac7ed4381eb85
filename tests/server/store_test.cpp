// The storage suite: every case runs on SQLite and on PostgreSQL.
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

#include "server_test_support.hpp"

namespace plonk::server::testing {
namespace {

using StoreTest = BackendTest;

DatasetVersion Version(int64_t count, Records records, int64_t base = 0, std::string digest = "d") {
    return DatasetVersion{count, std::move(records), base, std::move(digest), {{"keyJewels", "1"}}, {}, {}};
}

TEST_P(StoreTest, MigratesOnceToTheLatestSchema) {
    {
        auto store = Open();
        EXPECT_EQ(store->SchemaVersion(), int(SchemaMigrations().size()));
        store->PutVersion("Plonkaroo", "LinuxPlayer", "1.0.0");
    }
    // Reopening applies nothing twice and keeps the data.
    auto store = Open();
    EXPECT_EQ(store->SchemaVersion(), int(SchemaMigrations().size()));
    EXPECT_EQ(store->GetVersion("Plonkaroo", "LinuxPlayer"), "1.0.0");
    EXPECT_TRUE(store->Ping());
}

// Servers started together on a new database (a deployment's first start) must each come up, with every
// step applied once.
TEST_P(StoreTest, StoresOpenedTogetherOnANewDatabaseAllComeUp) {
    constexpr int kStores = 6;
    std::atomic<int> ready{0}, opened{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kStores; ++i)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kStores) std::this_thread::yield();
            try {
                auto store = Open();
                if (store->SchemaVersion() == int(SchemaMigrations().size())) ++opened;
            } catch (const std::exception& e) {
                ADD_FAILURE() << e.what();
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened.load(), kStores);
}

TEST_P(StoreTest, IdentitiesAreUniqueByIdAndBySocialUser) {
    auto store = Open();
    EXPECT_TRUE(store->InsertIdentity({"local:a", "local:pool", "", 1}));
    EXPECT_TRUE(store->InsertIdentity({"local:b", "local:pool", "", 1})); // many guests, no social user
    EXPECT_TRUE(store->InsertIdentity({"local:c", "local:pool", "user-1", 2}));
    EXPECT_FALSE(store->InsertIdentity({"local:a", "local:pool", "", 3}));
    EXPECT_FALSE(store->InsertIdentity({"local:d", "local:pool", "user-1", 3}));

    auto guest = store->FindIdentity("local:a");
    ASSERT_TRUE(guest);
    EXPECT_EQ(guest->socialUser, "");
    EXPECT_EQ(guest->pool, "local:pool");
    auto social = store->FindSocialIdentity("user-1");
    ASSERT_TRUE(social);
    EXPECT_EQ(social->id, "local:c");
    EXPECT_FALSE(store->FindIdentity("local:d"));
    EXPECT_FALSE(store->FindSocialIdentity("user-2"));
    // An id not found is asked again: another process (here another store) may make it meanwhile.
    EXPECT_TRUE(Open()->InsertIdentity({"local:d", "local:pool", "", 4}));
    ASSERT_TRUE(store->FindIdentity("local:d"));
    EXPECT_EQ(store->FindIdentity("local:d")->createdAt, 4);
}

TEST_P(StoreTest, DatasetVersionsAreKeptFoundAndPruned) {
    auto store = Open();
    {
        auto txn = store->BeginDataset("local:a", "UserInfo");
        EXPECT_FALSE(txn->Latest());
        for (int64_t c = 1; c <= 5; ++c)
            txn->Append(Version(c, {{"keyJewels", std::to_string(c * 10)}}, c - 1, "digest" + std::to_string(c)), 3);
        txn->Commit();
    }
    auto txn = store->BeginDataset("local:a", "UserInfo");
    auto latest = txn->Latest();
    ASSERT_TRUE(latest);
    EXPECT_EQ(latest->count, 5);
    EXPECT_EQ(txn->LatestCount(), 5);
    EXPECT_EQ(latest->records, (Records{{"keyJewels", "50"}}));
    // Only the newest three are kept.
    EXPECT_FALSE(txn->AtCount(2));
    ASSERT_TRUE(txn->AtCount(3));
    EXPECT_EQ(txn->AtCount(3)->records, (Records{{"keyJewels", "30"}}));
    ASSERT_TRUE(txn->FindRequest(3, "digest4"));
    EXPECT_EQ(txn->FindRequest(3, "digest4")->count, 4);
    EXPECT_FALSE(txn->FindRequest(3, "other"));
    ASSERT_TRUE(txn->LatestFromBase(4));
    EXPECT_EQ(txn->LatestFromBase(4)->count, 5);
    EXPECT_EQ(txn->LatestFromBase(4)->patches, (Records{{"keyJewels", "1"}}));
    // Datasets of other identities and names are apart.
    txn.reset();
    EXPECT_FALSE(store->BeginDataset("local:b", "UserInfo")->LatestCount());
    EXPECT_FALSE(store->BeginDataset("local:a", "Other")->Latest());
}

// What a sync looks up before it merges, in one call, on a dataset where base count 4 made two versions (an
// answer lost and the request sent again with other changes).
TEST_P(StoreTest, ASyncsLookupsFindItsRetryOrItsBase) {
    auto store = Open();
    {
        auto txn = store->BeginDataset("local:a", "UserInfo");
        for (int64_t c = 1; c <= 6; ++c) {
            DatasetVersion v = Version(c, {{"keyJewels", std::to_string(c * 10)}}, c == 6 ? 4 : c - 1,
                                       "digest" + std::to_string(c));
            v.patches = {{"keyJewels", "sent" + std::to_string(c)}};
            txn->Append(v, 100);
        }
        txn->Commit();
    }
    struct Case {
        int64_t baseCount;
        std::string digest;
        int64_t sameRequest; // its count; 0: none
        std::optional<Records> base;
    };
    const Case cases[] = {
        {0, "digest1", 0, std::nullopt},                          // a new device: the latest only
        {3, "digest4", 4, std::nullopt},                          // a retry: its applied version
        {4, "other", 0, Records{{"keyJewels", "sent6"}}},         // its own newest request from that count
        {5, "other", 0, Records{{"keyJewels", "50"}}},            // else the records at the count
        {9, "other", 0, std::nullopt},                            // a count the dataset never had
    };
    for (bool exclusive : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.baseCount) + " " + c.digest + (exclusive ? " exclusive" : " view"));
            auto found = store->BeginDataset("local:a", "UserInfo", exclusive)->LookUpForSync(c.baseCount, c.digest);
            ASSERT_TRUE(found.latest);
            EXPECT_EQ(found.latest->count, 6);
            EXPECT_EQ(found.latest->records, (Records{{"keyJewels", "60"}}));
            EXPECT_EQ(found.sameRequest ? found.sameRequest->count : 0, c.sameRequest);
            if (found.sameRequest) {
                EXPECT_EQ(found.sameRequest->records, (Records{{"keyJewels", "40"}}));
            }
            EXPECT_EQ(found.base, c.base);
        }
    }
    auto none = store->BeginDataset("local:b", "UserInfo", false)->LookUpForSync(3, "digest4");
    EXPECT_FALSE(none.latest || none.sameRequest || none.base);
}

TEST_P(StoreTest, AnUncommittedTransactionLeavesNothingAndAViewCannotWrite) {
    auto store = Open();
    {
        auto txn = store->BeginDataset("local:a", "UserInfo");
        txn->Append(Version(1, {{"keyJewels", "10"}}), 10);
        // A read-only view beside the writer sees only what is committed.
        EXPECT_FALSE(store->BeginDataset("local:a", "UserInfo", false)->Latest());
    }
    EXPECT_FALSE(store->BeginDataset("local:a", "UserInfo")->Latest());
    auto view = store->BeginDataset("local:a", "UserInfo", false);
    EXPECT_THROW(view->Append(Version(1, {}), 10), StoreError);
}

TEST_P(StoreTest, ConcurrentWritersOfOneDatasetGetDistinctCounts) {
    auto store = Open();
    constexpr int threads = 4, rounds = 10;
    std::atomic<int> failures = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            for (int i = 0; i < rounds; ++i) {
                try {
                    auto txn = store->BeginDataset("local:a", "UserInfo");
                    auto latest = txn->Latest();
                    txn->Append(Version(latest ? latest->count + 1 : 1, {}), 1000);
                    txn->Commit();
                } catch (const StoreError&) {
                    ++failures;
                }
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(store->BeginDataset("local:a", "UserInfo")->Latest()->count, threads * rounds);
}

// A write handed on is reported only once it is committed: what `done` is told, another connection reads.
TEST_P(StoreTest, AnAppendHandedOnIsReportedOnceCommittedOrRefused) {
    auto store = Open();
    auto reader = Open();
    struct Case {
        std::optional<int64_t> expected;
        int64_t count;
        bool appended;
        int64_t latestAfter;
    };
    const Case cases[] = {
        {std::nullopt, 1, true, 1}, // the first version
        {1, 2, true, 2},            // on top of the latest
        {1, 3, false, 2},           // another sync came first: nothing written
    };
    for (const Case& c : cases) {
        std::promise<std::pair<bool, std::optional<int64_t>>> reported;
        store->AppendIfLatestThen("local:a", "UserInfo", c.expected, Version(c.count, {{"keyJewels", "5"}}), 10,
                                  [&](bool appended, std::exception_ptr error) {
                                      EXPECT_FALSE(error);
                                      reported.set_value(
                                          {appended, reader->BeginDataset("local:a", "UserInfo", false)->LatestCount()});
                                  });
        auto [appended, seen] = reported.get_future().get();
        EXPECT_EQ(appended, c.appended) << c.count;
        EXPECT_EQ(seen, c.latestAfter) << c.count;
    }
}

TEST_P(StoreTest, SocialUsersTokensAndVersionRecords) {
    auto store = Open();
    SocialUserRow user{"100", "ann", "aa", "bb", 1000, 5};
    EXPECT_TRUE(store->InsertSocialUser(user));
    EXPECT_FALSE(store->InsertSocialUser({"101", "ann", "cc", "dd", 1000, 5}));
    EXPECT_FALSE(store->InsertSocialUser({"100", "bob", "cc", "dd", 1000, 5}));
    auto found = store->FindSocialUserByName("ann");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->userId, "100");
    EXPECT_EQ(found->hash, "bb");
    EXPECT_EQ(found->iterations, 1000);
    EXPECT_FALSE(store->FindSocialUserByName("Ann"));

    store->InsertToken("h1", {"100", 50});
    store->InsertToken("h2", {"100", 150});
    EXPECT_EQ(store->FindToken("h1")->expiresAt, 50);
    store->DeleteTokensExpiredBefore(100);
    EXPECT_FALSE(store->FindToken("h1"));
    EXPECT_EQ(store->FindToken("h2")->userId, "100");

    EXPECT_FALSE(store->GetVersion("Plonkaroo", "Android"));
    store->PutVersion("Plonkaroo", "Android", "1.2.3");
    store->PutVersion("Plonkaroo", "Android", "1.2.4");
    store->PutVersion("Plonkaroo", "IPhonePlayer", "2.0");
    EXPECT_EQ(store->GetVersion("Plonkaroo", "Android"), "1.2.4");
    EXPECT_EQ(store->GetVersion("Plonkaroo", "IPhonePlayer"), "2.0");
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreTest, ::testing::Values("Sqlite", "Postgres"), BackendName);

TEST(SqliteStoreTest, RefusesADatabaseFromANewerServer) {
    auto path = std::filesystem::temp_directory_path() / ("plonk-newer-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    OpenSqliteStore(path.string()).reset();
    {
        // Pretend a later release migrated it further.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "INSERT INTO schema_migrations VALUES (999, 0)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    EXPECT_THROW(OpenSqliteStore(path.string()), StoreError);
    std::filesystem::remove(path);
    EXPECT_THROW(OpenStore("mysql://x"), StoreError);
}

// While the server runs, what is written reaches the database file itself, not only its log: the log's
// checkpoints run beside the writer, on a connection of their own.
TEST(SqliteStoreTest, WritesReachTheDatabaseFileWhileTheServerRuns) {
    auto path = std::filesystem::temp_directory_path() / ("plonk-checkpoint-" + std::to_string(::getpid()) + ".sqlite");
    std::filesystem::remove(path);
    auto store = OpenSqliteStore(path.string());
    const std::string big(64 * 1024, 'x');
    for (int64_t c = 1; c <= 80; ++c) // about 5 MB: past the log's checkpoint mark of 1000 pages
        ASSERT_TRUE(store->AppendIfLatest("local:a", "UserInfo", c > 1 ? std::optional<int64_t>(c - 1) : std::nullopt,
                                          Version(c, {{"keyStages", big + std::to_string(c)}}), 1000));
    uintmax_t fileSize = 0;
    for (int i = 0; i < 100 && fileSize < 4'000'000; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        fileSize = std::filesystem::file_size(path);
    }
    EXPECT_GE(fileSize, 4'000'000u) << "the log was never copied into the file";
    store.reset();
    std::filesystem::remove(path);
}

} // namespace
} // namespace plonk::server::testing
