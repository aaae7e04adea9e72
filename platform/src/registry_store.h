#pragma once
// One SQLite connection per hive and process, with its prepared statements.
//
// Schema: keys(id, parent, name, fold) with the root key as id 1, and
// vals(key, name, fold, type, data). `fold` is the case-folded name that
// lookups use; `name` keeps the spelling of the creator.
#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <string_view>

#include "plat/registry.h"

namespace plat::registry {

inline constexpr int64_t kRootKeyId = 1;

enum class Sql : uint8_t {
    FindChild,
    InsertKey,
    KeyExists,
    GetValue,
    SetValue,
    DeleteValue,
    HasChild,
    DeleteKeyValues,
    DeleteKey,
    ListKeys,
    ListValues,
    Count
};

// A prepared statement borrowed from the cache; reset and unbound on scope exit.
class Stmt {
public:
    explicit Stmt(sqlite3_stmt* s) : s_(s) {}
    ~Stmt();
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;

    explicit operator bool() const { return s_ != nullptr; }
    void bind(int i, int64_t v);
    void bind(int i, std::string_view text);
    // False when the store cannot hold `size` bytes.
    bool bindBlob(int i, const void* data, std::size_t size);
    int step();  // SQLITE_ROW, SQLITE_DONE or an error
    int64_t columnInt(int i) const;
    std::string_view columnText(int i) const;
    std::basic_string_view<uint8_t> columnBlob(int i) const;

private:
    sqlite3_stmt* s_;
};

// Holds the hive's lock for the lifetime of one operation.
class Session {
public:
    explicit Session(Hive hive);
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool available() const { return db_ != nullptr; }
    // The hive's file is no hive of ours: nothing reads or writes it.
    bool damaged() const { return damaged_; }
    bool writable() const;
    Stmt stmt(Sql which);

    // One write transaction: begin() takes the write lock (waiting up to the
    // busy time-out), commit() makes every change visible at once. A Session
    // left without commit rolls back.
    RegResult begin();
    RegResult commit();
    ~Session();

    int changes() const { return sqlite3_changes(db_); }
    int64_t lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

private:
    std::unique_lock<std::mutex> lock_;
    struct Connection* conn_;
    sqlite3* db_ = nullptr;
    bool damaged_ = false;
    bool inTransaction_ = false;
};

}  // namespace plat::registry
