/*
 * Holds the process-wide table client in an atomic pointer and sends list loads through it, after
 * filling in an empty table name.
 */
#include "foundation/persist/tableclient.h"

#include <atomic>

#include "foundation/persist/ao.h"

namespace mirels {

namespace {
std::atomic<ITableClient*> gXddb{nullptr};
}

ITableClient* xddb() { return gXddb.load(); }
void SetXddb(ITableClient* client) { gXddb.store(client); }

void ListLoadFromServer(TObject* list, std::string aName, bool useAJO) {
  if (aName.empty()) aName = GetGenericListType(list->classInfo()->name);
  // One read serves both test and call.
  if (ITableClient* c = xddb()) c->GetHotTable(aName, list, useAJO);
}

}  // namespace mirels
