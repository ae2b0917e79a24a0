/*
 * Works out which existing folder a piece of text names, and opens it. ResolveFolder only asks the
 * shell which candidate exists, so it can be called with no effect on the desktop. doOpen builds
 * on it: it logs which reading succeeded, passes the folder to the shell, and turns anything
 * thrown on the way into a log entry.
 */
#include "app/shell/logic/open_folder.h"

#include <exception>

#include "app/shell/logic/texts.h"
#include "core/object.h"

namespace mirels::shell {

OpenResult ResolveFolder(const std::string& text, const std::vector<NameValue>& ideVariables,
                         const std::vector<NameValue>& processVariables, const IFolderShell& shell) {
  if (shell.FolderExists(text)) return {OpenPass::Direct, text};

  // The IDE variables are matched by their bare names, without brackets.
  std::string t = text;
  for (const auto& v : ideVariables) t = ReplaceAllIgnoreCase(t, v.name, v.value);
  if (shell.FolderExists(t)) return {OpenPass::IdeVariables, t};

  // Starts again from the original text, so replacements made for the IDE pass don't carry over.
  t = text;
  for (const auto& v : processVariables) t = ReplaceAllIgnoreCase(t, "$(" + v.name + ")", v.value);
  if (shell.FolderExists(t)) return {OpenPass::ProcessVariables, t};

  return {OpenPass::None, {}};
}

OpenResult doOpen(const std::string& text, const std::vector<NameValue>& ideVariables,
                  const std::vector<NameValue>& processVariables, IFolderShell& shell) {
  ILogger& log = MainLogger();
  try {
    OpenResult r = ResolveFolder(text, ideVariables, processVariables, shell);
    switch (r.pass) {
      case OpenPass::Direct:
        break;
      case OpenPass::IdeVariables:
        log.Send("Opening parsed var path", Variant(r.opened), xNormal);
        break;
      case OpenPass::ProcessVariables:
        log.Send("Opening parsed sys path", Variant(r.opened), xNormal);
        break;
      case OpenPass::None:
        log.Send("Cant open", Variant(text), xNormal);
        // Leaves before OpenFolder, as there is no folder to hand over.
        return r;
    }
    shell.OpenFolder(r.opened);
    return r;
  } catch (const std::exception& e) {
    log.error(Variant(std::string(e.what())), xError);
  } catch (...) {
    log.error(Variant("unknown failure"), xError);
  }
  // Reached only after a caught failure, including one from OpenFolder after the folder was found.
  return {OpenPass::None, {}};
}

}  // namespace mirels::shell
