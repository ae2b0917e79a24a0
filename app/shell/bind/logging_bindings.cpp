#include "app/shell/ui/bindings.h"

namespace mirels::shell {

void StartLogging() {}
void StopLogging() {}

}  // namespace mirels::shell
