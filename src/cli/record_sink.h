#pragma once
// Where a board's production record goes: the log (--log) and the record
// database (--db). Both are opened and proved able to take a record before
// any board is touched, and held until the record is in them.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/host_log_file.h"
#include "records/production_record.h"
#include "records/record_store.h"

namespace gx5t {

class RecordSink {
 public:
  // Opens the log and the database where their paths are given (""
  // leaves one out). Refuses an output that is no regular file or is one
  // of `inputs`. Throws std::runtime_error with the message to show.
  RecordSink(const std::string& log_path, const std::string& db_path, const std::vector<std::string>& inputs);

  bool empty() const { return !log_ && !store_; }
  // Refuses the outputs once more against inputs known later (the images).
  void CheckAgainst(const std::vector<std::string>& inputs) const;
  // Adds the record to the database, then to the log. "" when both took
  // it, otherwise what failed (both are tried).
  std::string Add(const ProductionRecord& record);

 private:
  std::string log_path_, db_path_;
  std::unique_ptr<HostLogFile> log_;
  std::optional<RecordStore> store_;
};

}  // namespace gx5t
