/*
 * Checks the two text forms a production record takes: a path made fit for text, and the whole
 * record as one line of JSON. The first test sends raw bytes to text and back, so that a file name
 * in any encoding listed can be recovered byte for byte. The second fills a record partly, formats
 * it and compares the complete line, which fixes field order, null handling, number format and
 * escaping together.
 */
#include "records/production_record.h"

#include <gtest/gtest.h>

#include "cli/gang_events.h"

namespace gx5t {
namespace {

TEST(RecordText, UnicodeNamesPassThroughAndOtherBytesComeBackWhole) {
  struct Case {
    std::string bytes, text;
  };
  const Case cases[] = {
      {"/work/APP.SFL", "/work/APP.SFL"},
      {"/work/Pr\xC3\xBC" "f \xC3\xBC/APP.SFL", "/work/Pr\xC3\xBC" "f \xC3\xBC/APP.SFL"},  // Prüf ü
      {"/w/\xE6\x9B\xB8\xF0\x9F\x94\xA5.sfl", "/w/\xE6\x9B\xB8\xF0\x9F\x94\xA5.sfl"},    // 3- and 4-byte characters
      {"/w/Pr\xFC" "f.sfl", "/w/Pr%FCf.sfl"},                                              // Latin-1 ü
      {"/w/\xC3", "/w/%C3"},                                                               // cut short
      {"/w/\xC0\xAF", "/w/%C0%AF"},                                                        // overlong "/"
      {"/w/\xED\xA0\x80", "/w/%ED%A0%80"},                                                 // a surrogate
      {"/w/\xF4\x90\x80\x80", "/w/%F4%90%80%80"},                                          // above U+10FFFF
      {"/w/50%.sfl", "/w/50%.sfl"},
      {"/w/%41%zz%4", "/w/%2541%zz%4"},  // only a % that decoding would read is escaped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordText(c.bytes), c.text) << c.text;
    // Going back must restore the bytes exactly, which is why a literal %41 is written as %2541:
    // left as it was, it would decode to the letter A.
    EXPECT_EQ(RecordTextBytes(RecordText(c.bytes)), c.bytes) << c.text;
  }
}

TEST(RecordLine, IsOneJsonObjectWithEveryFieldAndNullsForWhatIsUnknown) {
  ProductionRecord r;
  r.build = "1.33 git abc";
  r.station = "line-3";
  r.operator_name = "op";
  r.config = "/w/B\xC3\xBC\"NCH.CFG";
  r.mode = "app";
  // An empty hash, a page count of -1 and an empty checksum stand for unknown, and each is
  // expected as null.
  r.images = {{"/w/APP.SFL", "", -1, ""}};
  r.start_time = UtcText(1798243200123);
  r.end_time = UtcText(1798243201999);
  // Three decimals are kept, so 1.8765 is expected as 1.877.
  r.seconds = 1.8765;
  r.status = 1;
  r.ng_code = 1;
  r.message = "The synchronization didn't come off in the rule time.\x01";
  const std::string line = FormatRecordLine(r);
  EXPECT_EQ(line,
            "{\"schema\":1,\"build\":\"1.33 git abc\",\"station\":\"line-3\",\"operator\":\"op\",\"board_id\":null,"
            "\"config\":\"/w/B\xC3\xBC\\\"NCH.CFG\",\"config_sha256\":null,\"mode\":\"app\",\"port\":null,"
            "\"device\":null,\"stable_device\":null,\"images\":[{\"path\":\"/w/APP.SFL\",\"sha256\":null,"
            "\"pages\":null,\"image_checksum\":null}],\"firmware_checksum\":null,\"retries\":0,\"pages_written\":0,"
            "\"start_time\":\"2026-12-26T00:00:00.123Z\",\"end_time\":\"2026-12-26T00:00:01.999Z\",\"seconds\":1.877,"
            "\"status\":1,\"ng_code\":1,\"message\":\"The synchronization didn't come off in the rule time.\\u0001\"}");
  EXPECT_TRUE(JsonLine::Read(line).has_value());
}

}  // namespace
}  // namespace gx5t
