#include "key_value_store.hpp"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <sqlite3.h>

#include "log.hpp"

namespace fs = std::filesystem;

namespace {
std::string FloatText(float v) {
    char buf[32];
    auto res = std::to_chars(buf, buf + sizeof buf, v); // shortest text that reads back exactly
    return std::string(buf, res.ptr);
}

template <class T>
std::optional<T> Parse(const std::string& s) {
    T v{};
    auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

std::unique_ptr<KeyValueStore> g_prefs;
} // namespace

const char* ValueKindName(ValueKind k) {
    switch (k) {
        case ValueKind::String: return "string";
        case ValueKind::Int: return "int";
        case ValueKind::Float: return "float";
        case ValueKind::Bool: return "bool";
    }
    return "?";
}

KeyValueStore::KeyValueStore(const std::string& path) : path_(path) {
    std::error_code ec;
    if (fs::path(path).has_parent_path()) fs::create_directories(fs::path(path).parent_path(), ec);
    if (Open()) return;
    SetAside("it could not be opened");
    if (!Open()) Log::Error("KeyValueStore: cannot open " + path + "; values are kept in memory for this run");
}

KeyValueStore::~KeyValueStore() { Close(); }

void KeyValueStore::Close() {
    sqlite3_finalize(get_);
    sqlite3_finalize(put_);
    sqlite3_finalize(del_);
    get_ = put_ = del_ = nullptr;
    if (db_) sqlite3_close(db_);
    db_ = nullptr;
}

bool KeyValueStore::Open() {
    Close();
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        Close();
        return false;
    }
    sqlite3_busy_timeout(db_, 2000);
    const char* setup =
        "PRAGMA journal_mode=WAL;"
        "PRAGMA synchronous=FULL;"
        "CREATE TABLE IF NOT EXISTS prefs(key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value TEXT NOT NULL);";
    char* err = nullptr;
    bool ok = sqlite3_exec(db_, setup, nullptr, nullptr, &err) == SQLITE_OK;
    sqlite3_free(err);
    if (ok) {
        // A file that opens but is damaged inside shows up here, not at open.
        sqlite3_stmt* check = nullptr;
        ok = sqlite3_prepare_v2(db_, "PRAGMA quick_check", -1, &check, nullptr) == SQLITE_OK &&
             sqlite3_step(check) == SQLITE_ROW &&
             std::string(reinterpret_cast<const char*>(sqlite3_column_text(check, 0))) == "ok";
        sqlite3_finalize(check);
    }
    ok = ok && sqlite3_prepare_v2(db_, "SELECT kind, value FROM prefs WHERE key=?", -1, &get_, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db_, "INSERT INTO prefs(key, kind, value) VALUES(?,?,?) "
                                       "ON CONFLICT(key) DO UPDATE SET kind=excluded.kind, value=excluded.value",
                                  -1, &put_, nullptr) == SQLITE_OK;
    ok = ok && sqlite3_prepare_v2(db_, "DELETE FROM prefs WHERE key=?", -1, &del_, nullptr) == SQLITE_OK;
    if (!ok) Close();
    return ok;
}

void KeyValueStore::SetAside(const std::string& why) {
    Close();
    std::error_code ec;
    if (!fs::exists(path_, ec)) return;
    char stamp[32];
    const std::time_t now = std::time(nullptr);
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", std::gmtime(&now));
    setAside_ = path_ + ".damaged-" + stamp;
    fs::rename(path_, setAside_, ec);
    for (const char* side : {"-wal", "-shm"}) {
        if (fs::exists(path_ + side, ec)) fs::rename(path_ + side, setAside_ + side, ec);
    }
    Log::Error("KeyValueStore: " + path_ + " is damaged (" + why + "); kept it as " + setAside_ +
               " and started an empty store");
}

std::optional<KeyValueStore::Entry> KeyValueStore::Get(const std::string& key) {
    if (!db_) {
        for (auto& e : memory_)
            if (e.key == key) return e;
        return std::nullopt;
    }
    sqlite3_reset(get_);
    sqlite3_bind_text(get_, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
    std::optional<Entry> out;
    if (sqlite3_step(get_) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(get_, 1));
        out = Entry{key, ValueKind(sqlite3_column_int(get_, 0)),
                    text ? std::string(text, size_t(sqlite3_column_bytes(get_, 1))) : std::string()};
    }
    sqlite3_reset(get_);
    return out;
}

bool KeyValueStore::Put(const std::string& key, ValueKind kind, const std::string& text) {
    if (!db_) {
        for (auto& e : memory_)
            if (e.key == key) {
                e.kind = kind;
                e.text = text;
                return false;
            }
        memory_.push_back({key, kind, text});
        return false;
    }
    sqlite3_reset(put_);
    sqlite3_bind_text(put_, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int(put_, 2, int(kind));
    sqlite3_bind_text(put_, 3, text.c_str(), int(text.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(put_);
    sqlite3_reset(put_);
    if (rc != SQLITE_DONE) {
        Log::Error("KeyValueStore: writing '" + key + "' failed: " + sqlite3_errmsg(db_));
        return false;
    }
    return true;
}

bool KeyValueStore::HasKey(const std::string& key) { return Get(key).has_value(); }

std::string KeyValueStore::GetString(const std::string& key, const std::string& fallback) {
    auto e = Get(key);
    return e && e->kind == ValueKind::String ? e->text : fallback;
}
int KeyValueStore::GetInt(const std::string& key, int fallback) {
    auto e = Get(key);
    if (!e || e->kind != ValueKind::Int) return fallback;
    return Parse<int>(e->text).value_or(fallback);
}
float KeyValueStore::GetFloat(const std::string& key, float fallback) {
    auto e = Get(key);
    if (!e || e->kind != ValueKind::Float) return fallback;
    return Parse<float>(e->text).value_or(fallback);
}
bool KeyValueStore::GetBool(const std::string& key, bool fallback) {
    auto e = Get(key);
    if (!e || e->kind != ValueKind::Bool) return fallback;
    return e->text == "1";
}

bool KeyValueStore::SetString(const std::string& k, const std::string& v) { return Put(k, ValueKind::String, v); }
bool KeyValueStore::SetInt(const std::string& k, int v) { return Put(k, ValueKind::Int, std::to_string(v)); }
bool KeyValueStore::SetFloat(const std::string& k, float v) { return Put(k, ValueKind::Float, FloatText(v)); }
bool KeyValueStore::SetBool(const std::string& k, bool v) { return Put(k, ValueKind::Bool, v ? "1" : "0"); }

bool KeyValueStore::DeleteKey(const std::string& key) {
    if (!db_) {
        std::erase_if(memory_, [&](const Entry& e) { return e.key == key; });
        return false;
    }
    sqlite3_reset(del_);
    sqlite3_bind_text(del_, 1, key.c_str(), int(key.size()), SQLITE_TRANSIENT);
    const int rc = sqlite3_step(del_);
    sqlite3_reset(del_);
    return rc == SQLITE_DONE;
}

std::vector<KeyValueStore::Entry> KeyValueStore::All() {
    if (!db_) return memory_;
    std::vector<Entry> out;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, "SELECT key, kind, value FROM prefs ORDER BY key", -1, &st, nullptr) != SQLITE_OK)
        return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
        const auto* k = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
        const auto* v = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
        out.push_back({k ? k : "", ValueKind(sqlite3_column_int(st, 1)),
                       v ? std::string(v, size_t(sqlite3_column_bytes(st, 2))) : std::string()});
    }
    sqlite3_finalize(st);
    return out;
}

void PlayerPrefs::Open(const std::string& path) { g_prefs = std::make_unique<KeyValueStore>(path); }
void PlayerPrefs::Close() { g_prefs.reset(); }
KeyValueStore& PlayerPrefs::Store() {
    if (!g_prefs) {
        // Used before start-up opened it (a tool or a test): an in-memory database, never a stray file.
        g_prefs = std::make_unique<KeyValueStore>(":memory:");
    }
    return *g_prefs;
}
