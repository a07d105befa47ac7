#pragma once
// gx5t records: the rows of the record database, or the yield.
//
//   gx5t records [--db FILE] [--since TIME] [--board-id ID] [--status N]
//                [--yield] [--csv | --json]
//
// Exit status 0 when the rows were listed (also none), 7 when the
// database cannot be read, 64 for a usage error.
#include <iosfwd>
#include <string>
#include <vector>

namespace gx5t {

// The record database gx5t records reads when no --db is given.
inline constexpr const char* kDefaultRecordDatabase = "gx5t-records.db";

// "today", a UTC date, or a date and time (2026-12-24T08:00, seconds and
// milliseconds optional, "T" or a blank between, a trailing "Z"), as the
// prefix of the records' start_time that --since compares with; "" when
// `text` is none of these. `today` is the date of the day it is.
std::string SinceTime(const std::string& text, const std::string& today);

int RunRecordsCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace gx5t
