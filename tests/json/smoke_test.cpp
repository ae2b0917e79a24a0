/*
 * Writes one small object and reads the target after the writer's scope ends.
 */
#include <gtest/gtest.h>
#include "foundation/json/json_reader.h"
#include "foundation/json/json_writer.h"
using namespace mirels;
TEST(Smoke, Builds) { std::string s; { XJSONWriter w(s); w.WriteBeginObject().WriteName("a").WriteInteger(1).WriteEndObject(); } EXPECT_EQ(s, "{\"a\":1}"); }
