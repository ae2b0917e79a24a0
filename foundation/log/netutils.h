// Address helpers: the host name, the local IPv4 addresses and the expansion
// of an address into the 254 host addresses of its /24 range.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/object.h"
#include "core/stringlist.h"

namespace mirels {

// Class operations only; never instantiated. Lists are new and the caller's.
class tnw : public TObject {
  MIRELS_CLASS(tnw)
 public:
  tnw() = delete;

  static std::string GetHostName();
  static std::unique_ptr<TStringList> getips(bool adot0);
  static std::unique_ptr<TStringList> GetIPNew();
  static void GetAll(bool adot0, TStringList& alist);
  static std::unique_ptr<TStringList> GetRange(std::string_view arange);
  static bool IsRange(std::string_view aip);
  // Both raise EStringListError for a text of fewer than four '.'-parts.
  static std::string dot0(std::string_view aip);
  static std::string ChopLast(std::string_view aip);
};

}  // namespace mirels
