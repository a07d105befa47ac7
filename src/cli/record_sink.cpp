/*
 * Checks and opens the outputs on construction, then appends each record to whichever of the two
 * is open. A failure while adding comes back as text instead of an exception.
 */
#include "cli/record_sink.h"

#include "platform/failure.h"
#include "platform/host_files.h"

namespace gx5t {

RecordSink::RecordSink(const std::string& log_path, const std::string& db_path,
                       const std::vector<std::string>& inputs)
    : log_path_(log_path), db_path_(db_path) {
  try {
    // Runs before the log is opened, so a refused path is never opened.
    CheckAgainst(inputs);
    if (!log_path.empty()) log_ = std::make_unique<HostLogFile>(log_path);
  } catch (const Failure& failure) {
    throw std::runtime_error(failure.what());
  }
  if (!db_path.empty()) store_.emplace(RecordStore::OpenForWriting(db_path));
}

void RecordSink::CheckAgainst(const std::vector<std::string>& inputs) const {
  if (!log_path_.empty()) CheckOutputFile(log_path_, inputs);
  if (!db_path_.empty()) CheckOutputFile(db_path_, inputs);
}

std::string RecordSink::Add(const ProductionRecord& record) {
  std::string refused;
  if (store_) {
    try {
      store_->Add(record);
    } catch (const RecordStoreError& e) {
      refused = e.what();
    }
  }
  if (log_) {
    try {
      log_->AppendLine(FormatRecordLine(record));
    } catch (const Failure& failure) {
      // Joins both messages with "; " when the database has failed too, so neither hides the
      // other.
      refused += (refused.empty() ? "" : "; ") + std::string(failure.what());
    }
  }
  return refused;
}

}  // namespace gx5t
