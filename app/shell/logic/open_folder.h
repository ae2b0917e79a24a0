// The open-folder action behind a double-click on a row: the text as it
// stands, then with the IDE variables' names replaced by their values, then
// with "$(name)" of the process variables replaced.
#pragma once

#include <string>
#include <vector>

#include "app/shell/logic/ports.h"

namespace mirels::shell {

enum class OpenPass { Direct, IdeVariables, ProcessVariables, None };

struct OpenResult {
  OpenPass pass = OpenPass::None;
  std::string opened;  // the folder handed to the shell; empty for None
};

// Decides which folder a text names; opens nothing.
OpenResult ResolveFolder(const std::string& text, const std::vector<NameValue>& ideVariables,
                         const std::vector<NameValue>& processVariables, const IFolderShell& shell);

// The whole action: resolves, logs on the main logger and opens. Every
// failure is caught and logged; nothing is shown to the user.
OpenResult doOpen(const std::string& text, const std::vector<NameValue>& ideVariables,
                  const std::vector<NameValue>& processVariables, IFolderShell& shell);

}  // namespace mirels::shell
