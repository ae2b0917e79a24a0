// Readable names of hardware model identifiers.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "core/object.h"
#include "core/stringlist.h"

namespace mirels {

class tAppleModel : public TObject {
  MIRELS_CLASS(tAppleModel)
 public:
  tAppleModel();

  static bool isNum(char c) { return c >= '0' && c <= '9'; }
  // The name of the identifier itself, else of its text before the first
  // ',', else of its text before the first digit; else m + " (unknown)".
  std::string Lookup(std::string_view m) const;

  std::unique_ptr<TStringList> sl;  // sorted identifier=name pairs
};

// The process-wide table; made by StartDeviceModels, kept for the whole run.
extern tAppleModel* adl;
void StartDeviceModels();

}  // namespace mirels
