// The tool's own settings object: the welcome page's address and a theme
// name. Its defaults are written beside the executable at every start; the
// file server's copy is then applied in memory only.
#pragma once

#include <string>

#include "foundation/persist/ao.h"

namespace mirels {

class tMirel64CFG : public TAO {
  MIRELS_CLASS(tMirel64CFG)
 public:
  tMirel64CFG();

  std::string FurlWelcome;
  std::string FTheme;
};

// "Https://" and the start-page host from the settings.
std::string DefaultWelcomeURL();

}  // namespace mirels
