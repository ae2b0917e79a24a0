// The library's one document model: a parsed JSON value with its members in
// the order they came (nlohmann's ordered JSON). The serializer builds and
// reads documents in it; annotated JSON, the table-service client and the
// device facts read answers into it. Its text is written by JsonText with
// the shared escaping and float text of json_text.h.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/json/json_text.h"

namespace mirels {

using JsonValue = nlohmann::ordered_json;

// Parses JSON text; a discarded value (is_discarded()) when it does not parse.
JsonValue JsonParse(std::string_view text);

// The text of a value: compact with indent < 0, else members and items on
// lines of their own (CR LF), indented by `indent` spaces per level, with
// ": " between a name and its value. Texts and names are escaped by `rules`;
// floats are written by FloatToText (non-finite ones as null).
std::string JsonText(const JsonValue& v, const jsontext::JsonEscapeRules& rules, int indent = -1);

// The text form of a scalar: a string without quotes, a number as JsonText
// writes it, true, false or null; empty for objects and arrays.
std::string JsonScalarText(const JsonValue& v);

// Adds a member at the end even when one of that name exists already (an
// object may repeat a name; operator[] would replace the first).
void JsonAddMember(JsonValue& object, std::string name, JsonValue value);

}  // namespace mirels
