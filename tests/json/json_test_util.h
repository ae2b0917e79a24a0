// Helpers shared by the JSON tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/json/json_reader.h"

namespace mirels::testing {

// Runs f and checks that it raises exactly E with the given message.
template <typename E>
void ExpectError(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no exception, expected: " << message;
  } catch (const E& e) {
    EXPECT_EQ(std::string(e.what()), message);
  } catch (const std::exception& e) {
    ADD_FAILURE() << "wrong exception type, message: " << e.what() << " (expected: " << message << ")";
  }
}

// Reads a whole document and renders its tokens and values in one line, so
// that two documents can be compared token for token. Numbers are read with
// ReadDouble, texts with ReadString, names with ReadName.
inline std::string Tokens(XJSONReader& r) {
  std::string out;
  for (;;) {
    switch (r.Peek()) {
      case jstoBeginObject:
        r.ReadBeginObject();
        out += "{ ";
        break;
      case jstoEndObject:
        r.ReadEndObject();
        out += "} ";
        break;
      case jstoBeginArray:
        r.ReadBeginArray();
        out += "[ ";
        break;
      case jstoEndArray:
        r.ReadEndArray();
        out += "] ";
        break;
      case jstoName:
        out += "N:" + std::string(r.ReadName()) + " ";
        break;
      case jstoBoolean:
        out += r.ReadBoolean() ? "true " : "false ";
        break;
      case jstoNull:
        r.ReadNull();
        out += "null ";
        break;
      case jstoText:
        out += "S:" + r.ReadString() + " ";
        break;
      case jstoNumber:
        out += "D:" + std::to_string(r.ReadDouble()) + " ";
        break;
      case jstoEOF:
        return out + "EOF";
    }
  }
}

inline std::string Tokens(std::string_view text) {
  XJSONReader r(text);
  return Tokens(r);
}

}  // namespace mirels::testing
