#include "store.hpp"

#include <nlohmann/json.hpp>

namespace plonk::server {

const std::vector<std::vector<std::string>>& SchemaMigrations() {
    static const std::vector<std::vector<std::string>> steps = {
        {
            "CREATE TABLE identities (id TEXT PRIMARY KEY, pool TEXT NOT NULL, social_user TEXT UNIQUE, "
            "created_at BIGINT NOT NULL)",
            "CREATE TABLE dataset_versions (identity_id TEXT NOT NULL, name TEXT NOT NULL, sync_count BIGINT NOT NULL, "
            "records TEXT NOT NULL, base_count BIGINT NOT NULL, digest TEXT NOT NULL, patches TEXT NOT NULL, "
            "PRIMARY KEY (identity_id, name, sync_count))",
            "CREATE TABLE social_users (user_id TEXT PRIMARY KEY, name TEXT NOT NULL UNIQUE, salt TEXT NOT NULL, "
            "hash TEXT NOT NULL, iterations INTEGER NOT NULL, created_at BIGINT NOT NULL)",
            "CREATE TABLE social_tokens (token_hash TEXT PRIMARY KEY, user_id TEXT NOT NULL, expires_at BIGINT NOT NULL)",
            "CREATE TABLE version_data (title TEXT NOT NULL, platform TEXT NOT NULL, version TEXT NOT NULL, "
            "PRIMARY KEY (title, platform))",
        },
        {
            "CREATE INDEX dataset_versions_base ON dataset_versions (identity_id, name, base_count)",
            "CREATE INDEX social_tokens_expiry ON social_tokens (expires_at)",
        },
        {
            "CREATE TABLE social_seeded_friends (friend_id TEXT PRIMARY KEY, owner TEXT NOT NULL, name TEXT NOT NULL, "
            "created_at BIGINT NOT NULL)",
            "CREATE INDEX social_seeded_friends_owner ON social_seeded_friends (owner, name)",
            "CREATE TABLE social_requests (request_id TEXT NOT NULL, sender TEXT NOT NULL, sender_name TEXT NOT NULL, "
            "recipient TEXT NOT NULL, recipient_name TEXT NOT NULL, message TEXT NOT NULL, created_at BIGINT NOT NULL, "
            "PRIMARY KEY (request_id, recipient))",
            "CREATE INDEX social_requests_recipient ON social_requests (recipient, created_at)",
            "CREATE INDEX social_requests_sender ON social_requests (sender, created_at)",
            "CREATE TABLE social_feed (post_id TEXT PRIMARY KEY, author TEXT NOT NULL, author_name TEXT NOT NULL, "
            "link TEXT NOT NULL, name TEXT NOT NULL, caption TEXT NOT NULL, description TEXT NOT NULL, "
            "picture TEXT NOT NULL, created_at BIGINT NOT NULL)",
            "CREATE INDEX social_feed_author ON social_feed (author, created_at)",
        },
        {
            "CREATE TABLE pack_versions (title TEXT NOT NULL, platform TEXT NOT NULL, pack TEXT NOT NULL, "
            "version TEXT NOT NULL, PRIMARY KEY (title, platform, pack))",
        },
        {
            // A sync looks up the versions made from its base count, newest first, by digest: in this order an
            // index answers both without visiting the versions of other counts.
            "CREATE INDEX dataset_versions_by_base ON dataset_versions (identity_id, name, base_count, sync_count, "
            "digest)",
            "DROP INDEX dataset_versions_base",
        },
    };
    return steps;
}

std::string RecordsToJson(const Records& records) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    for (const auto& [key, value] : records) j[key] = value;
    return j.dump();
}

void EncodeVersion(DatasetVersion& version) {
    version.encodedRecords = RecordsToJson(version.records);
    version.encodedPatches = RecordsToJson(version.patches);
}

Records RecordsFromJson(const std::string& text) {
    auto j = nlohmann::ordered_json::parse(text, nullptr, false);
    if (!j.is_object()) throw StoreError("stored records are damaged");
    Records out;
    for (const auto& [key, value] : j.items()) {
        if (!value.is_string()) throw StoreError("stored records are damaged");
        out.emplace_back(key, value.get<std::string>());
    }
    return out;
}

DatasetTransaction::SyncLookup DatasetTransaction::LookUpForSync(int64_t baseCount, const std::string& digest) {
    SyncLookup found;
    found.latest = Latest();
    // Count 0 is shared by every new device, so only a later count identifies one sender and its retries.
    if (baseCount <= 0) return found;
    found.sameRequest = FindRequest(baseCount, digest);
    if (found.sameRequest || !found.latest) return found;
    // The device's own last request from this count, when an answer to it was lost: its changes up to then
    // are counted already. Otherwise the dataset as it was answered at that count.
    if (auto earlier = LatestFromBase(baseCount)) found.base = std::move(earlier->patches);
    else if (auto at = AtCount(baseCount)) found.base = std::move(at->records);
    return found;
}

void Store::AppendIfLatestThen(const std::string& identityId, const std::string& name,
                               std::optional<int64_t> expected, DatasetVersion version, int keepVersions,
                               AppendDone done) {
    bool appended = false;
    std::exception_ptr error;
    try {
        appended = AppendIfLatest(identityId, name, expected, version, keepVersions);
    } catch (...) {
        error = std::current_exception();
    }
    done(appended, error);
}

std::unique_ptr<Store> OpenStore(const std::string& url, int connections) {
    if (url.rfind("sqlite:", 0) == 0) return OpenSqliteStore(url.substr(7));
    if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
        return OpenPostgresStore(url, connections);
    throw StoreError("unknown database address (want sqlite:PATH or postgresql://...)");
}

} // namespace plonk::server
