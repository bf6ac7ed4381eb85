#include "sqlite_db.hpp"

#include <sqlite3.h>

namespace Sqlite {

Connection::Connection(const std::string& path, bool serialized, int busyTimeoutMs) {
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE |
                      (serialized ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        std::string error = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        throw Error("cannot open " + path + ": " + error);
    }
    sqlite3_busy_timeout(db_, busyTimeoutMs);
}

Connection::~Connection() {
    for (auto& [sql, entry] : statements_) sqlite3_finalize(entry.stmt);
    sqlite3_close(db_);
}

void Connection::Exec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        std::string text = error ? error : "unknown error";
        sqlite3_free(error);
        throw Error(text);
    }
}

bool Connection::TryExec(const char* sql) noexcept {
    return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

std::string Connection::LastError() const { return sqlite3_errmsg(db_); }

Connection::Cached* Connection::Take(const std::string& sql) {
    Cached& entry = statements_[sql];
    if (!entry.stmt &&
        sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &entry.stmt, nullptr) != SQLITE_OK) {
        statements_.erase(sql);
        throw Error(LastError());
    }
    if (entry.busy) return nullptr;
    entry.busy = true;
    return &entry;
}

Statement::Statement(Connection& c, const std::string& sql) : c_(c), cached_(c.Take(sql)) {
    if (cached_) stmt_ = cached_->stmt;
    else if (sqlite3_prepare_v2(c.db_, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) throw Error(c.LastError());
}

Statement::~Statement() {
    if (!cached_) {
        sqlite3_finalize(stmt_);
        return;
    }
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    cached_->busy = false;
}

Statement& Statement::Bind(const std::string& text) {
    Check(sqlite3_bind_text(stmt_, ++index_, text.data(), int(text.size()), SQLITE_TRANSIENT));
    return *this;
}

Statement& Statement::Bind(int64_t value) {
    Check(sqlite3_bind_int64(stmt_, ++index_, value));
    return *this;
}

Statement& Statement::BindNullIfEmpty(const std::string& text) {
    if (!text.empty()) return Bind(text);
    Check(sqlite3_bind_null(stmt_, ++index_));
    return *this;
}

bool Statement::Step() {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    throw Error(c_.LastError());
}

bool Statement::Execute() {
    if (sqlite3_step(stmt_) == SQLITE_DONE) return true;
    const int code = sqlite3_extended_errcode(c_.db_);
    if (code == SQLITE_CONSTRAINT_PRIMARYKEY || code == SQLITE_CONSTRAINT_UNIQUE) return false;
    throw Error(c_.LastError());
}

std::string Statement::Text(int column) const {
    const auto* p = sqlite3_column_text(stmt_, column);
    return p ? std::string(reinterpret_cast<const char*>(p), size_t(sqlite3_column_bytes(stmt_, column))) : "";
}

int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

void Statement::Check(int rc) const {
    if (rc != SQLITE_OK) throw Error(c_.LastError());
}

} // namespace Sqlite
