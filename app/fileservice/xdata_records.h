// The REST client's record form: an object travels as a JSON object with one
// member per field, the base class's fields first, each member named after
// the field less one leading upper-case "F". Fields marked notInRecords stay
// home; members that name no field are skipped on reading.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/object.h"
#include "foundation/json/json_reader.h"
#include "foundation/json/json_writer.h"

namespace mirels {

// "FFullFN" -> "FullFN", "fExists" -> "fExists", "UIObject" -> "UIObject".
std::string RecordMemberName(std::string_view fieldName);

void WriteRecord(XJSONWriter& w, const TObject* object);
std::string RecordToJson(const TObject* object);

// Reads one record (an object, or null which leaves the object as it is)
// into `object`. Raises the reader's errors for malformed text, and
// ERecordMember for a member that names no field unless ignoreUnknown.
void ReadRecord(XJSONReader& r, TObject* object, bool ignoreUnknown = true);
// Parses `text` through the logging TJsonReader.
void RecordFromJson(const std::string& text, TObject* object, bool ignoreUnknown = true);
// The same for a text handed over, read where it stands (an answer's body).
void RecordFromJson(std::string&& text, TObject* object, bool ignoreUnknown = true);

class ERecordMember : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mirels
