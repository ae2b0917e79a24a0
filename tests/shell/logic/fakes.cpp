/*
 * Registers four getters as properties, in the order the inspector's rows are expected, and a list
 * class that has no properties.
 */
#include "fakes.h"

using namespace mirels;
using namespace mirels::shell::testing;

MIRELS_DEFINE_CLASS(TFakeInstallation, "test.shell", TObject) {
  c.property("Installed", &TFakeInstallation::GetInstalled);
  c.property("ProductVersion", &TFakeInstallation::GetProductVersion);
  c.property("ProductName", &TFakeInstallation::GetProductName);
  c.property("RootPath", &TFakeInstallation::GetRootPath);
}

MIRELS_DEFINE_CLASS(TFakeList, "test.shell", TObject) {}
