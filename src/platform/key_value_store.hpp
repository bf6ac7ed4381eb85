#pragma once
// The persistent preference store: typed values under string keys in one SQLite file. Every set is written
// through before it returns (WAL, synchronous), so an acknowledged write survives the process being killed.
// A damaged or unreadable file is moved aside and the store starts empty; it never takes the game down.
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Sqlite {
class Connection;
}

enum class ValueKind { String = 0, Int = 1, Float = 2, Bool = 3 };
const char* ValueKindName(ValueKind k);

class KeyValueStore {
public:
    // Opens (or creates) the store file. Check Ok(); a store that could not be opened at all keeps values in
    // memory only and says so in the log.
    explicit KeyValueStore(const std::string& path);
    ~KeyValueStore();
    KeyValueStore(const KeyValueStore&) = delete;
    KeyValueStore& operator=(const KeyValueStore&) = delete;

    bool Ok() const { return db_ != nullptr; }
    const std::string& Path() const { return path_; }
    // Where a damaged file was moved, when that happened on open.
    const std::string& SetAsidePath() const { return setAside_; }

    bool HasKey(const std::string& key);
    // A value of another kind reads as the default.
    std::string GetString(const std::string& key, const std::string& fallback = "");
    int GetInt(const std::string& key, int fallback = 0);
    float GetFloat(const std::string& key, float fallback = 0);
    bool GetBool(const std::string& key, bool fallback = false);
    // Setters and DeleteKey return true once the change is durable in the file; false when it failed, or
    // when the store runs in memory (the change then holds for this run only).
    bool SetString(const std::string& key, const std::string& value);
    bool SetInt(const std::string& key, int value);
    bool SetFloat(const std::string& key, float value);
    bool SetBool(const std::string& key, bool value);
    bool DeleteKey(const std::string& key);

    struct Entry {
        std::string key;
        ValueKind kind;
        std::string text; // the value as text
    };
    std::vector<Entry> All();
    std::optional<Entry> Get(const std::string& key);

private:
    bool Open();
    bool Put(const std::string& key, ValueKind kind, const std::string& text);
    void SetAside(const std::string& why);
    void Close();

    std::string path_;
    std::string setAside_;
    std::unique_ptr<Sqlite::Connection> db_; // with its statements kept prepared
    // Fallback when the file cannot be used at all.
    std::vector<Entry> memory_;
};

// The game's store, opened in the data folder at start-up.
class PlayerPrefs {
public:
    static void Open(const std::string& path);
    static void Close();
    static KeyValueStore& Store();
    static bool HasKey(const std::string& key) { return Store().HasKey(key); }
    static std::string GetString(const std::string& key, const std::string& fallback = "") {
        return Store().GetString(key, fallback);
    }
    static int GetInt(const std::string& key, int fallback = 0) { return Store().GetInt(key, fallback); }
    static float GetFloat(const std::string& key, float fallback = 0) { return Store().GetFloat(key, fallback); }
    static bool GetBool(const std::string& key, bool fallback = false) { return Store().GetBool(key, fallback); }
    static void SetString(const std::string& key, const std::string& v) { Store().SetString(key, v); }
    static void SetInt(const std::string& key, int v) { Store().SetInt(key, v); }
    static void SetFloat(const std::string& key, float v) { Store().SetFloat(key, v); }
    static void SetBool(const std::string& key, bool v) { Store().SetBool(key, v); }
    static void DeleteKey(const std::string& key) { Store().DeleteKey(key); }
};
