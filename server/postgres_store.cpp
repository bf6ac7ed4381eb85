// The production store: PostgreSQL through libpqxx, with a small pool of connections (a connection serves
// one thread at a time). A dataset is held exclusively with a transaction-scoped advisory lock.
#include <pqxx/pqxx>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "store.hpp"

namespace plonk::server {
namespace {

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

class ConnectionPool {
public:
    ConnectionPool(std::string url, int size) : url(std::move(url)) {
        for (int i = 0; i < size; ++i) idle.push_back(Connect());
    }

    class Lease {
    public:
        Lease(ConnectionPool& pool, std::unique_ptr<pqxx::connection> c) : pool(&pool), c(std::move(c)) {}
        Lease(Lease&& other) noexcept : pool(other.pool), c(std::move(other.c)) {}
        Lease& operator=(Lease&&) = delete;
        ~Lease() {
            if (c) pool->Return(std::move(c));
        }
        pqxx::connection& operator*() { return *c; }

    private:
        ConnectionPool* pool;
        std::unique_ptr<pqxx::connection> c;
    };

    Lease Take() {
        std::unique_lock lock(mutex);
        available.wait(lock, [&] { return !idle.empty(); });
        auto c = std::move(idle.back());
        idle.pop_back();
        lock.unlock();
        // A connection lost to a server restart is replaced rather than failing every request after it.
        if (!c->is_open()) c = Connect();
        return Lease(*this, std::move(c));
    }

private:
    std::unique_ptr<pqxx::connection> Connect() {
        try {
            return std::make_unique<pqxx::connection>(url);
        } catch (const std::exception& e) {
            // libpq's message can quote the address, password included; keep only the first line.
            std::string what = e.what();
            throw StoreError("postgresql: cannot connect: " + what.substr(0, what.find('\n')));
        }
    }
    void Return(std::unique_ptr<pqxx::connection> c) {
        {
            std::lock_guard guard(mutex);
            idle.push_back(std::move(c));
        }
        available.notify_one();
    }

    std::string url;
    std::mutex mutex;
    std::condition_variable available;
    std::vector<std::unique_ptr<pqxx::connection>> idle;
};

// Turns libpqxx's exceptions into StoreError at this boundary.
template <typename F>
auto Guard(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const StoreError&) {
        throw;
    } catch (const std::exception& e) {
        throw StoreError(std::string("postgresql: ") + e.what());
    }
}

enum class Half { Records, Patches };

std::string VersionQuery(Half half, const char* where) {
    return std::string("SELECT sync_count, ") + (half == Half::Records ? "records" : "patches") +
           ", base_count, digest FROM dataset_versions WHERE identity_id = $1 AND name = $2 " + where;
}

std::optional<DatasetVersion> ReadVersion(const pqxx::result& r, Half half) {
    if (r.empty()) return std::nullopt;
    const auto& row = r[0];
    DatasetVersion v{row[0].as<int64_t>(), {}, row[2].as<int64_t>(), row[3].as<std::string>(), {}, {}, {}};
    (half == Half::Records ? v.records : v.patches) = RecordsFromJson(row[1].as<std::string>());
    return v;
}

class PostgresDatasetTransaction : public DatasetTransaction {
public:
    PostgresDatasetTransaction(ConnectionPool::Lease lease, std::string identityIdIn, std::string nameIn, bool exclusive)
        : lease(std::move(lease)), identityId(std::move(identityIdIn)), name(std::move(nameIn)), exclusive(exclusive) {
        Guard([&] {
            work = std::make_unique<pqxx::work>(*this->lease);
            if (exclusive)
                work->exec_params("SELECT pg_advisory_xact_lock(hashtextextended($1, 0))", identityId + "\n" + name);
            return 0;
        });
    }

    std::optional<int64_t> LatestCount() override {
        return Guard([&]() -> std::optional<int64_t> {
            auto r = work->exec_params("SELECT MAX(sync_count) FROM dataset_versions WHERE identity_id = $1 AND name = $2",
                                       identityId, name);
            if (r.empty() || r[0][0].is_null()) return std::nullopt;
            return r[0][0].as<int64_t>();
        });
    }
    std::optional<DatasetVersion> Latest() override {
        return Find(Half::Records, "ORDER BY sync_count DESC LIMIT 1");
    }
    std::optional<DatasetVersion> AtCount(int64_t count) override {
        return Find(Half::Records, "AND sync_count = $3", count);
    }
    std::optional<DatasetVersion> FindRequest(int64_t baseCount, const std::string& digest) override {
        return Find(Half::Records, "AND base_count = $3 AND digest = $4 ORDER BY sync_count DESC LIMIT 1", baseCount,
                    digest);
    }
    std::optional<DatasetVersion> LatestFromBase(int64_t baseCount) override {
        return Find(Half::Patches, "AND base_count = $3 ORDER BY sync_count DESC LIMIT 1", baseCount);
    }
    void Append(const DatasetVersion& v, int keepVersions) override {
        if (!exclusive) throw StoreError("write on a read-only dataset view");
        Guard([&] {
            work->exec_params("INSERT INTO dataset_versions (identity_id, name, sync_count, records, base_count, "
                              "digest, patches) VALUES ($1, $2, $3, $4, $5, $6, $7)",
                              identityId, name, v.count, Encoded(v.encodedRecords, v.records), v.baseCount, v.digest,
                              Encoded(v.encodedPatches, v.patches));
            work->exec_params("DELETE FROM dataset_versions WHERE identity_id = $1 AND name = $2 AND sync_count <= $3",
                              identityId, name, v.count - keepVersions);
            return 0;
        });
    }
    void Commit() override {
        Guard([&] {
            work->commit();
            return 0;
        });
    }

private:
    template <typename... Args>
    std::optional<DatasetVersion> Find(Half half, const char* where, const Args&... args) {
        return Guard([&] { return ReadVersion(work->exec_params(VersionQuery(half, where), identityId, name, args...), half); });
    }

    ConnectionPool::Lease lease;
    std::string identityId, name;
    bool exclusive;
    std::unique_ptr<pqxx::work> work;
};

class PostgresStore : public Store {
public:
    PostgresStore(const std::string& url, int connections) : pool(url, connections < 1 ? 1 : connections) {
        Migrate();
    }

    int SchemaVersion() override {
        return Run([](pqxx::work& w) { return w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0][0].as<int>(); });
    }
    bool Ping() override {
        return Run([](pqxx::work& w) { return w.exec("SELECT 1")[0][0].as<int>() == 1; });
    }

    bool InsertIdentity(const IdentityRow& row) override {
        return Insert([&](pqxx::work& w) {
            w.exec_params("INSERT INTO identities (id, pool, social_user, created_at) VALUES ($1, $2, NULLIF($3, ''), $4)",
                          row.id, row.pool, row.socialUser, row.createdAt);
        });
    }
    std::optional<IdentityRow> FindIdentity(const std::string& id) override {
        return Identity("SELECT id, pool, COALESCE(social_user, ''), created_at FROM identities WHERE id = $1", id);
    }
    std::optional<IdentityRow> FindSocialIdentity(const std::string& socialUser) override {
        return Identity("SELECT id, pool, COALESCE(social_user, ''), created_at FROM identities WHERE social_user = $1",
                        socialUser);
    }

    std::unique_ptr<DatasetTransaction> BeginDataset(const std::string& identityId, const std::string& name,
                                                     bool exclusive) override {
        return std::make_unique<PostgresDatasetTransaction>(pool.Take(), identityId, name, exclusive);
    }

    bool InsertSocialUser(const SocialUserRow& row) override {
        return Insert([&](pqxx::work& w) {
            w.exec_params("INSERT INTO social_users (user_id, name, salt, hash, iterations, created_at) "
                          "VALUES ($1, $2, $3, $4, $5, $6)",
                          row.userId, row.name, row.salt, row.hash, row.iterations, row.createdAt);
        });
    }
    std::optional<SocialUserRow> FindSocialUserByName(const std::string& name) override {
        return SocialUser("name = $1", name);
    }
    void InsertToken(const std::string& tokenHash, const TokenRow& row) override {
        Run([&](pqxx::work& w) {
            w.exec_params("INSERT INTO social_tokens (token_hash, user_id, expires_at) VALUES ($1, $2, $3)", tokenHash,
                          row.userId, row.expiresAt);
            return 0;
        });
    }
    std::optional<TokenRow> FindToken(const std::string& tokenHash) override {
        return Run([&](pqxx::work& w) -> std::optional<TokenRow> {
            auto r = w.exec_params("SELECT user_id, expires_at FROM social_tokens WHERE token_hash = $1", tokenHash);
            if (r.empty()) return std::nullopt;
            return TokenRow{r[0][0].as<std::string>(), r[0][1].as<int64_t>()};
        });
    }
    void DeleteTokensExpiredBefore(int64_t now) override {
        Run([&](pqxx::work& w) {
            w.exec_params("DELETE FROM social_tokens WHERE expires_at < $1", now);
            return 0;
        });
    }

    void PutVersion(const std::string& title, const std::string& platform, const std::string& version) override {
        Run([&](pqxx::work& w) {
            w.exec_params("INSERT INTO version_data (title, platform, version) VALUES ($1, $2, $3) "
                          "ON CONFLICT (title, platform) DO UPDATE SET version = excluded.version",
                          title, platform, version);
            return 0;
        });
    }
    std::optional<std::string> GetVersion(const std::string& title, const std::string& platform) override {
        return Run([&](pqxx::work& w) -> std::optional<std::string> {
            auto r = w.exec_params("SELECT version FROM version_data WHERE title = $1 AND platform = $2", title, platform);
            if (r.empty()) return std::nullopt;
            return r[0][0].as<std::string>();
        });
    }
    void PutPackVersion(const std::string& title, const std::string& platform, const std::string& pack,
                        const std::string& version) override {
        Run([&](pqxx::work& w) {
            w.exec_params("INSERT INTO pack_versions (title, platform, pack, version) VALUES ($1, $2, $3, $4) "
                          "ON CONFLICT (title, platform, pack) DO UPDATE SET version = excluded.version",
                          title, platform, pack, version);
            return 0;
        });
    }
    std::vector<std::pair<std::string, std::string>> GetPackVersions(const std::string& title,
                                                                     const std::string& platform) override {
        return Run([&](pqxx::work& w) {
            auto r = w.exec_params("SELECT pack, version FROM pack_versions WHERE title = $1 AND platform = $2 "
                                   "ORDER BY pack",
                                   title, platform);
            std::vector<std::pair<std::string, std::string>> out;
            for (const auto& row : r) out.emplace_back(row[0].as<std::string>(), row[1].as<std::string>());
            return out;
        });
    }

    std::optional<SocialUserRow> FindSocialUserById(const std::string& userId) override {
        return SocialUser("user_id = $1", userId);
    }
    std::vector<FriendRow> ListFriends(const std::string& userId, int limit) override {
        return Run([&](pqxx::work& w) {
            auto r = w.exec_params("SELECT user_id, name FROM social_users WHERE user_id <> $1 UNION ALL "
                                   "SELECT friend_id, name FROM social_seeded_friends WHERE owner = $1 "
                                   "ORDER BY 2, 1 LIMIT $2",
                                   userId, limit);
            std::vector<FriendRow> out;
            for (const auto& row : r) out.push_back(FriendRow{row[0].as<std::string>(), row[1].as<std::string>()});
            return out;
        });
    }
    std::optional<FriendRow> FindFriend(const std::string& userId, const std::string& friendId) override {
        return Run([&](pqxx::work& w) -> std::optional<FriendRow> {
            auto r = w.exec_params("SELECT user_id, name FROM social_users WHERE user_id = $2 AND user_id <> $1 "
                                   "UNION ALL SELECT friend_id, name FROM social_seeded_friends "
                                   "WHERE friend_id = $2 AND owner = $1",
                                   userId, friendId);
            if (r.empty()) return std::nullopt;
            return FriendRow{r[0][0].as<std::string>(), r[0][1].as<std::string>()};
        });
    }
    bool InsertSeededFriend(const SeededFriendRow& row) override {
        return Insert([&](pqxx::work& w) {
            w.exec_params("INSERT INTO social_seeded_friends (friend_id, owner, name, created_at) VALUES ($1, $2, $3, $4)",
                          row.friendId, row.owner, row.name, row.createdAt);
        });
    }
    void InsertAppRequests(const std::vector<AppRequestRow>& rows) override {
        Run([&](pqxx::work& w) {
            for (const auto& r : rows)
                w.exec_params("INSERT INTO social_requests (request_id, sender, sender_name, recipient, recipient_name, "
                              "message, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7)",
                              r.requestId, r.sender, r.senderName, r.recipient, r.recipientName, r.message, r.createdAt);
            return 0;
        });
    }
    std::vector<AppRequestRow> ListAppRequests(const std::string& userId, bool sent, int limit) override {
        return Run([&](pqxx::work& w) {
            auto r = w.exec_params(sent ? "SELECT request_id, sender, sender_name, recipient, recipient_name, message, "
                                          "created_at FROM social_requests WHERE sender = $1 "
                                          "ORDER BY created_at DESC, request_id DESC, recipient LIMIT $2"
                                        : "SELECT request_id, sender, sender_name, recipient, recipient_name, message, "
                                          "created_at FROM social_requests WHERE recipient = $1 "
                                          "ORDER BY created_at DESC, request_id DESC LIMIT $2",
                                   userId, limit);
            std::vector<AppRequestRow> out;
            for (const auto& row : r)
                out.push_back(AppRequestRow{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                                            row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<std::string>(),
                                            row[6].as<int64_t>()});
            return out;
        });
    }
    void InsertFeedPost(const FeedPostRow& p) override {
        Run([&](pqxx::work& w) {
            w.exec_params("INSERT INTO social_feed (post_id, author, author_name, link, name, caption, description, "
                          "picture, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
                          p.postId, p.author, p.authorName, p.link, p.name, p.caption, p.description, p.picture,
                          p.createdAt);
            return 0;
        });
    }
    std::vector<FeedPostRow> ListFeedPosts(const std::string& author, int limit) override {
        return Run([&](pqxx::work& w) {
            auto r = w.exec_params("SELECT post_id, author, author_name, link, name, caption, description, picture, "
                                   "created_at FROM social_feed WHERE author = $1 "
                                   "ORDER BY created_at DESC, post_id DESC LIMIT $2",
                                   author, limit);
            std::vector<FeedPostRow> out;
            for (const auto& row : r)
                out.push_back(FeedPostRow{row[0].as<std::string>(), row[1].as<std::string>(), row[2].as<std::string>(),
                                          row[3].as<std::string>(), row[4].as<std::string>(), row[5].as<std::string>(),
                                          row[6].as<std::string>(), row[7].as<std::string>(), row[8].as<int64_t>()});
            return out;
        });
    }

private:
    // One committed transaction on a pooled connection.
    template <typename F>
    auto Run(F&& f) -> decltype(f(std::declval<pqxx::work&>())) {
        return Guard([&] {
            auto lease = pool.Take();
            pqxx::work w(*lease);
            auto result = f(w);
            w.commit();
            return result;
        });
    }
    template <typename F>
    bool Insert(F&& f) {
        return Guard([&] {
            auto lease = pool.Take();
            try {
                pqxx::work w(*lease);
                f(w);
                w.commit();
                return true;
            } catch (const pqxx::unique_violation&) {
                return false;
            }
        });
    }
    std::optional<SocialUserRow> SocialUser(const char* where, const std::string& value) {
        return Run([&](pqxx::work& w) -> std::optional<SocialUserRow> {
            auto r = w.exec_params(std::string("SELECT user_id, name, salt, hash, iterations, created_at FROM "
                                               "social_users WHERE ") + where,
                                   value);
            if (r.empty()) return std::nullopt;
            return SocialUserRow{r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
                                 r[0][3].as<std::string>(), r[0][4].as<int>(),         r[0][5].as<int64_t>()};
        });
    }
    std::optional<IdentityRow> Identity(const char* sql, const std::string& value) {
        return Run([&](pqxx::work& w) -> std::optional<IdentityRow> {
            auto r = w.exec_params(sql, value);
            if (r.empty()) return std::nullopt;
            return IdentityRow{r[0][0].as<std::string>(), r[0][1].as<std::string>(), r[0][2].as<std::string>(),
                               r[0][3].as<int64_t>()};
        });
    }
    void Migrate() {
        Run([](pqxx::work& w) {
            w.exec("CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
            return 0;
        });
        const auto& steps = SchemaMigrations();
        for (int v = 1; v <= int(steps.size()); ++v) {
            Run([&](pqxx::work& w) {
                // Servers starting together take turns; each step runs once.
                w.exec("SELECT pg_advisory_xact_lock(7213001)");
                int current = w.exec("SELECT COALESCE(MAX(version), 0) FROM schema_migrations")[0][0].as<int>();
                if (current > int(steps.size()))
                    throw StoreError("the database has schema version " + std::to_string(current) +
                                     ", newer than this server knows");
                if (current >= v) return 0;
                for (const auto& sql : steps[size_t(v - 1)]) w.exec(sql);
                w.exec_params("INSERT INTO schema_migrations (version, applied_at) VALUES ($1, $2)", v, NowSeconds());
                return 0;
            });
        }
    }

    ConnectionPool pool;
};

} // namespace

std::unique_ptr<Store> OpenPostgresStore(const std::string& url, int connections) {
    return std::make_unique<PostgresStore>(url, connections);
}

} // namespace plonk::server
