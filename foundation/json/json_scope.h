// Scope kinds of the JSON reader's and writer's nesting stacks, and the
// dotted path ("root", "root.Font", ...) that both keep of the object in hand.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// An error class of the reader or writer: its own type, a fixed message.
#define MIRELS_JSON_ERROR(Name, Text)      \
  class Name : public std::runtime_error { \
   public:                                 \
    Name() : std::runtime_error(Text) {}   \
  };

namespace mirels {

enum XJSONScope {
  jscEmptyDocument,
  jscEmptyArray,
  jscEmptyObject,
  jscNonEmptyDocument,
  jscNonEmptyArray,
  jscNonEmptyObject,
  jscDanglingName
};

// Both stacks hold the document scope plus at most 255 open objects and arrays.
inline constexpr int kJSONMaxStack = 256;

// The path when an object begins: extended by the pending member name, else
// "root." + the list item name, else "root".
inline void EnterObjectPath(std::string& path, const std::string* pendingName, const std::string& itemName) {
  if (pendingName != nullptr) {
    path.push_back('.');
    path += *pendingName;
  } else if (!itemName.empty()) {
    path.assign("root.");
    path += itemName;
  } else {
    path.assign("root");
  }
}

// The path when an object ends: its last segment dropped, "root" when fewer
// than two dots are left.
inline void LeaveObjectPath(std::string& path) {
  const std::size_t last = path.rfind('.');
  if (last == std::string::npos || path.find('.') == last)
    path.assign("root");
  else
    path.erase(last);
}

}  // namespace mirels
