// The table service's client: the service contract IDBService (route segment
// "DBService"), its typed proxy over the REST client, the base-address setting
// xDataURI with GetXData, and tXDDB, which reads whole tables as JSON and
// sends object updates. tXDDB is the table client the object lists of the
// persistence layer use once it is installed with SetXddb.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/fileservice/xdata_connect.h"
#include "core/variant.h"
#include "foundation/persist/tableclient.h"

namespace mirels {

inline constexpr std::string_view kDBServiceRoute = "DBService";
inline constexpr std::string_view kDBServiceGuid = "{6868155C-D46E-444F-AE72-37AE0ADB74B7}";

struct DBOperation {
  const char* name;
  const char* verb;
};
// The six operations, in slot order, with the verb each is sent with.
const DBOperation* DBServiceOperations();
int DBServiceOperationCount();

// GET operations send their arguments in the query string, POST operations
// as a JSON object; scalar answers come as {"value": x}.
class IDBService {
 public:
  virtual ~IDBService() = default;
  virtual double Sum(double A, double B) = 0;
  virtual std::string EchoString(const std::string& Value) = 0;
  virtual std::string GetHotTable(const std::string& atable) = 0;
  virtual std::string GetHotRow(const std::string& atable) = 0;
  virtual std::int32_t GetHotTableCount(const std::string& atable) = 0;
  virtual Variant UpdateTable(const std::string& atable, const std::string& aKF, const std::string& aJO) = 0;
};

// The typed proxy over a REST client (not owned).
std::unique_ptr<IDBService> CreateDBServiceProxy(TXDataClient& client);

// The table service's base address; empty unless set.
std::string xDataURI();
void SetXDataURI(std::string value);

// A new REST client on the current xDataURI; the caller owns it.
std::unique_ptr<TXDataClient> GetXData();

class tXDDB : public TObject, public ITableClient {
  MIRELS_CLASS(tXDDB)
 public:
  // A client handed in stays its caller's; without one, tXDDB makes its own
  // on the current xDataURI and owns it.
  explicit tXDDB(TXDataClient* aCon = nullptr);
  ~tXDDB() override;

  TXDataClient* Client = nullptr;

  // The table as JSON. With useAJO the answer goes through the annotated-JSON
  // processor and is written back with every character outside printable
  // ASCII escaped. With a list object the list is refilled from the answer
  // and the answer is given without white space outside strings.
  std::string GetHotTable(const std::string& atable, TObject* alist, bool useAJO) override;
  // -1 after a failure.
  std::int32_t GetHotTableSize(const std::string& atable);
  Variant UpdateHotTable(const std::string& atable, const std::string& aKF, TObject* aObject);
  Variant UpdateHotTable(const std::string& atable, const std::string& aKF, const std::string& aJO);

  // Placeholders that do nothing.
  bool Get(const std::string& atable, const std::string& aSQL, TObject* aObject);
  bool GetAll(const std::string& atable, TObject* aObject);
  bool GetHotRow(const std::string& atable, TObject* aObject);
  std::string GetHotTable(const std::string& atable, std::string& aString);

 private:
  std::unique_ptr<TXDataClient> owned_;
};

}  // namespace mirels
