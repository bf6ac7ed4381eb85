#pragma once
// One SQLite connection and its statements, for the game's preference store and the server's store alike.
// Every failure throws Sqlite::Error; callers that must not throw (the game's frame code) catch it at their
// own boundary. Statements are prepared once per connection and kept: a statement in use is reset and its
// bindings cleared when it goes out of scope, and a second use of the same text while the first is still
// open gets one of its own. A connection is used by one thread at a time.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace Sqlite {

struct Error : std::runtime_error {
    // what() is "sqlite: " and then `message`, SQLite's own text.
    explicit Error(const std::string& message) : std::runtime_error("sqlite: " + message), message(message) {}
    std::string message;
};

class Connection {
public:
    // `serialized`: SQLite's own lock around the connection, for a handle more than one thread may reach.
    // Throws when the file cannot be opened or created.
    Connection(const std::string& path, bool serialized, int busyTimeoutMs);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Runs one or more statements that return no rows; throws on failure.
    void Exec(const char* sql);
    // The same for what may fail harmlessly (a rollback after a failure, a tuning pragma); false when it failed.
    bool TryExec(const char* sql) noexcept;
    // SQLite's text for the last failure on this connection.
    std::string LastError() const;
    // The raw handle, for what the wrapper does not cover (the WAL hook and checkpoints).
    sqlite3* Handle() const { return db_; }

private:
    friend class Statement;
    struct Cached {
        sqlite3_stmt* stmt = nullptr;
        bool busy = false;
    };
    // The kept statement for `sql`, prepared on first use; null when it is in use already.
    Cached* Take(const std::string& sql);

    sqlite3* db_ = nullptr;
    std::unordered_map<std::string, Cached> statements_;
};

class Statement {
public:
    // Throws when `sql` does not prepare.
    Statement(Connection& c, const std::string& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters in order, from the first.
    Statement& Bind(const std::string& text);
    Statement& Bind(int64_t value);
    Statement& BindNullIfEmpty(const std::string& text);
    // True while there is a row; false when done.
    bool Step();
    // Runs a write; false when it broke a uniqueness rule.
    bool Execute();
    // A column of the current row; NULL reads as "" and 0.
    std::string Text(int column) const;
    int64_t Int(int column) const;
    bool IsNull(int column) const;

private:
    void Check(int rc) const;
    Connection& c_;
    Connection::Cached* cached_;
    sqlite3_stmt* stmt_ = nullptr;
    int index_ = 0;
};

} // namespace Sqlite
