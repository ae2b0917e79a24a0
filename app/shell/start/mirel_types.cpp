#include "app/shell/start/mirel_types.h"

#include "platform/settings.h"

namespace mirels {

MIRELS_DEFINE_CLASS(tMirel64CFG, "MirelTypes", TAO) {
  AOClass(c);
  c.fieldProperty("urlWelcome", &tMirel64CFG::FurlWelcome);
  c.fieldProperty("Theme", &tMirel64CFG::FTheme);
}

std::string DefaultWelcomeURL() {
  std::string host = "localhost";
  try {
    host = platform::CurrentSettings().welcomeHost;
  } catch (const std::exception& e) {
    // A malformed settings file leaves the built-in host; the logger's start
    // has already reported the file.
    MainLogger().error("Settings", Variant(std::string(e.what())), xError);
  }
  return "Https://" + host;
}

tMirel64CFG::tMirel64CFG() : FurlWelcome(DefaultWelcomeURL()), FTheme("Polar Light") {}

}  // namespace mirels
