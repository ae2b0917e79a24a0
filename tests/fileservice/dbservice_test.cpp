// The table-service client against a real HTTP server playing the service.
#include <gtest/gtest.h>

#include "app/fileservice/dbservice.h"
#include "foundation/json/jserial.h"
#include "foundation/json/xjops.h"
#include "foundation/persist/ao.h"
#include "fs_fixture.h"

using namespace mirels;
using namespace fstest;

namespace {

// The tests use this row type in both directions: RowsJson serialises it to play the service's
// table, and the client fills lists of it from the answer.
class TDRow : public TAO {
  MIRELS_CLASS(TDRow)
 public:
  std::string Name;
  int Qty = 0;
};
MIRELS_DEFINE_CLASS(TDRow, "dbtest.rows", TAO) {
  AOClass(c);
  c.fieldProperty("Name", &TDRow::Name);
  c.fieldProperty("Qty", &TDRow::Qty);
}

class DBServiceTest : public FileServiceTest {
 protected:
  // The base SetUp starts the server, so it has to run before the server's address can be read for
  // the client.
  void SetUp() override {
    FileServiceTest::SetUp();
    SetXDataURI(server->base() + "/db");
  }
  // The installed client and the address are global settings that would carry over into the next
  // test, so both are cleared before the base stops the server.
  void TearDown() override {
    SetXddb(nullptr);
    SetXDataURI("");
    FileServiceTest::TearDown();
  }
  // The service answers an operation with {"value": v}.
  void Answer(const std::string& op, json v) {
    // The handler captures v by value because it runs on a server thread after Answer has
    // returned. A second call for the same op replaces the first answer.
    server->On("/db/DBService/" + op, [v](const httplib::Request&, httplib::Response& res) {
      res.set_content(json{{"value", v}}.dump(), "application/json");
    });
  }
  static std::string RowsJson(const std::vector<std::pair<std::string, int>>& rows) {
    taObjectList<TDRow> l;
    for (auto& [n, q] : rows) {
      auto r = TAO::New<TDRow>();
      r->Name = n;
      r->Qty = q;
      // release() gives up the unique_ptr's hold, which leaves the list with the row.
      l.Add(r.release());
    }
    return GSZ().GetJS(&l);
  }
};

TEST_F(DBServiceTest, OwnClientKeepsTheAddressItWasMadeWith) {
  tXDDB db;
  ASSERT_NE(db.Client, nullptr);
  EXPECT_EQ(db.Client->Uri, server->base() + "/db");
  // The address changes after db was built. Its client must still show the old one, so the address
  // is taken at construction and not on each call.
  SetXDataURI("http://127.0.0.1:1/elsewhere");
  EXPECT_EQ(db.Client->Uri, server->base() + "/db");
  TXDataClient mine;
  {
    tXDDB borrowed(&mine);
    EXPECT_EQ(borrowed.Client, &mine);
  }
  mine.Uri = "still usable";  // not released by the borrower
}

TEST_F(DBServiceTest, TableFillsTheListAndIsAskedWithGet) {
  std::string table = RowsJson({{"bolt", 3}, {"nut", 7}});
  Answer("GetHotTable", table);
  tXDDB db;
  taObjectList<TDRow> list;
  // One row is in the list beforehand. The count of 2 further down proves that the table replaces
  // the contents, since appending would give 3.
  list.Add(TAO::New<TDRow>().release());
  std::string got = db.GetHotTable("parts", &list, false);
  // Both sides are parsed so that member order and spacing don't matter. The next check then
  // requires the text to be compact, which works because no name in the table holds a blank.
  EXPECT_EQ(json::parse(got), json::parse(table));
  EXPECT_EQ(got.find_first_of(" \r\n\t"), std::string::npos) << got;
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list[0]->Name, "bolt");
  EXPECT_EQ(list[1]->Qty, 7);
  auto seen = server->seen("/db/DBService/GetHotTable");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].params.find("atable")->second, "parts");
  EXPECT_TRUE(logs.has("", xNormal));
}

// "[]" is a valid table without rows, so the old row has to go. An empty string is a failure
// instead and leaves the list alone, as the next test shows.
TEST_F(DBServiceTest, EmptyArrayEmptiesTheList) {
  Answer("GetHotTable", "[]");
  tXDDB db;
  taObjectList<TDRow> list;
  list.Add(TAO::New<TDRow>().release());
  EXPECT_EQ(db.GetHotTable("parts", &list, false), "[]");
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(DBServiceTest, EmptyAnswerIsReportedAndLeavesTheList) {
  Answer("GetHotTable", "");
  tXDDB db;
  taObjectList<TDRow> list;
  list.Add(TAO::New<TDRow>().release());
  EXPECT_EQ(db.GetHotTable("parts", &list, false), "");
  EXPECT_EQ(list.Count(), 1);
  bool found = false;
  // The loop is needed because has() compares only name and level, while this test also pins the
  // logger and the table name in the value.
  for (auto& e : logs.of("tXDDB"))
    if (e.name == "GetHotTable" && e.value == "parts" && e.level == xError) found = true;
  EXPECT_TRUE(found);
}

TEST_F(DBServiceTest, AnnotatedPathEscapesNonAscii) {
  Answer("GetHotTable", "[{\"Name\":\"caf\xc3\xa9\"}]");
  tXDDB db;
  std::string got = db.GetHotTable("t", nullptr, true);
  EXPECT_NE(got.find("caf\\u00e9"), std::string::npos) << got;
  EXPECT_TRUE(logs.has("Used AJO", xNormal));
}

// Each operation has its own empty result: "" for a table, -1 for a count and an empty Variant for
// an update. The causes differ too: a bad status, a value that is no number, and text that is no
// JSON.
TEST_F(DBServiceTest, FailuresAreReportedWithEmptyResults) {
  server->On("/db/DBService/GetHotTable", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
  server->On("/db/DBService/GetHotTableCount", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("{\"value\":\"many\"}", "application/json");
  });
  server->On("/db/DBService/UpdateTable", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  tXDDB db;
  EXPECT_EQ(db.GetHotTable("t", nullptr, false), "");
  EXPECT_EQ(db.GetHotTableSize("t"), -1);
  EXPECT_TRUE(db.UpdateHotTable("t", "id", std::string("{}")).isEmpty());
  // This replaces the 500 answer, so the request now succeeds and only the content is bad.
  Answer("GetHotTable", "not json");
  EXPECT_EQ(db.GetHotTable("t", nullptr, true), "");
  for (const char* name : {"tXDDB.GetHotTable", "tXDDB.GetHotTableSize", "tXDDB.UpdateHotTable"})
    EXPECT_TRUE(logs.has(name, xError)) << name;
  // No server at all.
  TXDataClient gone;
  gone.Uri = "http://127.0.0.1:1";
  tXDDB db2(&gone);
  EXPECT_EQ(db2.GetHotTableSize("t"), -1);
}

TEST_F(DBServiceTest, CountAndUpdateSendWhatTheContractSays) {
  Answer("GetHotTableCount", 42);
  Answer("UpdateTable", "ok");
  tXDDB db;
  EXPECT_EQ(db.GetHotTableSize("parts"), 42);
  auto row = TAO::New<TDRow>();
  row->Name = "bolt";
  row->Qty = 3;
  Variant r = db.UpdateHotTable("parts", "Name", row.get());
  EXPECT_EQ(r.toString(), "ok");
  auto seen = server->seen("/db/DBService/UpdateTable");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  json body = json::parse(seen[0].body);
  EXPECT_EQ(body["atable"], "parts");
  EXPECT_EQ(body["aKF"], "Name");
  // The row is compared with what xj gives for the same object, so the test pins agreement with
  // the serialiser and not a literal text.
  EXPECT_EQ(body["aJO"], xj(row.get(), true));
}

TEST_F(DBServiceTest, InstalledClientFillsListsFromTheServer) {
  Answer("GetHotTable", RowsJson({{"gear", 1}}));
  tXDDB db;
  // db is a local of this test, and TearDown takes the pointer out again.
  SetXddb(&db);
  taObjectList<TDRow> list;
  EXPECT_EQ(list.LoadFromServer(), "");
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list[0]->Name, "gear");
  // The table asked for is the row's class name, "TDRow", and not the "dbtest.rows" it was defined
  // with.
  EXPECT_EQ(server->seen("/db/DBService/GetHotTable")[0].params.find("atable")->second, "TDRow");
}

}  // namespace

namespace {

TEST_F(DBServiceTest, ProxyUsesEachOperationsVerb) {
  Answer("Sum", 3.75);
  Answer("EchoString", "h\xc3\xa9");
  // A null value must reach the caller as an empty string.
  Answer("GetHotRow", nullptr);
  auto client = GetXData();
  auto svc = CreateDBServiceProxy(*client);
  // The server doesn't add; it returns the fixed 3.75. What is tested is the verb, the arguments'
  // text and the reading of the result. 1.5 and 2.25 are exact in binary, so their text is short
  // and certain.
  EXPECT_DOUBLE_EQ(svc->Sum(1.5, 2.25), 3.75);
  EXPECT_EQ(svc->EchoString("h\xc3\xa9"), "h\xc3\xa9");
  EXPECT_EQ(svc->GetHotRow("t"), "");
  auto sum = server->seen("/db/DBService/Sum");
  ASSERT_EQ(sum.size(), 1u);
  EXPECT_EQ(sum[0].method, "GET");
  EXPECT_EQ(sum[0].params.find("A")->second, "1.5");
  EXPECT_EQ(sum[0].params.find("B")->second, "2.25");
  auto echo = server->seen("/db/DBService/EchoString");
  ASSERT_EQ(echo.size(), 1u);
  EXPECT_EQ(echo[0].method, "POST");
  EXPECT_EQ(json::parse(echo[0].body)["Value"], "h\xc3\xa9");
  EXPECT_EQ(server->seen("/db/DBService/GetHotRow")[0].method, "GET");
}

}  // namespace
