/*
 * Keeps production records in an SQLite database, adds them in transactions and reads them back as
 * records or as yield counts. OpenForWriting checks and prepares the file before Add can be
 * called; OpenForReading accepts only a file whose schema is already set up. Queries with
 * parameters go through Statement, which encodes texts with RecordText on the way in and can
 * decode them on the way out. SQLite failures become RecordStoreError through Fail, and the
 * transactions roll back before the error travels on. The store owns the connection, and the
 * statements are locals that end before it closes.
 */
#include "records/record_store.h"

#include <sqlite3.h>

#include <utility>

namespace gx5t {

namespace {

// The form of the database; PRAGMA user_version holds the schema number.
constexpr const char* kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS writes (
  id INTEGER PRIMARY KEY,
  schema INTEGER NOT NULL,
  build TEXT NOT NULL,
  station TEXT NOT NULL,
  operator TEXT NOT NULL,
  board_id TEXT,
  config TEXT NOT NULL,
  config_sha256 TEXT,
  mode TEXT NOT NULL,
  port TEXT,
  device TEXT,
  stable_device TEXT,
  firmware_checksum TEXT,
  retries INTEGER NOT NULL,
  pages_written INTEGER NOT NULL,
  start_time TEXT NOT NULL,
  end_time TEXT NOT NULL,
  seconds REAL NOT NULL,
  status INTEGER NOT NULL,
  ng_code INTEGER NOT NULL,
  message TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS images (
  write_id INTEGER NOT NULL REFERENCES writes(id),
  position INTEGER NOT NULL,
  path TEXT NOT NULL,
  sha256 TEXT,
  pages INTEGER,
  image_checksum TEXT,
  PRIMARY KEY (write_id, position)
);
CREATE INDEX IF NOT EXISTS writes_start_time ON writes(start_time);
CREATE INDEX IF NOT EXISTS writes_board_id ON writes(board_id);
)sql";

// The order is a contract: Add binds parameters 1 to 20 in it, and List reads columns 1 to 20 in
// it behind the id in column 0. A new column has to go into the table, this list and both methods
// together.
constexpr const char* kWriteColumns =
    "schema, build, station, operator, board_id, config, config_sha256, mode, port, device, stable_device, "
    "firmware_checksum, retries, pages_written, start_time, end_time, seconds, status, ng_code, message";

// Takes the message from the connection's latest error, so call it before another SQLite call on
// `db` replaces that. Being noreturn, it also lets Step end without a return value.
[[noreturn]] void Fail(sqlite3* db, const std::string& path, const std::string& what) {
  throw RecordStoreError("the record database " + path + " " + what + ": " + (db ? sqlite3_errmsg(db) : "out of memory"));
}

// Owns one prepared statement and finalizes it on every way out of a scope, exceptions included.
// Parameters count from 1 but columns from 0. The path is held by reference and must outlive the
// object.
class Statement {
 public:
  Statement(sqlite3* db, const std::string& path, const std::string& sql) : db_(db), path_(path) {
    // No destructor runs when a constructor throws, but SQLite leaves the statement null when
    // preparing fails, so nothing leaks.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) Fail(db_, path_, "cannot be read");
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Texts bind as RecordText; an empty text binds as NULL where `empty_is_null`.
  void Text(int i, const std::string& value, bool empty_is_null = false) {
    if (empty_is_null && value.empty()) {
      sqlite3_bind_null(stmt_, i);
    } else {
      const std::string text = RecordText(value);
      // SQLITE_TRANSIENT makes SQLite take its own copy; `text` is gone at the end of this block,
      // before the statement is stepped.
      sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  void Integer(int i, long long value) { sqlite3_bind_int64(stmt_, i, value); }
  void Real(int i, double value) { sqlite3_bind_double(stmt_, i, value); }
  void Null(int i) { sqlite3_bind_null(stmt_, i); }
  // True while there is a row.
  bool Step(const char* what) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    Fail(db_, path_, what);
  }
  std::string ColumnText(int i) const {
    // The text is fetched before its length, since fetching may convert the value and the length
    // must be that of the converted text. NULL comes back as "", which reverses the binding of
    // empty texts as NULL.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
    return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
  }
  // A text stored as RecordText, as its bytes.
  std::string ColumnBytes(int i) const { return RecordTextBytes(ColumnText(i)); }
  long long ColumnInteger(int i) const { return sqlite3_column_int64(stmt_, i); }
  double ColumnReal(int i) const { return sqlite3_column_double(stmt_, i); }
  bool ColumnIsNull(int i) const { return sqlite3_column_type(stmt_, i) == SQLITE_NULL; }
  // SQLite refuses new bindings on a statement that has been stepped and not reset. Clearing sets
  // the parameters to NULL, so no value from the previous round stays behind.
  void Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }

 private:
  sqlite3* db_;
  const std::string& path_;
  sqlite3_stmt* stmt_ = nullptr;
};

// Runs one or more statements and drops their rows; kCreateTables depends on the "more".
void Execute(sqlite3* db, const std::string& path, const char* sql, const char* what) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail(db, path, what);
}

sqlite3* OpenDatabase(const std::string& path, int flags) {
  sqlite3* db = nullptr;
  // A failed open usually still yields a handle. It has to be closed, and its message copied
  // first, because closing frees it.
  if (sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_FULLMUTEX, nullptr) != SQLITE_OK) {
    const std::string why = db ? sqlite3_errmsg(db) : "out of memory";
    sqlite3_close(db);
    throw RecordStoreError("the record database " + path + " cannot be opened: " + why);
  }
  return db;
}

// A database that has never had its number set answers 0, which is below kRecordSchema and so
// reads as "not set up yet".
int SchemaOf(sqlite3* db, const std::string& path) {
  Statement s(db, path, "PRAGMA user_version");
  s.Step("cannot be read");
  return static_cast<int>(s.ColumnInteger(0));
}

// A sound database answers with the single row "ok"; any other row describes damage, and the first
// such row becomes the error text.
void CheckIntact(sqlite3* db, const std::string& path) {
  Statement s(db, path, "PRAGMA quick_check");
  while (s.Step("cannot be read"))
    if (s.ColumnText(0) != "ok") throw RecordStoreError("the record database " + path + " is damaged: " + s.ColumnText(0));
}

// Refuses only newer forms. An older number is left to the caller: OpenForWriting raises it,
// OpenForReading rejects it.
void CheckSchema(const std::string& path, int schema) {
  if (schema > kRecordSchema)
    throw RecordStoreError("the record database " + path + " has schema " + std::to_string(schema) +
                           ", newer than this program's " + std::to_string(kRecordSchema));
}

// WAL mode stays with the file once set. Setting it on a new database
// needs the file to itself, and SQLite answers "locked" at once rather
// than waiting when several programs set it at the same moment, so the
// switch is tried again for the busy time.
void SwitchToWal(sqlite3* db, const std::string& path, int busy_ms) {
  // `waited` counts only the sleeps here, not time spent inside SQLite. With busy_ms 25 the switch
  // is tried at 0, 10, 20 and 30, and the last failure is reported.
  for (int waited = 0;; waited += 10) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
    std::string mode;
    if (rc == SQLITE_OK) rc = sqlite3_step(stmt);
    if (rc == SQLITE_ROW) mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    // The mode was copied into a string first, because the column's text does not survive
    // finalizing. Finalizing here, ahead of the checks, covers the return, the throws and the next
    // round alike.
    sqlite3_finalize(stmt);
    if (rc == SQLITE_ROW && mode == "wal") return;
    if (rc == SQLITE_ROW)
      throw RecordStoreError("the record database " + path + " cannot be switched to WAL mode (" + mode + ")");
    // With extended codes on, the low byte holds the primary code: SQLITE_BUSY_SNAPSHOT is 517,
    // and 517 & 0xFF is 5, SQLITE_BUSY.
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) Fail(db, path, "cannot be switched to WAL mode");
    if (waited >= busy_ms) Fail(db, path, "cannot be switched to WAL mode");
    sqlite3_sleep(10);
  }
}

// The filter as a WHERE clause over `writes` with its parameters 1 to 3.
constexpr const char* kFilterClause =
    " WHERE (?1 IS NULL OR writes.start_time >= ?1) AND (?2 IS NULL OR writes.board_id = ?2)"
    " AND (?3 IS NULL OR writes.status = ?3)";

// A parameter bound as NULL makes its condition true, so an unset field does not narrow the
// result. `since` is compared as text: "2026-12-24" sorts before "2026-12-24T00:00:00.000Z", so a
// bare date takes in that whole day.
void BindFilter(Statement& s, const RecordFilter& f) {
  s.Text(1, f.since, true);
  s.Text(2, f.board_id, true);
  if (f.status) s.Integer(3, *f.status); else s.Null(3);
}

}  // namespace

RecordStore RecordStore::OpenForWriting(const std::string& path, int busy_ms) {
  sqlite3* db = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
  // The store takes the handle at once, so that any throw below closes the connection.
  RecordStore store(db, path);
  sqlite3_busy_timeout(db, busy_ms);
  sqlite3_extended_result_codes(db, 1);
  // A file the program may only read opens read-only without a word.
  if (sqlite3_db_readonly(db, "main") == 1) throw RecordStoreError("the record database " + path + " is read-only");
  // Checked before the switch to WAL, so that a database of a newer schema is refused before
  // anything in it is changed.
  CheckSchema(path, SchemaOf(db, path));
  SwitchToWal(db, path, busy_ms);
  // Every commit reaches the disk before the write reports.
  Execute(db, path, "PRAGMA synchronous=FULL", "cannot be set up");
  CheckIntact(db, path);
  // Taking the write lock proves the file, its WAL and its directory take
  // writes now; creating the tables in the same transaction costs nothing
  // once they are there.
  Execute(db, path, "BEGIN IMMEDIATE", "cannot be written");
  try {
    Execute(db, path, kCreateTables, "cannot be written");
    // Read again under the write lock, since another program may have set up or raised the schema
    // after the first check. The number is written in the same transaction as the tables, so
    // neither is committed without the other.
    const int schema = SchemaOf(db, path);
    CheckSchema(path, schema);
    if (schema < kRecordSchema)
      Execute(db, path, ("PRAGMA user_version=" + std::to_string(kRecordSchema)).c_str(), "cannot be written");
    Execute(db, path, "COMMIT", "cannot be written");
  } catch (...) {
    // The result is ignored on purpose: SQLite may already have rolled back by itself, and the
    // first error is the one to report.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return store;
}

RecordStore RecordStore::OpenForReading(const std::string& path) {
  // Without the create flag a missing file is an error, not a new empty database.
  sqlite3* db = OpenDatabase(path, SQLITE_OPEN_READONLY);
  RecordStore store(db, path);
  sqlite3_busy_timeout(db, 5000);
  const int schema = SchemaOf(db, path);
  CheckSchema(path, schema);
  // Below this schema the tables may not exist, so the store is refused here and not at the first
  // query.
  if (schema < kRecordSchema) throw RecordStoreError("the record database " + path + " holds no records");
  return store;
}

// The source is left with a null handle, which its destructor passes to sqlite3_close without
// effect; the connection is closed once.
RecordStore::RecordStore(RecordStore&& other) noexcept : db_(std::exchange(other.db_, nullptr)), path_(std::move(other.path_)) {}

RecordStore::~RecordStore() { sqlite3_close(db_); }

void RecordStore::Add(const ProductionRecord& r) {
  // IMMEDIATE takes the write lock up front, so waiting for other writers happens here and not
  // halfway through the rows.
  Execute(db_, path_, "BEGIN IMMEDIATE", "cannot be written");
  try {
    {
      // The inner block finalizes this statement before the images are added. When something
      // throws, unwinding finalizes it before the ROLLBACK runs.
      Statement s(db_, path_,
                  std::string("INSERT INTO writes (") + kWriteColumns +
                      ") VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9,?10,?11,?12,?13,?14,?15,?16,?17,?18,?19,?20)");
      s.Integer(1, r.schema);
      s.Text(2, r.build);
      s.Text(3, r.station);
      s.Text(4, r.operator_name);
      s.Text(5, r.board_id, true);
      s.Text(6, r.config);
      s.Text(7, r.config_sha256, true);
      s.Text(8, r.mode);
      s.Text(9, r.port, true);
      s.Text(10, r.device, true);
      s.Text(11, r.stable_device, true);
      s.Text(12, r.firmware_checksum, true);
      s.Integer(13, r.retries);
      s.Integer(14, r.pages_written);
      s.Text(15, r.start_time);
      s.Text(16, r.end_time);
      s.Real(17, r.seconds);
      s.Integer(18, r.status);
      s.Integer(19, r.ng_code);
      s.Text(20, r.message);
      s.Step("cannot be written");
    }
    // Must be read before the first image goes in: `images` has row ids of its own, and an insert
    // there would replace this value.
    const long long id = sqlite3_last_insert_rowid(db_);
    for (std::size_t i = 0; i < r.images.size(); ++i) {
      const RecordImage& image = r.images[i];
      Statement s(db_, path_,
                  "INSERT INTO images (write_id, position, path, sha256, pages, image_checksum) VALUES (?1,?2,?3,?4,?5,?6)");
      s.Integer(1, id);
      s.Integer(2, static_cast<long long>(i));
      s.Text(3, image.path);
      s.Text(4, image.sha256, true);
      // An unknown page count (-1) is stored as NULL, and List turns NULL back into -1. Zero pages
      // stays 0.
      if (image.pages >= 0) s.Integer(5, image.pages); else s.Null(5);
      s.Text(6, image.image_checksum, true);
      s.Step("cannot be written");
    }
    Execute(db_, path_, "COMMIT", "cannot be written");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
}

std::vector<ProductionRecord> RecordStore::List(const RecordFilter& filter) const {
  std::vector<ProductionRecord> records;
  std::vector<long long> ids;
  // One read transaction: the rows and their images from one snapshot.
  Execute(db_, path_, "BEGIN", "cannot be read");
  try {
    // The id comes first, so column k here is parameter k in Add. It also gives the order of
    // adding.
    Statement s(db_, path_, std::string("SELECT id, ") + kWriteColumns + " FROM writes" + kFilterClause + " ORDER BY id");
    BindFilter(s, filter);
    while (s.Step("cannot be read")) {
      ProductionRecord r;
      // `ids` and `records` grow together; the image loop below pairs them by index.
      ids.push_back(s.ColumnInteger(0));
      r.schema = static_cast<int>(s.ColumnInteger(1));
      r.build = s.ColumnBytes(2);
      r.station = s.ColumnBytes(3);
      r.operator_name = s.ColumnBytes(4);
      r.board_id = s.ColumnBytes(5);
      r.config = s.ColumnBytes(6);
      r.config_sha256 = s.ColumnBytes(7);
      r.mode = s.ColumnBytes(8);
      r.port = s.ColumnBytes(9);
      r.device = s.ColumnBytes(10);
      r.stable_device = s.ColumnBytes(11);
      r.firmware_checksum = s.ColumnBytes(12);
      r.retries = static_cast<int>(s.ColumnInteger(13));
      r.pages_written = static_cast<int>(s.ColumnInteger(14));
      r.start_time = s.ColumnBytes(15);
      r.end_time = s.ColumnBytes(16);
      r.seconds = s.ColumnReal(17);
      r.status = static_cast<int>(s.ColumnInteger(18));
      r.ng_code = static_cast<int>(s.ColumnInteger(19));
      r.message = s.ColumnBytes(20);
      records.push_back(std::move(r));
    }
    // Prepared once and run again for each record. A record without images keeps an empty list.
    Statement images(db_, path_,
                     "SELECT path, sha256, pages, image_checksum FROM images WHERE write_id = ?1 ORDER BY position");
    for (std::size_t i = 0; i < records.size(); ++i) {
      images.Integer(1, ids[i]);
      while (images.Step("cannot be read")) {
        RecordImage image;
        image.path = images.ColumnBytes(0);
        image.sha256 = images.ColumnBytes(1);
        image.pages = images.ColumnIsNull(2) ? -1 : static_cast<int>(images.ColumnInteger(2));
        image.image_checksum = images.ColumnBytes(3);
        records[i].images.push_back(std::move(image));
      }
      // Needed before the next id can be bound.
      images.Reset();
    }
    Execute(db_, path_, "COMMIT", "cannot be read");
  } catch (...) {
    sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    throw;
  }
  return records;
}

// Boards are keyed "id:" plus the board_id, or "row:" plus the row id where that is NULL, so board
// "7" and row 7 stay apart. If A fails then passes, B fails and a row without a board passes, the
// line shows 4 writes, 3 boards, 2 passed, 1 failed, 1 rework. The filter applies before grouping,
// so "last write" means last among the selected rows: filtering on status 0 leaves failed and
// rework at 0. A board written on two UTC days counts in both.
std::vector<YieldRow> RecordStore::Yield(const RecordFilter& filter) const {
  // Each write with its group (day, station, images) and its board; then
  // each board's last write in the group and whether any write failed.
  const std::string sql = std::string(R"sql(
WITH w AS (
  SELECT writes.id, substr(writes.start_time, 1, 10) AS day, writes.station, writes.status,
         COALESCE((SELECT group_concat(path, ' + ') FROM (SELECT path FROM images WHERE write_id = writes.id ORDER BY position)), '') AS images,
         COALESCE((SELECT group_concat(COALESCE(sha256, '-'), ' + ') FROM (SELECT sha256 FROM images WHERE write_id = writes.id ORDER BY position)), '') AS images_sha256,
         COALESCE('id:' || writes.board_id, 'row:' || writes.id) AS board
  FROM writes)sql") + kFilterClause + R"sql(
), b AS (
  SELECT day, station, images, images_sha256, board, COUNT(*) AS writes,
         MAX(CASE WHEN status <> 0 THEN 1 ELSE 0 END) AS any_failed,
         (SELECT w2.status FROM w AS w2 WHERE w2.day = w.day AND w2.station = w.station AND w2.images = w.images
            AND w2.images_sha256 = w.images_sha256 AND w2.board = w.board ORDER BY w2.id DESC LIMIT 1) AS last_status
  FROM w GROUP BY day, station, images, images_sha256, board
)
SELECT day, station, images, images_sha256, SUM(writes), COUNT(*),
       SUM(last_status = 0), SUM(last_status <> 0), SUM(last_status = 0 AND any_failed)
FROM b GROUP BY day, station, images, images_sha256 ORDER BY day, station, images, images_sha256
)sql";
  std::vector<YieldRow> rows;
  Statement s(db_, path_, sql);
  // The parameters sit in the inner query, which names the table `writes` without an alias because
  // kFilterClause refers to it that way. A single SELECT sees one snapshot, so no transaction is
  // opened here.
  BindFilter(s, filter);
  while (s.Step("cannot be read")) {
    YieldRow y;
    y.day = s.ColumnBytes(0);
    y.station = s.ColumnBytes(1);
    y.images = s.ColumnBytes(2);
    y.images_sha256 = s.ColumnBytes(3);
    y.writes = static_cast<int>(s.ColumnInteger(4));
    y.boards = static_cast<int>(s.ColumnInteger(5));
    y.passed = static_cast<int>(s.ColumnInteger(6));
    y.failed = static_cast<int>(s.ColumnInteger(7));
    y.rework = static_cast<int>(s.ColumnInteger(8));
    rows.push_back(std::move(y));
  }
  return rows;
}

}  // namespace gx5t
