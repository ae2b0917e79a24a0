// The seam between the owning object lists and the table service. The lists
// live in this layer, while the REST client that talks to the service lives
// above it (app/fileservice); that layer implements ITableClient and installs
// its process-wide client here, so calls still go downward only.
#pragma once

#include <string>

#include "core/object.h"

namespace mirels {

class ITableClient {
 public:
  virtual ~ITableClient() = default;
  // Fetches the table as JSON and, with a list object, refills the list from
  // it. Answers the table text (empty after any failure, which the client
  // reports itself).
  virtual std::string GetHotTable(const std::string& atable, TObject* alist, bool useAJO) = 0;
};

// The process-wide table client the lists use; not owned, nullptr until
// someone installs one (no flow of the application does).
ITableClient* xddb();
void SetXddb(ITableClient* client);

// The two server-loading operations of the lists: an empty name becomes the
// list class's default table name (GetGenericListType); without a client
// nothing is fetched and the list stays as it is.
void ListLoadFromServer(TObject* list, std::string aName, bool useAJO);

}  // namespace mirels
