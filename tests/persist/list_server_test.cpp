// The lists' server-loading operations go through the installed table client.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/persist/ao.h"
#include "foundation/persist/tableclient.h"

namespace mirels {
namespace {

// Checks that a list's load calls reach the table client installed with SetXddb, and do nothing
// when there is none. FakeTables records the table name, list and flag of a call, which the test
// then compares. The installed pointer is global, so the fixture clears it after each test.
class TLRow : public TAO {
  MIRELS_CLASS(TLRow)
 public:
  std::string Name;
};
MIRELS_DEFINE_CLASS(TLRow, "ltest.rows", TAO) {
  AOClass(c);
  c.fieldProperty("Name", &TLRow::Name);
}

struct Call {
  std::string table;
  TObject* list;
  bool useAJO;
};

class FakeTables : public ITableClient {
 public:
  std::string GetHotTable(const std::string& atable, TObject* alist, bool useAJO) override {
    calls.push_back({atable, alist, useAJO});
    return "[]";
  }
  std::vector<Call> calls;
};

class ListServer : public ::testing::Test {
 protected:
  void TearDown() override { SetXddb(nullptr); }
};

TEST_F(ListServer, WithoutClientNothingHappensAndListKeepsItsItems) {
  SetXddb(nullptr);
  taObjectList<TLRow> list;
  list.Add(TAO::New<TLRow>().release());
  EXPECT_EQ(list.LoadFromServer(), "");
  EXPECT_EQ(list.LoadFromServerAJO("x"), "");
  EXPECT_EQ(list.Count(), 1);
}

TEST_F(ListServer, NameDefaultsToTheItemClassAndFlagPicksThePath) {
  FakeTables fake;
  SetXddb(&fake);
  taObjectList<TLRow> list;
  // The fake's "[]" is not passed on: the result is empty here just as it is without a client, so
  // the recorded calls are what tells the two cases apart.
  EXPECT_EQ(list.LoadFromServer(), "");
  EXPECT_EQ(list.LoadFromServerAJO("people"), "");
  ASSERT_EQ(fake.calls.size(), 2u);
  EXPECT_EQ(fake.calls[0].table, "TLRow");
  EXPECT_EQ(fake.calls[0].list, &list);
  EXPECT_FALSE(fake.calls[0].useAJO);
  EXPECT_EQ(fake.calls[1].table, "people");
  EXPECT_TRUE(fake.calls[1].useAJO);
}

}  // namespace
}  // namespace mirels
