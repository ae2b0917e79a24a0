// The stand-in for the IDE in the end-to-end run under Wine: copied into the
// prefix as bds.exe where the registry's "App" value points. It makes an
// installation count as installed, and when started it stays until it is
// ended (the watcher counts it, "Kill" ends it), giving up after ten minutes.
#include <windows.h>

int main() {
  ::Sleep(10 * 60 * 1000);
  return 0;
}
