// Scope kinds of the JSON reader's and writer's nesting stacks.
#pragma once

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

}  // namespace mirels
