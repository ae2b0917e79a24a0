/*
 * Checks that GUID text converts both ways, that malformed text is refused, and that the record's
 * fields can be read through its class information.
 */
#include <gtest/gtest.h>

#include "core/formatsettings.h"
#include "core/guid.h"

using namespace mirels;

TEST(Guid, TextFormAndRecord) {
  const std::string text = "{0123ABCD-4567-89EF-0A1B-2C3D4E5F6071}";
  TGUID g = StringToGUID("{0123abcd-4567-89ef-0a1b-2c3d4e5f6071}");
  EXPECT_EQ(g.D1, 0x0123ABCDu);
  EXPECT_EQ(g.D4[7], 0x71);
  EXPECT_EQ(GUIDToString(g), text);
  for (const char* bad : {"0123ABCD-4567-89EF-0A1B-2C3D4E5F6071", "{0123ABCD-4567-89EF-0A1B-2C3D4E5F607G}", ""})
    EXPECT_THROW(StringToGUID(bad), EConvertError) << bad;
  TGUID n = NewGUID();
  EXPECT_FALSE(n == NewGUID());
  // Index 15 opens the third group, after the brace, 8 digits, dash, 4 digits and dash; a 4 there
  // marks a random (version 4) GUID.
  EXPECT_EQ(GUIDToString(n)[15], '4');
  const ClassInfo* info = TGUID::staticClassInfo();
  EXPECT_TRUE(info->isRecord);
  EXPECT_EQ(info->name, "TGUID");
  ASSERT_EQ(info->fields.size(), 4u);
  EXPECT_EQ(info->fields[1].get(&g).toInt64(), 0x4567);
  EXPECT_EQ(info->fields[3].items->itemValue(&g, 0).toInt64(), 0x0A);
}
