// The embedded store: one SQLite file in WAL mode. One connection behind a mutex: SQLite serialises writers
// anyway, and every synchronisation writes.
#include <sqlite3.h>

#include <chrono>
#include <functional>
#include <mutex>

#include "store.hpp"

namespace plonk::server {
namespace {

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) Fail();
    }
    ~Statement() { sqlite3_finalize(stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(const std::string& text) {
        Check(sqlite3_bind_text(stmt, ++index, text.data(), int(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& Bind(int64_t value) {
        Check(sqlite3_bind_int64(stmt, ++index, value));
        return *this;
    }
    Statement& BindNullIfEmpty(const std::string& text) {
        if (text.empty()) {
            Check(sqlite3_bind_null(stmt, ++index));
            return *this;
        }
        return Bind(text);
    }
    // True while there is a row; false when done.
    bool Step() {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        Fail();
        return false;
    }
    // Runs a write; false when it broke a uniqueness rule.
    bool Execute() {
        int rc = sqlite3_step(stmt);
        if (rc == SQLITE_DONE) return true;
        if (sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_PRIMARYKEY ||
            sqlite3_extended_errcode(db) == SQLITE_CONSTRAINT_UNIQUE)
            return false;
        Fail();
        return false;
    }
    std::string Text(int column) {
        const auto* p = sqlite3_column_text(stmt, column);
        return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt, column))) : "";
    }
    int64_t Int(int column) { return sqlite3_column_int64(stmt, column); }
    bool IsNull(int column) { return sqlite3_column_type(stmt, column) == SQLITE_NULL; }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) Fail();
    }
    [[noreturn]] void Fail() { throw StoreError(std::string("sqlite: ") + sqlite3_errmsg(db)); }
    sqlite3* db;
    sqlite3_stmt* stmt = nullptr;
    int index = 0;
};

void Exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw StoreError("sqlite: " + text);
    }
}

int64_t NowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

enum class Half { Records, Patches };

std::string VersionQuery(Half half, const char* where) {
    return std::string("SELECT sync_count, ") + (half == Half::Records ? "records" : "patches") +
           ", base_count, digest FROM dataset_versions WHERE identity_id = ? AND name = ? " + where;
}

DatasetVersion ReadVersion(Statement& s, Half half) {
    DatasetVersion v{s.Int(0), {}, s.Int(2), s.Text(3), {}, {}, {}};
    (half == Half::Records ? v.records : v.patches) = RecordsFromJson(s.Text(1));
    return v;
}

class SqliteStore;

class SqliteDatasetTransaction : public DatasetTransaction {
public:
    // An exclusive one holds the store's writer connection (and its mutex); a read-only one a reader of its own.
    SqliteDatasetTransaction(sqlite3* db, std::unique_lock<std::mutex> lock, std::function<void()> release,
                             std::string identityId, std::string name, bool exclusive)
        : db(db), lock(std::move(lock)), release(std::move(release)), identityId(std::move(identityId)),
          name(std::move(name)), exclusive(exclusive) {
        try {
            Exec(db, exclusive ? "BEGIN IMMEDIATE" : "BEGIN");
        } catch (...) {
            if (this->release) this->release();
            throw;
        }
    }
    ~SqliteDatasetTransaction() override {
        if (!done) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        if (release) release();
    }

    std::optional<int64_t> LatestCount() override {
        Statement s(db, "SELECT MAX(sync_count) FROM dataset_versions WHERE identity_id = ? AND name = ?");
        s.Bind(identityId).Bind(name);
        if (!s.Step() || s.IsNull(0)) return std::nullopt;
        return s.Int(0);
    }
    std::optional<DatasetVersion> Latest() override {
        return One(VersionQuery(Half::Records, "ORDER BY sync_count DESC LIMIT 1"), Half::Records);
    }
    std::optional<DatasetVersion> AtCount(int64_t count) override {
        return One(VersionQuery(Half::Records, "AND sync_count = ?"), Half::Records, count);
    }
    std::optional<DatasetVersion> FindRequest(int64_t baseCount, const std::string& digest) override {
        return One(VersionQuery(Half::Records, "AND base_count = ? AND digest = ? ORDER BY sync_count DESC LIMIT 1"),
                   Half::Records, baseCount, digest);
    }
    std::optional<DatasetVersion> LatestFromBase(int64_t baseCount) override {
        return One(VersionQuery(Half::Patches, "AND base_count = ? ORDER BY sync_count DESC LIMIT 1"), Half::Patches,
                   baseCount);
    }
    void Append(const DatasetVersion& v, int keepVersions) override {
        if (!exclusive) throw StoreError("write on a read-only dataset view");
        Statement insert(db, "INSERT INTO dataset_versions (identity_id, name, sync_count, records, base_count, digest, "
                             "patches) VALUES (?, ?, ?, ?, ?, ?, ?)");
        insert.Bind(identityId).Bind(name).Bind(v.count).Bind(Encoded(v.encodedRecords, v.records)).Bind(v.baseCount)
            .Bind(v.digest).Bind(Encoded(v.encodedPatches, v.patches));
        if (!insert.Execute()) throw StoreError("sync count already taken");
        Statement prune(db, "DELETE FROM dataset_versions WHERE identity_id = ? AND name = ? AND sync_count <= ?");
        prune.Bind(identityId).Bind(name).Bind(v.count - keepVersions);
        prune.Execute();
    }
    void Commit() override {
        Exec(db, "COMMIT");
        done = true;
    }

private:
    template <typename... Args>
    std::optional<DatasetVersion> One(const std::string& sql, Half half, const Args&... args) {
        Statement s(db, sql.c_str());
        s.Bind(identityId).Bind(name);
        (s.Bind(args), ...);
        if (!s.Step()) return std::nullopt;
        return ReadVersion(s, half);
    }

    sqlite3* db;
    std::unique_lock<std::mutex> lock;
    std::function<void()> release;
    std::string identityId, name;
    bool exclusive;
    bool done = false;
};

class SqliteStore : public Store {
public:
    explicit SqliteStore(const std::string& path) : path(path) {
        // SQLite's allocation statistics take a process-wide lock on every allocation; we never read them.
        // This only works before SQLite is first used; later calls fail harmlessly.
        static std::once_flag configured;
        std::call_once(configured, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
        db = Connect();
        try {
            Exec(db, "PRAGMA journal_mode = WAL");
            // With WAL, NORMAL survives a crash of the process; only a power cut may lose the last commits.
            Exec(db, "PRAGMA synchronous = NORMAL");
            // The log is reused after each checkpoint; this trims it back after a burst.
            Exec(db, "PRAGMA journal_size_limit = 67108864");
            Migrate();
        } catch (...) {
            sqlite3_close(db);
            throw;
        }
    }
    ~SqliteStore() override {
        for (sqlite3* reader : readers) sqlite3_close(reader);
        sqlite3_close(db);
    }

    int SchemaVersion() override {
        std::lock_guard guard(mutex);
        return CurrentVersion();
    }
    bool Ping() override {
        std::lock_guard guard(mutex);
        Statement s(db, "SELECT 1");
        return s.Step();
    }

    bool InsertIdentity(const IdentityRow& row) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO identities (id, pool, social_user, created_at) VALUES (?, ?, ?, ?)");
        s.Bind(row.id).Bind(row.pool).BindNullIfEmpty(row.socialUser).Bind(row.createdAt);
        return s.Execute();
    }
    std::optional<IdentityRow> FindIdentity(const std::string& id) override {
        return Identity("SELECT id, pool, social_user, created_at FROM identities WHERE id = ?", id);
    }
    std::optional<IdentityRow> FindSocialIdentity(const std::string& socialUser) override {
        return Identity("SELECT id, pool, social_user, created_at FROM identities WHERE social_user = ?", socialUser);
    }

    std::unique_ptr<DatasetTransaction> BeginDataset(const std::string& identityId, const std::string& name,
                                                     bool exclusive) override {
        if (exclusive)
            return std::make_unique<SqliteDatasetTransaction>(db, std::unique_lock(mutex), nullptr, identityId, name, true);
        // Readers run beside the writer (WAL), each on a connection of its own, kept for reuse.
        sqlite3* reader = TakeReader();
        auto giveBack = [this, reader] { GiveBack(reader); };
        return std::make_unique<SqliteDatasetTransaction>(reader, std::unique_lock<std::mutex>(), giveBack, identityId,
                                                          name, false);
    }

    bool InsertSocialUser(const SocialUserRow& row) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO social_users (user_id, name, salt, hash, iterations, created_at) "
                        "VALUES (?, ?, ?, ?, ?, ?)");
        s.Bind(row.userId).Bind(row.name).Bind(row.salt).Bind(row.hash).Bind(int64_t(row.iterations)).Bind(row.createdAt);
        return s.Execute();
    }
    std::optional<SocialUserRow> FindSocialUserByName(const std::string& name) override {
        return SocialUser("SELECT user_id, name, salt, hash, iterations, created_at FROM social_users WHERE name = ?",
                          name);
    }
    void InsertToken(const std::string& tokenHash, const TokenRow& row) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO social_tokens (token_hash, user_id, expires_at) VALUES (?, ?, ?)");
        s.Bind(tokenHash).Bind(row.userId).Bind(row.expiresAt);
        if (!s.Execute()) throw StoreError("token already stored");
    }
    std::optional<TokenRow> FindToken(const std::string& tokenHash) override {
        return Read([&](sqlite3* c) -> std::optional<TokenRow> {
            Statement s(c, "SELECT user_id, expires_at FROM social_tokens WHERE token_hash = ?");
            s.Bind(tokenHash);
            if (!s.Step()) return std::nullopt;
            return TokenRow{s.Text(0), s.Int(1)};
        });
    }
    void DeleteTokensExpiredBefore(int64_t now) override {
        std::lock_guard guard(mutex);
        Statement s(db, "DELETE FROM social_tokens WHERE expires_at < ?");
        s.Bind(now);
        s.Execute();
    }

    void PutVersion(const std::string& title, const std::string& platform, const std::string& version) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO version_data (title, platform, version) VALUES (?, ?, ?) "
                        "ON CONFLICT (title, platform) DO UPDATE SET version = excluded.version");
        s.Bind(title).Bind(platform).Bind(version);
        s.Execute();
    }
    std::optional<std::string> GetVersion(const std::string& title, const std::string& platform) override {
        return Read([&](sqlite3* c) -> std::optional<std::string> {
            Statement s(c, "SELECT version FROM version_data WHERE title = ? AND platform = ?");
            s.Bind(title).Bind(platform);
            if (!s.Step()) return std::nullopt;
            return s.Text(0);
        });
    }
    void PutPackVersion(const std::string& title, const std::string& platform, const std::string& pack,
                        const std::string& version) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO pack_versions (title, platform, pack, version) VALUES (?, ?, ?, ?) "
                        "ON CONFLICT (title, platform, pack) DO UPDATE SET version = excluded.version");
        s.Bind(title).Bind(platform).Bind(pack).Bind(version);
        s.Execute();
    }
    std::vector<std::pair<std::string, std::string>> GetPackVersions(const std::string& title,
                                                                     const std::string& platform) override {
        return Read([&](sqlite3* c) {
            Statement s(c, "SELECT pack, version FROM pack_versions WHERE title = ? AND platform = ? ORDER BY pack");
            s.Bind(title).Bind(platform);
            std::vector<std::pair<std::string, std::string>> out;
            while (s.Step()) out.emplace_back(s.Text(0), s.Text(1));
            return out;
        });
    }

    std::optional<SocialUserRow> FindSocialUserById(const std::string& userId) override {
        return SocialUser("SELECT user_id, name, salt, hash, iterations, created_at FROM social_users WHERE user_id = ?",
                          userId);
    }
    std::vector<FriendRow> ListFriends(const std::string& userId, int limit) override {
        return Read([&](sqlite3* c) {
            Statement s(c, "SELECT user_id, name FROM social_users WHERE user_id <> ? UNION ALL "
                           "SELECT friend_id, name FROM social_seeded_friends WHERE owner = ? ORDER BY 2, 1 LIMIT ?");
            s.Bind(userId).Bind(userId).Bind(int64_t(limit));
            std::vector<FriendRow> out;
            while (s.Step()) out.push_back(FriendRow{s.Text(0), s.Text(1)});
            return out;
        });
    }
    std::optional<FriendRow> FindFriend(const std::string& userId, const std::string& friendId) override {
        return Read([&](sqlite3* c) -> std::optional<FriendRow> {
            Statement s(c, "SELECT user_id, name FROM social_users WHERE user_id = ? AND user_id <> ? UNION ALL "
                           "SELECT friend_id, name FROM social_seeded_friends WHERE friend_id = ? AND owner = ?");
            s.Bind(friendId).Bind(userId).Bind(friendId).Bind(userId);
            if (!s.Step()) return std::nullopt;
            return FriendRow{s.Text(0), s.Text(1)};
        });
    }
    bool InsertSeededFriend(const SeededFriendRow& row) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO social_seeded_friends (friend_id, owner, name, created_at) VALUES (?, ?, ?, ?)");
        s.Bind(row.friendId).Bind(row.owner).Bind(row.name).Bind(row.createdAt);
        return s.Execute();
    }
    void InsertAppRequests(const std::vector<AppRequestRow>& rows) override {
        std::lock_guard guard(mutex);
        Exec(db, "BEGIN IMMEDIATE");
        try {
            for (const auto& r : rows) {
                Statement s(db, "INSERT INTO social_requests (request_id, sender, sender_name, recipient, recipient_name, "
                                "message, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
                s.Bind(r.requestId).Bind(r.sender).Bind(r.senderName).Bind(r.recipient).Bind(r.recipientName)
                    .Bind(r.message).Bind(r.createdAt);
                if (!s.Execute()) throw StoreError("request already stored");
            }
            Exec(db, "COMMIT");
        } catch (...) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw;
        }
    }
    std::vector<AppRequestRow> ListAppRequests(const std::string& userId, bool sent, int limit) override {
        return Read([&](sqlite3* c) {
            Statement s(c, sent ? "SELECT request_id, sender, sender_name, recipient, recipient_name, message, created_at "
                                  "FROM social_requests WHERE sender = ? ORDER BY created_at DESC, request_id DESC, recipient LIMIT ?"
                                : "SELECT request_id, sender, sender_name, recipient, recipient_name, message, created_at "
                                  "FROM social_requests WHERE recipient = ? ORDER BY created_at DESC, request_id DESC LIMIT ?");
            s.Bind(userId).Bind(int64_t(limit));
            std::vector<AppRequestRow> out;
            while (s.Step())
                out.push_back(AppRequestRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Int(6)});
            return out;
        });
    }
    void InsertFeedPost(const FeedPostRow& r) override {
        std::lock_guard guard(mutex);
        Statement s(db, "INSERT INTO social_feed (post_id, author, author_name, link, name, caption, description, picture, "
                        "created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.Bind(r.postId).Bind(r.author).Bind(r.authorName).Bind(r.link).Bind(r.name).Bind(r.caption).Bind(r.description)
            .Bind(r.picture).Bind(r.createdAt);
        if (!s.Execute()) throw StoreError("post already stored");
    }
    std::vector<FeedPostRow> ListFeedPosts(const std::string& author, int limit) override {
        return Read([&](sqlite3* c) {
            Statement s(c, "SELECT post_id, author, author_name, link, name, caption, description, picture, created_at "
                           "FROM social_feed WHERE author = ? ORDER BY created_at DESC, post_id DESC LIMIT ?");
            s.Bind(author).Bind(int64_t(limit));
            std::vector<FeedPostRow> out;
            while (s.Step())
                out.push_back(FeedPostRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5), s.Text(6),
                                          s.Text(7), s.Int(8)});
            return out;
        });
    }

private:
    sqlite3* TakeReader() {
        {
            std::lock_guard guard(readersMutex);
            if (!readers.empty()) {
                sqlite3* reader = readers.back();
                readers.pop_back();
                return reader;
            }
        }
        return Connect();
    }
    void GiveBack(sqlite3* reader) {
        std::lock_guard guard(readersMutex);
        readers.push_back(reader);
    }
    // A lookup on a reader connection, beside the writer.
    template <typename F>
    auto Read(F&& f) -> decltype(f(static_cast<sqlite3*>(nullptr))) {
        sqlite3* reader = TakeReader();
        struct Return {
            SqliteStore* store;
            sqlite3* reader;
            ~Return() { store->GiveBack(reader); }
        } giveBack{this, reader};
        return f(reader);
    }
    sqlite3* Connect() {
        sqlite3* c = nullptr;
        if (sqlite3_open_v2(path.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            std::string error = c ? sqlite3_errmsg(c) : "out of memory";
            sqlite3_close(c);
            throw StoreError("sqlite: cannot open " + path + ": " + error);
        }
        sqlite3_busy_timeout(c, 5000);
        // Pages read through a shared mapping: no read call and no private copy per connection.
        sqlite3_exec(c, "PRAGMA mmap_size = 1073741824", nullptr, nullptr, nullptr);
        return c;
    }
    int CurrentVersion() {
        Statement s(db, "SELECT COALESCE(MAX(version), 0) FROM schema_migrations");
        s.Step();
        return int(s.Int(0));
    }
    void Migrate() {
        Exec(db, "CREATE TABLE IF NOT EXISTS schema_migrations (version INTEGER PRIMARY KEY, applied_at BIGINT NOT NULL)");
        const auto& steps = SchemaMigrations();
        int current = CurrentVersion();
        if (current > int(steps.size()))
            throw StoreError("the database has schema version " + std::to_string(current) +
                             ", newer than this server knows");
        for (int v = current + 1; v <= int(steps.size()); ++v) {
            Exec(db, "BEGIN IMMEDIATE");
            try {
                // Another server may have migrated the file meanwhile.
                if (CurrentVersion() >= v) {
                    Exec(db, "COMMIT");
                    continue;
                }
                for (const auto& sql : steps[size_t(v - 1)]) Exec(db, sql);
                Statement s(db, "INSERT INTO schema_migrations (version, applied_at) VALUES (?, ?)");
                s.Bind(int64_t(v)).Bind(NowSeconds());
                s.Execute();
                Exec(db, "COMMIT");
            } catch (...) {
                sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
                throw;
            }
        }
    }
    std::optional<SocialUserRow> SocialUser(const char* sql, const std::string& value) {
        return Read([&](sqlite3* c) -> std::optional<SocialUserRow> {
            Statement s(c, sql);
            s.Bind(value);
            if (!s.Step()) return std::nullopt;
            return SocialUserRow{s.Text(0), s.Text(1), s.Text(2), s.Text(3), int(s.Int(4)), s.Int(5)};
        });
    }
    std::optional<IdentityRow> Identity(const char* sql, const std::string& value) {
        return Read([&](sqlite3* c) -> std::optional<IdentityRow> {
            Statement s(c, sql);
            s.Bind(value);
            if (!s.Step()) return std::nullopt;
            return IdentityRow{s.Text(0), s.Text(1), s.Text(2), s.Int(3)};
        });
    }

    std::string path;
    sqlite3* db = nullptr; // the writer
    std::mutex mutex;
    std::mutex readersMutex;
    std::vector<sqlite3*> readers;
};

} // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path) { return std::make_unique<SqliteStore>(path); }

} // namespace plonk::server
