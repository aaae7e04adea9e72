#include "registry_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "plat/log.h"

namespace plat::registry {
namespace {

// How long a writer waits for another process's write transaction.
constexpr int kBusyTimeoutMs = 10000;
constexpr int kOpenRetryMs = 5;

constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    " id INTEGER PRIMARY KEY, parent INTEGER, name TEXT NOT NULL, fold TEXT NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_parent ON keys(parent, fold);"
    "CREATE TABLE IF NOT EXISTS vals("
    " key INTEGER NOT NULL, name TEXT NOT NULL, fold TEXT NOT NULL,"
    " type INTEGER NOT NULL, data BLOB NOT NULL, PRIMARY KEY(key, fold));"
    "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES(1, NULL, '', '');";

constexpr std::array<const char*, static_cast<std::size_t>(Sql::Count)> kStatements = {
    "SELECT id FROM keys WHERE parent = ?1 AND fold = ?2",
    "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)",
    "SELECT 1 FROM keys WHERE id = ?1",
    "SELECT type, data FROM vals WHERE key = ?1 AND fold = ?2",
    "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
    " ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, data = excluded.data",
    "DELETE FROM vals WHERE key = ?1 AND fold = ?2",
    "SELECT 1 FROM keys WHERE parent = ?1 LIMIT 1",
    "DELETE FROM vals WHERE key = ?1",
    "DELETE FROM keys WHERE id = ?1",
    "SELECT name FROM keys WHERE parent = ?1 ORDER BY fold",
    "SELECT name, type, data FROM vals WHERE key = ?1 ORDER BY rowid",
};

// The user's hive is private to its user. The machine's hive is as HKLM is on
// Windows: every account may read it, its owner and the registry folder's
// group may write it; so nothing the stack keeps there is a secret.
constexpr mode_t kUserHiveMode = 0600;
constexpr mode_t kMachineHiveMode = 0664;
constexpr mode_t kFolderMode = 0700;

struct ConnectionState {
    sqlite3* db = nullptr;
    pid_t pid = 0;
    bool readOnly = false;
    bool forcedReadOnly = false;
    bool damaged = false;
    std::array<sqlite3_stmt*, static_cast<std::size_t>(Sql::Count)> stmts{};
};

std::string envOr(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? std::string(v) : std::string();
}

// The machine hive is the folder's. The user hive is each account's own:
// in a folder of this account (or where this account's hive of the one name
// already is) it is HKEY_CURRENT_USER.db; in a folder several accounts
// share, every account has HKEY_CURRENT_USER.<uid>.db.
std::string hiveFileName(Hive hive, const std::string& dir) {
    if (hive == Hive::LocalMachine) return "HKEY_LOCAL_MACHINE.db";
    const std::string plain = "HKEY_CURRENT_USER.db";
    struct stat st{};
    if (stat(dir.c_str(), &st) != 0 || st.st_uid == geteuid()) return plain;
    if (lstat((dir + "/" + plain).c_str(), &st) == 0 && st.st_uid == geteuid()) return plain;
    return "HKEY_CURRENT_USER." + std::to_string(geteuid()) + ".db";
}

}  // namespace

struct Connection {
    std::mutex mutex;
    ConnectionState s;
};

namespace {

Connection& connectionOf(Hive hive) {
    static Connection connections[2];
    return connections[hive == Hive::LocalMachine ? 0 : 1];
}

void closeStatements(ConnectionState& s) {
    for (auto& st : s.stmts) {
        sqlite3_finalize(st);
        st = nullptr;
    }
}

void closeConnection(ConnectionState& s) {
    if (!s.db) return;
    if (s.pid == getpid()) {
        closeStatements(s);
        sqlite3_close_v2(s.db);
    }
    // A connection inherited over fork() belongs to the parent: closing it
    // here could release the parent's locks, so it is only dropped.
    s.db = nullptr;
    s.stmts = {};
}

bool exec(sqlite3* db, const char* sql) {
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

sqlite3* openDatabase(const std::string& file, bool readOnly) {
    sqlite3* db = nullptr;
    int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
                SQLITE_OPEN_NOMUTEX | SQLITE_OPEN_EXRESCODE;
    if (sqlite3_open_v2(file.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    return db;
}

// Returns SQLITE_OK or the error that stopped it.
int prepareSchema(sqlite3* db) {
    // The write-ahead log and its index stay when the last writer closes, so
    // that processes which may only read the hive (users reading a hive the
    // administrator writes) can still open it.
    int persist = 1;
    sqlite3_file_control(db, "main", SQLITE_FCNTL_PERSIST_WAL, &persist);
    if (!exec(db, "PRAGMA journal_mode=WAL") || !exec(db, "PRAGMA synchronous=NORMAL") ||
        !exec(db, "BEGIN IMMEDIATE")) {
        return sqlite3_errcode(db);
    }
    if (!exec(db, kSchema)) {
        int rc = sqlite3_errcode(db);
        exec(db, "ROLLBACK");
        return rc;
    }
    return exec(db, "COMMIT") ? SQLITE_OK : sqlite3_errcode(db);
}

bool isBusy(int rc) { return rc == SQLITE_BUSY || rc == SQLITE_LOCKED; }

enum class Shape { New, Hive, Damaged, Busy, Unreadable };

// Whether the file holds a hive: nothing yet, our two tables, or anything
// else (bytes that are no database, or a database of some other program),
// which is damage that no write may touch.
Shape shapeOf(sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr);
    if (rc == SQLITE_OK) rc = sqlite3_step(st);
    const int64_t objects = rc == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) {
        const int primary = sqlite3_extended_errcode(db) & 0xFF;
        if (primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT) return Shape::Damaged;
        return isBusy(primary) ? Shape::Busy : Shape::Unreadable;
    }
    if (objects == 0) return Shape::New;
    for (const char* probe : {"SELECT id, parent, name, fold FROM keys WHERE id = 1",
                              "SELECT key, name, fold, type, data FROM vals LIMIT 0"}) {
        rc = sqlite3_prepare_v2(db, probe, -1, &st, nullptr);
        sqlite3_finalize(st);
        if (rc != SQLITE_OK) return isBusy(rc & 0xFF) ? Shape::Busy : Shape::Damaged;
    }
    return Shape::Hive;
}

// Creates a missing hive file with its mode, so that SQLite, which gives the
// -wal and -shm files the mode of their database, never takes the umask's.
void createHiveFile(const std::string& file, mode_t mode) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return;
    fchmod(fd, mode);
    ::close(fd);
}

// A user hive of this user is made private again, with its -wal and -shm,
// whatever mode an older version or a hand left it with.
void keepPrivate(const std::string& file) {
    for (const char* suffix : {"", "-wal", "-shm"}) {
        const std::string path = file + suffix;
        struct stat st{};
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
            (st.st_mode & 0777) != kUserHiveMode)
            chmod(path.c_str(), kUserHiveMode);
    }
}

// Missing folders on the way are made private; a folder that exists keeps
// the mode its administrator gave it (a shared machine hive needs that).
void createFolder(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i != dir.size() && dir[i] != '/') continue;
        mkdir(dir.substr(0, i).c_str(), kFolderMode);
    }
}

// Opens the hive for writing, creating it and its schema when new. Two
// processes opening a new hive at once can get SQLITE_BUSY from the switch to
// WAL without the busy handler being asked, so that step is retried here
// within the same time-out.
sqlite3* openWritable(const std::string& file, bool& busy, bool& damaged) {
    busy = false;
    damaged = false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
        sqlite3* db = openDatabase(file, false);
        if (!db) return nullptr;
        const Shape shape = shapeOf(db);
        int rc = SQLITE_OK;
        if (shape == Shape::New || shape == Shape::Hive) rc = prepareSchema(db);
        if (shape == Shape::Busy) rc = SQLITE_BUSY;
        if (shape == Shape::Unreadable) rc = SQLITE_CANTOPEN;
        if (shape != Shape::Damaged && rc == SQLITE_OK) return db;
        sqlite3_close_v2(db);
        damaged = shape == Shape::Damaged;
        busy = isBusy(rc & 0xFF);
        if (!busy || std::chrono::steady_clock::now() >= deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(kOpenRetryMs));
    }
}

void reportDamage(const std::string& file) {
    log(kLogModuleServices, kLogCritical,
        "Registry hive " + file + " is damaged or not a hive; it is left as it is, and reads and writes of it fail");
}

// A damaged hive stays so for this process (until the seam below reopens
// it): it is reported once, not on every call.
void ensureOpen(Hive hive, ConnectionState& s) {
    if ((s.db || s.damaged) && s.pid == getpid()) return;
    closeConnection(s);
    s.damaged = false;
    const std::string dir = registryDir();
    const std::string file = dir + "/" + hiveFileName(hive, dir);
    const bool user = hive == Hive::CurrentUser;
    if (!s.forcedReadOnly) {
        createFolder(dir);
        createHiveFile(file, user ? kUserHiveMode : kMachineHiveMode);
        if (user) keepPrivate(file);
        bool busy = false;
        bool damaged = false;
        if (sqlite3* db = openWritable(file, busy, damaged)) {
            s.db = db;
            s.readOnly = sqlite3_db_readonly(db, "main") == 1;
            if (user) keepPrivate(file);  // the -wal and -shm files are new now
        } else if (damaged) {
            s.damaged = true;
        } else if (busy) {
            return;  // this call fails; the next one tries again
        }
    }
    if (!s.db && !s.damaged) {
        // The hive cannot be written here (file modes): read it as it is.
        s.db = openDatabase(file, true);
        s.readOnly = true;
        if (s.db && shapeOf(s.db) == Shape::Damaged) {
            closeConnection(s);
            s.damaged = true;
        }
    }
    if (s.damaged) reportDamage(file);
    s.pid = getpid();
}

}  // namespace

Stmt::~Stmt() {
    if (s_) {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
}

void Stmt::bind(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
void Stmt::bind(int i, std::string_view text) {
    sqlite3_bind_text(s_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}
bool Stmt::bindBlob(int i, const void* data, std::size_t size) {
    // A zero-length blob must still be a blob, not NULL: the column is NOT NULL.
    static const uint8_t empty = 0;
    if (size > kMaxRegValueBytes) return false;
    return sqlite3_bind_blob64(s_, i, size ? data : &empty, size, SQLITE_TRANSIENT) == SQLITE_OK;
}
int Stmt::step() { return sqlite3_step(s_); }
int64_t Stmt::columnInt(int i) const { return sqlite3_column_int64(s_, i); }
std::string_view Stmt::columnText(int i) const {
    auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i))) : std::string_view();
}
std::basic_string_view<uint8_t> Stmt::columnBlob(int i) const {
    auto p = static_cast<const uint8_t*>(sqlite3_column_blob(s_, i));
    return p ? std::basic_string_view<uint8_t>(p, static_cast<std::size_t>(sqlite3_column_bytes(s_, i)))
             : std::basic_string_view<uint8_t>();
}

Session::Session(Hive hive) : conn_(&connectionOf(hive)) {
    lock_ = std::unique_lock<std::mutex>(conn_->mutex);
    ensureOpen(hive, conn_->s);
    db_ = conn_->s.db;
    damaged_ = conn_->s.damaged;
}

Session::~Session() {
    if (inTransaction_) exec(db_, "ROLLBACK");
}

bool Session::writable() const { return db_ && !conn_->s.readOnly; }

Stmt Session::stmt(Sql which) {
    if (!db_) return Stmt(nullptr);
    auto& slot = conn_->s.stmts[static_cast<std::size_t>(which)];
    if (!slot) {
        // A read-only hive that was never initialised has no tables: the
        // statement does not prepare and the caller reads "not found".
        if (sqlite3_prepare_v3(db_, kStatements[static_cast<std::size_t>(which)], -1,
                               SQLITE_PREPARE_PERSISTENT, &slot, nullptr) != SQLITE_OK) {
            slot = nullptr;
        }
    }
    return Stmt(slot);
}

RegResult Session::begin() {
    if (damaged_) return RegResult::Damaged;
    if (!db_) return RegResult::Failed;
    if (!writable()) return RegResult::AccessDenied;
    if (!exec(db_, "BEGIN IMMEDIATE")) {
        return sqlite3_errcode(db_) == SQLITE_READONLY ? RegResult::AccessDenied : RegResult::Failed;
    }
    inTransaction_ = true;
    return RegResult::Ok;
}

RegResult Session::commit() {
    if (!inTransaction_) return RegResult::Failed;
    bool ok = exec(db_, "COMMIT");
    if (!ok) exec(db_, "ROLLBACK");
    inTransaction_ = false;
    return ok ? RegResult::Ok : RegResult::Failed;
}

}  // namespace plat::registry

namespace plat {

std::string registryDir() {
    std::string dir = registry::envOr("NORVIK_REGISTRY_DIR");
    if (!dir.empty()) return dir;
    std::string state = registry::envOr("XDG_STATE_HOME");
    if (state.empty()) state = registry::envOr("HOME") + "/.local/state";
    return state + "/norvik";
}

void setHiveReadOnly(Hive hive, bool readOnly) {
    registry::Connection& c = registry::connectionOf(hive);
    std::lock_guard<std::mutex> g(c.mutex);
    registry::closeConnection(c.s);
    c.s.damaged = false;
    c.s.forcedReadOnly = readOnly;
}

}  // namespace plat
