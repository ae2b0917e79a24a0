/*
 * Turns JSON text into the ordered document model and writes values of that model back as text.
 * JsonText starts a TextWriter that walks a value depth first and appends to one string:
 * containers call Value again one level deeper, strings go through the shared escaping and numbers
 * through AppendNumber. JsonScalarText takes the same path for numbers, true, false and null.
 */
#include "foundation/json/json_value.h"

#include <charconv>
#include <cmath>

#include "core/formatsettings.h"

namespace mirels {

// The last argument turns the parser's exceptions off, which is why bad text comes back as a
// discarded value instead of throwing.
JsonValue JsonParse(std::string_view text) { return JsonValue::parse(text.begin(), text.end(), nullptr, false); }

namespace {

void AppendNumber(std::string& out, const JsonValue& v) {
  char buf[kFloatTextSize];
  switch (v.type()) {
    case JsonValue::value_t::number_integer:
      out.append(buf, IntToText(v.get<std::int64_t>(), buf));
      break;
    // Unsigned values have their own branch because those above 9223372036854775807 do not fit the
    // signed type used before.
    case JsonValue::value_t::number_unsigned: {
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, r.ptr);
      break;
    }
    default: {
      const double d = v.get<double>();
      if (std::isfinite(d))
        out.append(buf, FloatToText(d, buf, '.'));
      else
        out += "null";  // JSON has no words for NaN and the infinities
      break;
    }
  }
}

class TextWriter {
 public:
  TextWriter(std::string& out, const jsontext::JsonEscapeRules& rules, int indent)
      : out_(out), rules_(rules), indent_(indent) {}

  void Value(const JsonValue& v, int level) {
    switch (v.type()) {
      case JsonValue::value_t::object: {
        out_ += '{';
        bool first = true;
        for (const auto& [name, member] : v.items()) {
          if (!first) out_ += ',';
          first = false;
          Break(level + 1);
          jsontext::AppendJsonQuoted(out_, name, rules_);
          out_ += indent_ >= 0 ? ": " : ":";
          Value(member, level + 1);
        }
        // first is still true for an empty object, so it is written as {} without a line break
        // even when indenting. With indent 2, {"a":[1]} puts "a" after 2 blanks, 1 after 4, ]
        // after 2 and } after none.
        if (!first) Break(level);
        out_ += '}';
        break;
      }
      case JsonValue::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& item : v) {
          if (!first) out_ += ',';
          first = false;
          Break(level + 1);
          Value(item, level + 1);
        }
        if (!first) Break(level);
        out_ += ']';
        break;
      }
      case JsonValue::value_t::string:
        jsontext::AppendJsonQuoted(out_, v.get_ref<const std::string&>(), rules_);
        break;
      case JsonValue::value_t::boolean:
        out_ += v.get<bool>() ? "true" : "false";
        break;
      case JsonValue::value_t::number_integer:
      case JsonValue::value_t::number_unsigned:
      case JsonValue::value_t::number_float:
        AppendNumber(out_, v);
        break;
      // Null lands here, and so does a discarded value: a failed parse that goes unchecked is
      // written as null.
      default:
        out_ += "null";
        break;
    }
  }

 private:
  void Break(int level) {
    if (indent_ < 0) return;
    out_ += "\r\n";
    out_.append(static_cast<std::size_t>(indent_) * static_cast<std::size_t>(level), ' ');
  }

  std::string& out_;
  const jsontext::JsonEscapeRules& rules_;
  int indent_;
};

}  // namespace

std::string JsonText(const JsonValue& v, const jsontext::JsonEscapeRules& rules, int indent) {
  std::string out;
  TextWriter(out, rules, indent).Value(v, 0);
  return out;
}

std::string JsonScalarText(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::string:
      return v.get<std::string>();
    case JsonValue::value_t::object:
    case JsonValue::value_t::array:
      return {};
    default:
      return JsonText(v, jsontext::kWriterEscapes);
  }
}

void JsonAddMember(JsonValue& object, std::string name, JsonValue value) {
  // A null value becomes an object with its first member; any other kind that is not an object
  // makes get_ref below throw.
  if (object.is_null()) object = JsonValue::object();
  // The ordered map is a vector of pairs; appending to it keeps a repeated name.
  auto& members = object.get_ref<JsonValue::object_t&>();
  static_cast<JsonValue::object_t::Container&>(members).emplace_back(std::move(name), std::move(value));
}

}  // namespace mirels
