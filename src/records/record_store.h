#pragma once
// The record database: every board written is one row of `writes` (and a
// row of `images` per image file), in an SQLite database in WAL mode, so
// that many writes (a gang of 16) add rows at once and readers never wait.
// Each board's row goes in with one transaction: a crash or a kill leaves
// the row whole or not there.
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/production_record.h"

struct sqlite3;

namespace gx5t {

// A database that cannot be opened, read or written; the text says which
// and why.
struct RecordStoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RecordFilter {
  std::string since;  // rows started at or after this UTC time ("2026-12-24", "2026-12-24T08:00"); "" for all
  std::string board_id;
  std::optional<int> status;
};

// One line of the yield: the boards of one UTC day, station and image
// (the write's image paths and their SHA-256, in order). A board is its
// board_id; a row without one counts as a board of its own.
struct YieldRow {
  std::string day, station, images, images_sha256;
  int writes = 0;  // rows
  int boards = 0;
  int passed = 0;  // boards whose last write completed
  int failed = 0;  // boards whose last write did not complete
  int rework = 0;  // boards that passed after a failed write
};

class RecordStore {
 public:
  // Opens the database at `path` for adding rows, creating it when it is
  // not there, and proves that it can take one: not read-only, not
  // corrupt, of a schema this program knows, and its write lock won within
  // `busy_ms` milliseconds (a lock held longer by another program is a
  // failure). Throws RecordStoreError.
  static RecordStore OpenForWriting(const std::string& path, int busy_ms = 5000);
  // Opens an existing database for queries.
  static RecordStore OpenForReading(const std::string& path);

  RecordStore(RecordStore&& other) noexcept;
  RecordStore& operator=(RecordStore&&) = delete;
  ~RecordStore();

  // Adds the record in one transaction. Throws RecordStoreError.
  void Add(const ProductionRecord& record);

  // Rows in the order they were added, texts as the bytes they were.
  std::vector<ProductionRecord> List(const RecordFilter& filter) const;
  std::vector<YieldRow> Yield(const RecordFilter& filter) const;

 private:
  RecordStore(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  sqlite3* db_;
  std::string path_;
};

}  // namespace gx5t
