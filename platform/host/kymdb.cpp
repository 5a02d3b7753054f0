// The configuration database behind the jixlib_kym and jixlib_db functions,
// kept in SQLite. Names and keys come from outside (administration requests),
// so they only ever reach SQLite as bound parameters of fixed statements.
#include "host/hostSetup.h"
#include "host/jixlib.h"
#include "kymdbInternal.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Names are stored as BLOBs: SQLite compares BLOBs byte by byte (shorter
// first on a common prefix), which is the byte order the enumeration promises.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS item ("
    "  id INTEGER PRIMARY KEY,"
    "  db BLOB NOT NULL,"
    "  name BLOB NOT NULL,"
    "  UNIQUE (db, name));"
    "CREATE TABLE IF NOT EXISTS property ("
    "  item INTEGER NOT NULL REFERENCES item (id) ON DELETE CASCADE,"
    "  name BLOB NOT NULL,"
    "  value BLOB NOT NULL,"
    "  PRIMARY KEY (item, name)) WITHOUT ROWID;";

enum Statement {
    FindItem,
    InsertItem,
    DeleteItemProperties,
    DeleteItem,
    RenameItem,
    SetProperty,
    ReadItem,
    EnumerateItems,
    ListClients,
    Begin,
    BeginReading,
    Commit,
    Rollback,
    Savepoint,
    ReleaseSavepoint,
    RollbackToSavepoint,
    StatementCount
};

const char* const kStatementText[StatementCount] = {
    "SELECT id FROM item WHERE db = ?1 AND name = ?2",
    "INSERT INTO item (db, name) VALUES (?1, ?2)",
    "DELETE FROM property WHERE item = ?1",
    "DELETE FROM item WHERE id = ?1",
    "UPDATE item SET name = ?2 WHERE id = ?1",
    "INSERT INTO property (item, name, value) VALUES (?1, ?2, ?3)"
    " ON CONFLICT (item, name) DO UPDATE SET value = excluded.value",
    "SELECT p.name, p.value FROM item AS i LEFT JOIN property AS p ON p.item = i.id"
    " WHERE i.db = ?1 AND i.name = ?2 ORDER BY p.name",
    "SELECT name FROM item WHERE db = ?1 AND name > ?2 ORDER BY name",
    "SELECT i.name, a.value, r.value FROM item AS i"
    " LEFT JOIN property AS a ON a.item = i.id AND a.name = ?2"
    " LEFT JOIN property AS r ON r.item = i.id AND r.name = ?3"
    " WHERE i.db = ?1",
    "BEGIN IMMEDIATE",
    "BEGIN DEFERRED",
    "COMMIT",
    "ROLLBACK",
    "SAVEPOINT kym_change",
    "RELEASE kym_change",
    "ROLLBACK TO kym_change",
};

// Resets a statement when the step that used it is over, whichever way.
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* statement) : statement_(statement) {}
    ~StatementUse()
    {
        sqlite3_reset(statement_);
        sqlite3_clear_bindings(statement_);
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;
    sqlite3_stmt* get() const { return statement_; }

private:
    sqlite3_stmt* statement_;
};

void bindBytes(sqlite3_stmt* statement, int index, const void* bytes, size_t count)
{
    // A zero-length value must stay a value: binding a null pointer would
    // bind SQL NULL instead.
    if (count == 0)
        sqlite3_bind_zeroblob(statement, index, 0);
    else
        sqlite3_bind_blob(statement, index, bytes, static_cast<int>(count), SQLITE_STATIC);
}

void bindName(sqlite3_stmt* statement, int index, const char* name)
{
    bindBytes(statement, index, name, std::strlen(name));
}

std::string columnBytes(sqlite3_stmt* statement, int column)
{
    const void* bytes = sqlite3_column_blob(statement, column);
    int count = sqlite3_column_bytes(statement, column);
    return bytes && count > 0 ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(count))
                              : std::string();
}

// One item as the readers see it: whether it is there, and all its
// properties in name order.
struct ItemView {
    uint16_t status = JIXLIB_KYM_NOT_FOUND; // OK, NOT_FOUND or FAILED
    size_t count = 0;
    // The first `count` entries hold the properties; the rest keep their
    // storage for the next item.
    std::vector<std::pair<std::string, std::string>> properties;

    // The value of a property, or null when the item has none of that name.
    const std::string* find(const char* name) const
    {
        for (size_t i = 0; i < count; ++i)
            if (properties[i].first == name)
                return &properties[i].second;
        return nullptr;
    }
};

void assignColumn(sqlite3_stmt* statement, int column, std::string* to)
{
    const void* bytes = sqlite3_column_blob(statement, column);
    int count = sqlite3_column_bytes(statement, column);
    if (bytes && count > 0)
        to->assign(static_cast<const char*>(bytes), static_cast<size_t>(count));
    else
        to->clear();
}

class KymStore {
public:
    ~KymStore() { close(); }

    bool open(const char* path, std::string* error)
    {
        close();
        // Every use of the connection is under the store's own lock, so
        // SQLite need not take one of its own on every call.
        int rc = sqlite3_open_v2(path ? path : ":memory:", &db_,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(db_, 5000);
            // A file database: with the write-ahead log a commit appends to
            // the log and syncs it once (synchronous stays FULL, so a
            // committed change survives a power failure too), rather than
            // rewriting a rollback journal and the database file for every
            // change.
            if (path != nullptr && std::strcmp(path, ":memory:") != 0)
                sqlite3_exec(db_, "PRAGMA journal_mode = WAL", nullptr, nullptr, nullptr);
            rc = sqlite3_exec(db_, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
        }
        if (rc == SQLITE_OK)
            rc = createWhenNew();
        if (rc != SQLITE_OK) {
            if (error)
                *error = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
            close();
            return false;
        }
        return true;
    }

    void close()
    {
        inRequest_ = false;
        lost_ = false;
        forget();
        for (sqlite3_stmt*& statement : statements_) {
            sqlite3_finalize(statement);
            statement = nullptr;
        }
        sqlite3_close(db_);
        db_ = nullptr;
    }

    bool isOpen() const { return db_ != nullptr; }
    sqlite3_stmt* statement(Statement which) const { return statements_[which]; }
    const char* lastError() const { return db_ ? sqlite3_errmsg(db_) : "no database"; }
    // True when the last statement gave up waiting for another connection's
    // lock.
    bool busy() const { return db_ && (sqlite3_errcode(db_) & 0xFF) == SQLITE_BUSY; }

    // One step of a statement. SQLite answers some failures (a full disk,
    // an I/O error, memory) by rolling back the whole transaction itself;
    // after any failure the request is checked for that, since every later
    // statement would otherwise run, and commit, on its own.
    int step(sqlite3_stmt* statement)
    {
        const int rc = sqlite3_step(statement);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && inRequest_ && !lost_ && sqlite3_get_autocommit(db_) != 0) {
            lost_ = true;
            lostReason_ = sqlite3_errmsg(db_);
            forget();
        }
        return rc;
    }

    // True once the request's transaction is gone: nothing more of the
    // request may run, and its commit fails.
    bool lost() const { return lost_; }

    bool run(Statement which)
    {
        StatementUse use(statements_[which]);
        return step(use.get()) == SQLITE_DONE;
    }

    uint16_t findItem(const char* database, const char* item, sqlite3_int64* id)
    {
        return findItem(database, std::string(item), id);
    }

    uint16_t findItem(const char* database, const std::string& item, sqlite3_int64* id)
    {
        StatementUse use(statements_[FindItem]);
        bindName(use.get(), 1, database);
        bindBytes(use.get(), 2, item.data(), item.size());
        int rc = step(use.get());
        if (rc == SQLITE_ROW) {
            *id = sqlite3_column_int64(use.get(), 0);
            return JIXLIB_KYM_OK;
        }
        return rc == SQLITE_DONE ? JIXLIB_KYM_NOT_FOUND : JIXLIB_KYM_FAILED;
    }

    // The item with its properties, read by one query. Inside a request,
    // whose reads all see one state of the database, the item read last is
    // kept until another item is read or anything is changed: the library
    // reads an item one property at a time, and each read would otherwise
    // be a lookup of its own.
    const ItemView& readItem(const char* database, const char* item)
    {
        if (viewKept_ && viewDatabase_ == database && viewItem_ == item)
            return view_;
        viewKept_ = false;
        view_.count = 0;
        StatementUse use(statements_[ReadItem]);
        bindName(use.get(), 1, database);
        bindName(use.get(), 2, item);
        int rc = step(use.get());
        view_.status = rc == SQLITE_ROW ? JIXLIB_KYM_OK : rc == SQLITE_DONE ? JIXLIB_KYM_NOT_FOUND : JIXLIB_KYM_FAILED;
        // An item without properties is one row without a property name.
        for (; rc == SQLITE_ROW && sqlite3_column_type(use.get(), 0) != SQLITE_NULL; rc = step(use.get())) {
            if (view_.count == view_.properties.size())
                view_.properties.emplace_back();
            auto& property = view_.properties[view_.count++];
            assignColumn(use.get(), 0, &property.first);
            assignColumn(use.get(), 1, &property.second);
        }
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            view_.status = JIXLIB_KYM_FAILED;
            view_.count = 0;
        }
        if (inRequest_ && view_.status != JIXLIB_KYM_FAILED) {
            viewDatabase_ = database;
            viewItem_ = item;
            viewKept_ = true;
        }
        return view_;
    }

    // Every change drops the kept item.
    void forget() { viewKept_ = false; }

    uint16_t insertItem(const char* database, const char* item)
    {
        return insertItem(database, std::string(item));
    }

    // A name is a byte string: one that holds a NUL is stored whole, as
    // another writer of the database can store it.
    uint16_t insertItem(const char* database, const std::string& item)
    {
        forget();
        StatementUse use(statements_[InsertItem]);
        bindName(use.get(), 1, database);
        bindBytes(use.get(), 2, item.data(), item.size());
        return step(use.get()) == SQLITE_DONE ? JIXLIB_KYM_OK : JIXLIB_KYM_FAILED;
    }

    uint16_t removeItem(sqlite3_int64 id)
    {
        forget();
        for (Statement which : {DeleteItemProperties, DeleteItem}) {
            StatementUse use(statements_[which]);
            sqlite3_bind_int64(use.get(), 1, id);
            if (step(use.get()) != SQLITE_DONE)
                return JIXLIB_KYM_FAILED;
        }
        return JIXLIB_KYM_OK;
    }

    uint16_t renameItem(sqlite3_int64 id, const char* newName)
    {
        forget();
        StatementUse use(statements_[RenameItem]);
        sqlite3_bind_int64(use.get(), 1, id);
        bindName(use.get(), 2, newName);
        return step(use.get()) == SQLITE_DONE ? JIXLIB_KYM_OK : JIXLIB_KYM_FAILED;
    }

    uint16_t setProperty(sqlite3_int64 id, const char* property, const void* value, size_t length)
    {
        forget();
        StatementUse use(statements_[SetProperty]);
        sqlite3_bind_int64(use.get(), 1, id);
        bindName(use.get(), 2, property);
        bindBytes(use.get(), 3, value, length);
        return step(use.get()) == SQLITE_DONE ? JIXLIB_KYM_OK : JIXLIB_KYM_FAILED;
    }

    // Runs `work` inside one transaction (a savepoint inside a request's
    // transaction); rolls back unless it answers OK.
    template <typename Work>
    uint16_t transaction(Work work)
    {
        const bool nested = inRequest_;
        forget();
        // A savepoint outside a transaction would begin one of its own.
        if (lost_)
            return JIXLIB_KYM_FAILED;
        if (!run(nested ? Savepoint : Begin))
            return JIXLIB_KYM_FAILED;
        uint16_t status = work();
        // A rollback may bring back what the work changed.
        forget();
        // With the request's transaction gone there is no savepoint left to
        // release or roll back to, and either statement would run on its own.
        if (lost_)
            return JIXLIB_KYM_FAILED;
        if (status == JIXLIB_KYM_OK && run(nested ? ReleaseSavepoint : Commit))
            return JIXLIB_KYM_OK;
        if (lost_)
            return JIXLIB_KYM_FAILED;
        if (nested) {
            run(RollbackToSavepoint);
            run(ReleaseSavepoint);
        } else {
            run(Rollback);
        }
        return status == JIXLIB_KYM_OK ? JIXLIB_KYM_FAILED : status;
    }

    // A request that may change the database takes the write lock at once,
    // so that once it has begun nothing of another process can come between
    // its changes; a read request takes its snapshot at its first read.
    bool beginRequest(bool changes)
    {
        forget();
        if (inRequest_)
            return false;
        // A read keeps a small page cache: the file's pages stay in the
        // system's cache anyway, and the readers keep the item they read
        // (readItem), so that a long listing costs little more memory than
        // its answer. A change keeps SQLite's usual cache, in which it
        // gathers its changes until the commit.
        sqlite3_exec(db_, changes ? "PRAGMA cache_size = -2000" : "PRAGMA cache_size = -128", nullptr, nullptr,
                     nullptr);
        if (!run(changes ? Begin : BeginReading))
            return false;
        inRequest_ = true;
        lost_ = false;
        return true;
    }

    // A commit that fails drops the request's changes: none of them may
    // stay behind to be committed with whatever comes next.
    bool commitRequest()
    {
        if (!inRequest_)
            return false;
        inRequest_ = false;
        forget();
        if (lost_) {
            // SQLite has rolled it all back already; nothing is left to end.
            lost_ = false;
            error_ = "the database rolled the whole request back (" + lostReason_ + ")";
            return false;
        }
        if (run(Commit))
            return true;
        error_ = sqlite3_errmsg(db_);
        run(Rollback);
        return false;
    }

    bool inRequest() const { return inRequest_; }

    // Ends the request as a failed commit does: its changes are dropped.
    void dropRequest(const std::string& why)
    {
        inRequest_ = false;
        lost_ = false;
        forget();
        run(Rollback);
        error_ = why;
    }

    // Holds the database to a number of pages, as a full disk would (see
    // jixhostLimitDatabasePages).
    bool limitPages(uint32_t pages, std::string* error)
    {
        // SQLite's own ceiling stands for no limit.
        const std::string pragma =
            "PRAGMA max_page_count = " + std::to_string(pages != 0 ? pages : 0xFFFFFFFEu);
        if (sqlite3_exec(db_, pragma.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK)
            return true;
        if (error)
            *error = sqlite3_errmsg(db_);
        return false;
    }

    // Why the last commit failed; the rollback after it may have replaced
    // the database's own message.
    const std::string& commitError() const { return error_; }

    // Every statement applied: items added when missing, properties set.
    uint16_t applyStatements(const std::vector<kymdbSeedStatement>& statements)
    {
        for (const kymdbSeedStatement& statement : statements) {
            sqlite3_int64 id = 0;
            uint16_t found = findItem(statement.database.c_str(), statement.item, &id);
            if (found == JIXLIB_KYM_NOT_FOUND) {
                if (insertItem(statement.database.c_str(), statement.item) != JIXLIB_KYM_OK)
                    return JIXLIB_KYM_FAILED;
                found = findItem(statement.database.c_str(), statement.item, &id);
            }
            if (found != JIXLIB_KYM_OK)
                return JIXLIB_KYM_FAILED;
            if (statement.isProperty &&
                setProperty(id, statement.property.c_str(), statement.value.data(), statement.value.size()) !=
                    JIXLIB_KYM_OK)
                return JIXLIB_KYM_FAILED;
        }
        return JIXLIB_KYM_OK;
    }

private:
    // True when the database has no tables yet.
    int isNew(bool* fresh)
    {
        sqlite3_stmt* query = nullptr;
        int rc = sqlite3_prepare_v2(db_, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'item'",
                                    -1, &query, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(query);
            *fresh = rc == SQLITE_ROW && sqlite3_column_int(query, 0) == 0;
            rc = rc == SQLITE_ROW ? SQLITE_OK : rc;
        }
        sqlite3_finalize(query);
        return rc;
    }

    // A new database starts as a newly installed server's does: with its
    // tables and the fixed records, made in one transaction, so that another
    // process opening the same new file at once finds all of it or none and
    // does not make it twice. A database made before is left as it is.
    int createWhenNew()
    {
        bool fresh = false;
        int rc = isNew(&fresh);
        const bool create = rc == SQLITE_OK && fresh;
        if (create)
            rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (create && rc == SQLITE_OK)
            rc = isNew(&fresh);
        if (rc == SQLITE_OK)
            rc = sqlite3_exec(db_, kSchema, nullptr, nullptr, nullptr);
        for (int i = 0; rc == SQLITE_OK && i < StatementCount; ++i)
            rc = sqlite3_prepare_v2(db_, kStatementText[i], -1, &statements_[i], nullptr);
        if (create && rc == SQLITE_OK && fresh && applyStatements(kymdbFixedRecords()) != JIXLIB_KYM_OK)
            rc = SQLITE_ERROR;
        if (create && rc == SQLITE_OK)
            rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
        if (create && rc != SQLITE_OK)
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return rc;
    }

    sqlite3* db_ = nullptr;
    sqlite3_stmt* statements_[StatementCount] = {};
    bool inRequest_ = false;
    ItemView view_;
    bool viewKept_ = false;
    std::string viewDatabase_;
    std::string viewItem_;
    std::string error_;
    bool lost_ = false;
    std::string lostReason_;
};

struct ClientTable {
    std::string database = "Clients";
    std::string addressProperty = "IP-Address";
    std::string rangeProperty = "Range";
};

std::mutex gMutex;
KymStore gStore;
ClientTable gClientTable;

bool validName(const char* name)
{
    return name && *name;
}

// The blob view: a 4-byte header (a mark and the total length, both 16-bit)
// and then per property its name, a NUL, a flag byte, a 16-bit value length
// and the value bytes. Multi-byte fields are in host byte order.
constexpr uint16_t kBlobMark = 0x424B;
constexpr size_t kBlobHeaderSize = 4;
constexpr size_t kBlobEntryOverhead = 1 + 1 + 2; // NUL, flags, length

uint16_t readUInt16(const uint8_t* at)
{
    uint16_t value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void writeUInt16(uint8_t* at, uint16_t value)
{
    std::memcpy(at, &value, sizeof value);
}

struct Client {
    std::string name;
    uint32_t address = 0;
    uint32_t range = 0;
};

// The stored forms that the serializer writes: "ipaddr" is 4 bytes with the
// most significant first; a count is host-order "uint32" (or "uint16").
uint32_t storedAddress(const std::string& value)
{
    if (value.size() < 4)
        return 0;
    const auto* b = reinterpret_cast<const uint8_t*>(value.data());
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

uint32_t storedCount(const std::string& value)
{
    if (value.size() >= 4) {
        uint32_t count;
        std::memcpy(&count, value.data(), sizeof count);
        return count;
    }
    if (value.size() >= 2) {
        uint16_t count;
        std::memcpy(&count, value.data(), sizeof count);
        return count;
    }
    return 0;
}

// The clients that have an IPv4 address, except the one named.
bool listClients(const char* exceptItem, std::vector<Client>* clients)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen() || gStore.lost())
        return false;
    StatementUse use(gStore.statement(ListClients));
    bindName(use.get(), 1, gClientTable.database.c_str());
    bindName(use.get(), 2, gClientTable.addressProperty.c_str());
    bindName(use.get(), 3, gClientTable.rangeProperty.c_str());
    int rc;
    while ((rc = gStore.step(use.get())) == SQLITE_ROW) {
        Client client;
        client.name = columnBytes(use.get(), 0);
        if (exceptItem && client.name == exceptItem)
            continue;
        client.address = storedAddress(columnBytes(use.get(), 1));
        client.range = storedCount(columnBytes(use.get(), 2));
        if (client.address != 0)
            clients->push_back(std::move(client));
    }
    return rc == SQLITE_DONE;
}

void recordSearch(bool overlap, uint32_t address, int32_t count, const char* exceptItem)
{
    jixhostClientSearch search;
    search.overlap = overlap;
    search.address = address;
    search.count = count;
    search.hasExceptItem = exceptItem != nullptr;
    if (exceptItem)
        search.exceptItem = exceptItem;
    jixhostRecordClientSearch(std::move(search));
}

} // namespace

bool jixhostOpenDatabase(const char* path, std::string* error)
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gStore.open(path, error);
}

namespace {

bool beginRequest(bool changes, std::string* error)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (gStore.isOpen() && gStore.beginRequest(changes))
        return true;
    if (!error)
        return false;
    if (!gStore.isOpen())
        *error = "no database is open";
    else if (gStore.inRequest())
        *error = "a request is already open";
    else if (gStore.busy())
        *error = std::string("the database is busy, another process holds it (") + gStore.lastError() + ")";
    else
        *error = gStore.lastError();
    return false;
}

} // namespace

bool jixhostBeginChanges(std::string* error)
{
    return beginRequest(true, error);
}

bool jixhostBeginReading(std::string* error)
{
    return beginRequest(false, error);
}

namespace {
std::atomic<bool> gFailNextCommit{false};
} // namespace

void jixhostFailNextCommit()
{
    gFailNextCommit.store(true);
}

bool jixhostCommitChanges(std::string* error)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen() || !gStore.inRequest()) {
        if (error)
            *error = gStore.isOpen() ? "no request is open" : "no database is open";
        return false;
    }
    if (gFailNextCommit.exchange(false)) {
        gStore.dropRequest("the commit failed, as a test asked");
        if (error)
            *error = gStore.commitError();
        return false;
    }
    if (gStore.commitRequest())
        return true;
    if (error)
        *error = gStore.commitError();
    return false;
}

void jixhostCloseDatabase()
{
    std::lock_guard<std::mutex> lock(gMutex);
    gStore.close();
}

void jixhostSetClientTable(const char* database, const char* addressProperty, const char* rangeProperty)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gClientTable.database = database ? database : "";
    gClientTable.addressProperty = addressProperty ? addressProperty : "";
    gClientTable.rangeProperty = rangeProperty ? rangeProperty : "";
}

bool kymdbApplySeed(const std::vector<kymdbSeedStatement>& statements, std::string* error)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen()) {
        if (error)
            *error = "no database is open";
        return false;
    }
    uint16_t status = gStore.transaction([&] { return gStore.applyStatements(statements); });
    if (status != JIXLIB_KYM_OK && error)
        *error = gStore.lastError();
    return status == JIXLIB_KYM_OK;
}

bool jixhostLimitDatabasePages(uint32_t pages, std::string* error)
{
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen()) {
        if (error)
            *error = "no database is open";
        return false;
    }
    return gStore.limitPages(pages, error);
}

// Set by tests: every enumeration answers the first batch and asks for more,
// like a host that never moves on.
static std::atomic<bool> gEnumerateStuck{false};

void jixhostSetEnumerateStuck(bool stuck)
{
    gEnumerateStuck = stuck;
}

// Set by tests: each chunk's keys are handed out last first.
static std::atomic<bool> gEnumerateReversed{false};

void jixhostSetEnumerateReversed(bool reversed)
{
    gEnumerateReversed = reversed;
}

namespace {

// Turns the keys of a chunk (NUL-terminated, `used` bytes) around.
void reverseChunk(char* buffer, size_t used)
{
    std::vector<std::string> keys;
    for (size_t at = 0; at < used; at += keys.back().size() + 1)
        keys.emplace_back(buffer + at);
    size_t at = 0;
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        std::memcpy(buffer + at, key->c_str(), key->size() + 1);
        at += key->size() + 1;
    }
}

} // namespace

extern "C" {

uint16_t jixlib_kymAdd(const char* database, const char* item, const char* property, const void* value)
{
    if (jixhostEnterCall(jixhostCall::kymAdd))
        return JIXLIB_KYM_FAILED;
    if (jixhostDropsCall(jixhostCall::kymAdd))
        return JIXLIB_KYM_OK;
    if (!database || !validName(item) || property || value)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    sqlite3_int64 id;
    uint16_t found = gStore.findItem(database, item, &id);
    if (found != JIXLIB_KYM_NOT_FOUND)
        return found == JIXLIB_KYM_OK ? JIXLIB_KYM_EXISTS : found;
    return gStore.insertItem(database, item);
}

uint16_t jixlib_kymDelete(const char* database, const char* item, const char* property, const void* value)
{
    if (jixhostEnterCall(jixhostCall::kymDelete))
        return JIXLIB_KYM_FAILED;
    if (jixhostDropsCall(jixhostCall::kymDelete))
        return JIXLIB_KYM_OK;
    if (!database || !item || property || value)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    return gStore.transaction([&] {
        sqlite3_int64 id;
        uint16_t found = gStore.findItem(database, item, &id);
        return found == JIXLIB_KYM_OK ? gStore.removeItem(id) : found;
    });
}

uint16_t jixlib_kymRename(const char* database, const char* item, const char* property, const void* newName)
{
    if (jixhostEnterCall(jixhostCall::kymRename))
        return JIXLIB_KYM_FAILED;
    if (jixhostDropsCall(jixhostCall::kymRename))
        return JIXLIB_KYM_OK;
    const char* target = static_cast<const char*>(newName);
    if (!database || !item || property || !validName(target))
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    return gStore.transaction([&] {
        sqlite3_int64 id;
        uint16_t found = gStore.findItem(database, item, &id);
        if (found != JIXLIB_KYM_OK)
            return found;
        sqlite3_int64 replaced;
        found = gStore.findItem(database, target, &replaced);
        if (found == JIXLIB_KYM_OK && replaced == id)
            return JIXLIB_KYM_OK;
        if (found == JIXLIB_KYM_OK)
            found = gStore.removeItem(replaced);
        else if (found == JIXLIB_KYM_NOT_FOUND)
            found = JIXLIB_KYM_OK;
        return found == JIXLIB_KYM_OK ? gStore.renameItem(id, target) : found;
    });
}

uint16_t jixlib_kymExists(const char* database, const char* item, const char* property, void* reserved,
                          uint16_t* exists)
{
    if (jixhostEnterCall(jixhostCall::kymExists))
        return JIXLIB_KYM_FAILED;
    if (!database || !item || reserved || !exists)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    const ItemView& view = gStore.readItem(database, item);
    if (view.status == JIXLIB_KYM_FAILED)
        return view.status;
    *exists = view.status == JIXLIB_KYM_OK && (!property || view.find(property)) ? 1 : 0;
    return JIXLIB_KYM_OK;
}

uint16_t jixlib_kymGetPropertyRaw(const char* database, const char* item, const char* property, void* buffer,
                                  uint16_t* length)
{
    if (jixhostEnterCall(jixhostCall::kymGetPropertyRaw))
        return JIXLIB_KYM_FAILED;
    if (!database || !item || !property || !length || (!buffer && *length))
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    const ItemView& view = gStore.readItem(database, item);
    if (view.status == JIXLIB_KYM_FAILED)
        return view.status;
    const std::string* value = view.status == JIXLIB_KYM_OK ? view.find(property) : nullptr;
    if (!value) {
        *length = 0;
        return JIXLIB_KYM_NOT_FOUND;
    }
    size_t copied = value->size() < *length ? value->size() : *length;
    if (copied)
        std::memcpy(buffer, value->data(), copied);
    *length = static_cast<uint16_t>(copied);
    return JIXLIB_KYM_OK;
}

uint16_t jixlib_kymSetPropertyRaw(const char* database, const char* item, const char* property, const void* value,
                                  uint16_t length)
{
    if (jixhostEnterCall(jixhostCall::kymSetPropertyRaw))
        return JIXLIB_KYM_FAILED;
    if (jixhostDropsCall(jixhostCall::kymSetPropertyRaw))
        return JIXLIB_KYM_OK;
    if (!database || !item || !validName(property) || (!value && length))
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    sqlite3_int64 id;
    uint16_t found = gStore.findItem(database, item, &id);
    return found == JIXLIB_KYM_OK ? gStore.setProperty(id, property, value, length) : found;
}

uint16_t jixlib_kymEnumerate(const char* database, const char* reserved1, const char* reserved2,
                             const char* startAfter, char* buffer, uint16_t* length, uint16_t* more)
{
    const bool stuck = gEnumerateStuck;
    if (stuck)
        startAfter = nullptr;
    if (jixhostEnterCall(jixhostCall::kymEnumerate))
        return JIXLIB_KYM_FAILED;
    if (!database || reserved1 || reserved2 || !buffer || !length || !more)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    const size_t capacity = *length;
    if (capacity == 0)
        return JIXLIB_KYM_BUFFER_TOO_SMALL;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    StatementUse use(gStore.statement(EnumerateItems));
    bindName(use.get(), 1, database);
    bindName(use.get(), 2, startAfter ? startAfter : "");
    size_t used = 0;
    bool full = false;
    int rc;
    while ((rc = gStore.step(use.get())) == SQLITE_ROW) {
        const void* name = sqlite3_column_blob(use.get(), 0);
        size_t size = static_cast<size_t>(sqlite3_column_bytes(use.get(), 0));
        // The name, its NUL and the chunk's final NUL must all fit.
        if (used + size + 2 > capacity) {
            full = true;
            break;
        }
        std::memcpy(buffer + used, name, size);
        buffer[used + size] = '\0';
        used += size + 1;
    }
    if (!full && rc != SQLITE_DONE)
        return JIXLIB_KYM_FAILED;
    if (full && used == 0)
        return JIXLIB_KYM_BUFFER_TOO_SMALL;
    if (gEnumerateReversed)
        reverseChunk(buffer, used);
    buffer[used++] = '\0';
    *length = static_cast<uint16_t>(used);
    *more = full || stuck ? 1 : 0;
    return JIXLIB_KYM_OK;
}

uint16_t jixlib_kymEnumerateBlob(const char* database, const char* item, void** blob, uint16_t* length)
{
    if (jixhostEnterCall(jixhostCall::kymEnumerateBlob))
        return JIXLIB_KYM_FAILED;
    if (!database || !item || !blob || !length)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gStore.isOpen())
        return JIXLIB_KYM_NO_DATABASE;
    if (gStore.lost())
        return JIXLIB_KYM_FAILED;
    const ItemView& view = gStore.readItem(database, item);
    if (view.status != JIXLIB_KYM_OK)
        return view.status;
    const auto properties = view.properties.begin();
    const auto end = properties + static_cast<std::ptrdiff_t>(view.count);
    size_t total = kBlobHeaderSize;
    for (auto property = properties; property != end; ++property)
        total += property->first.size() + kBlobEntryOverhead + property->second.size();
    if (total > 0xFFFF)
        return JIXLIB_KYM_TOO_LARGE;
    auto* bytes = static_cast<uint8_t*>(std::malloc(total));
    if (!bytes)
        return JIXLIB_KYM_FAILED;
    writeUInt16(bytes, kBlobMark);
    writeUInt16(bytes + 2, static_cast<uint16_t>(total));
    uint8_t* at = bytes + kBlobHeaderSize;
    for (auto property = properties; property != end; ++property) {
        std::memcpy(at, property->first.data(), property->first.size());
        at += property->first.size();
        *at++ = '\0';
        *at++ = 0; // flags: a plain property
        writeUInt16(at, static_cast<uint16_t>(property->second.size()));
        at += 2;
        if (!property->second.empty())
            std::memcpy(at, property->second.data(), property->second.size());
        at += property->second.size();
    }
    *blob = bytes;
    *length = static_cast<uint16_t>(total);
    return JIXLIB_KYM_OK;
}

void jixlib_kymFreeBuffer(void* buffer)
{
    jixhostEnterCall(jixhostCall::kymFreeBuffer);
    std::free(buffer);
}

uint16_t jixlib_dbBlobGetData(const char** name, uint8_t* flags, const uint8_t** data, uint16_t* dataLength,
                              const void* blob, uint16_t* cursor)
{
    if (jixhostEnterCall(jixhostCall::dbBlobGetData))
        return JIXLIB_KYM_FAILED;
    if (!name || !flags || !data || !dataLength || !blob || !cursor)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    const auto* bytes = static_cast<const uint8_t*>(blob);
    if (readUInt16(bytes) != kBlobMark)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    const size_t total = readUInt16(bytes + 2);
    size_t at = *cursor == 0 ? kBlobHeaderSize : *cursor;
    if (at < kBlobHeaderSize || at > total)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    if (at == total)
        return JIXLIB_KYM_END;
    const void* nul = std::memchr(bytes + at, '\0', total - at);
    if (!nul)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    size_t valueAt = static_cast<size_t>(static_cast<const uint8_t*>(nul) - bytes) + kBlobEntryOverhead;
    if (valueAt > total)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    size_t size = readUInt16(bytes + valueAt - 2);
    if (valueAt + size > total)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    *name = reinterpret_cast<const char*>(bytes + at);
    *flags = bytes[valueAt - 3];
    *data = bytes + valueAt;
    *dataLength = static_cast<uint16_t>(size);
    *cursor = static_cast<uint16_t>(valueAt + size);
    return JIXLIB_KYM_OK;
}

uint16_t jixlib_dbCacheProcessChangedItem(const char* database, const char* item, const char* property,
                                          const void* value, int32_t operation)
{
    if (jixhostEnterCall(jixhostCall::dbCacheProcessChangedItem))
        return JIXLIB_KYM_FAILED;
    if (!database || !item)
        return JIXLIB_KYM_INVALID_ARGUMENT;
    if (!jixhostKeepsCacheNotifications())
        return JIXLIB_KYM_OK;
    jixhostCacheNotification notification;
    notification.operation = operation;
    notification.database = database;
    notification.item = item;
    notification.hasProperty = property != nullptr;
    if (property)
        notification.property = property;
    notification.value = value;
    if (operation == JIXLIB_KYM_CHANGE_RENAME && value)
        notification.newName = static_cast<const char*>(value);
    jixhostRecordNotification(std::move(notification));
    return JIXLIB_KYM_OK;
}

int32_t jixlib_dbFindIPAddressConflict(int32_t address, const char* exceptItem)
{
    const auto wanted = static_cast<uint32_t>(address);
    recordSearch(false, wanted, 0, exceptItem);
    if (jixhostEnterCall(jixhostCall::dbFindIPAddressConflict))
        return 1;
    if (wanted == 0)
        return 0;
    std::vector<Client> clients;
    if (!listClients(exceptItem, &clients))
        return 1; // a search that cannot be made must not let a duplicate in
    for (const Client& client : clients)
        if (client.address == wanted)
            return 1;
    return 0;
}

int32_t jixlib_dbFindRangeOverlap(int32_t start, int32_t count, const char* exceptItem)
{
    const auto first = static_cast<uint32_t>(start);
    recordSearch(true, first, count, exceptItem);
    if (jixhostEnterCall(jixhostCall::dbFindRangeOverlap))
        return 1;
    std::vector<Client> clients;
    if (!listClients(exceptItem, &clients))
        return 1;
    // Blocks are half-open and measured in 64 bits, so a block that runs past
    // 255.255.255.255 does not wrap around onto low addresses.
    const uint64_t end = uint64_t(first) + uint64_t(count > 1 ? count : 1);
    for (const Client& client : clients) {
        const uint64_t clientEnd = uint64_t(client.address) + (client.range > 1 ? client.range : 1);
        if (first < clientEnd && client.address < end)
            return 1;
    }
    return 0;
}

} // extern "C"
