// Windows path text into a Wine prefix: the same on every system, so that
// the Windows build can read a prefix too (tests, and a prefix copied over).
#include <filesystem>

#include "core/utf8path.h"
#include "platform/detail.h"
#include "platform/pathmap.h"
#include "platform/registry.h"
#include "platform/settings.h"

namespace mirels::platform {

namespace {

// Only the first two characters count, so "C:", "C:\x" and "c:x" all pass.
bool IsDrivePath(std::string_view p) {
  return p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

bool IsUncPath(std::string_view p) { return p.size() >= 2 && p[0] == '\\' && p[1] == '\\'; }

// The entry of `folder` named `name`, in its exact case or else ignoring case.
std::filesystem::path Child(const std::filesystem::path& folder, const std::string& name) {
  std::filesystem::path exact = folder / PathFromUtf8(name);
  std::error_code ec;
  // The exact name wins when a folder holds both "Foo" and "foo"; otherwise the first entry listed
  // that matches is taken.
  if (std::filesystem::exists(exact, ec)) return exact;
  std::string folded = FoldName(name);
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (FoldName(Utf8FromPath(it->path().filename())) == folded) return it->path();
  }
  // Nothing matched or the folder cannot be read: the asked spelling is kept, so a path that does
  // not exist yet still maps.
  return exact;
}

class WinePathMapper : public PathMapper {
 public:
  explicit WinePathMapper(std::filesystem::path prefix) : prefix_(std::move(prefix)) {}

  std::filesystem::path toLocal(std::string_view path) override {
    std::filesystem::path base;
    std::string_view rest;
    if (IsDrivePath(path)) {
      // Sets the lower-case bit, 'C' (0x43) to 'c' (0x63), as Wine names its drive links in lower
      // case. Right only for letters, which IsDrivePath has checked.
      char letter = static_cast<char>(path[0] | 0x20);
      base = prefix_ / "dosdevices" / (std::string(1, letter) + ":");
      rest = path.substr(2);
    } else if (IsUncPath(path)) {
      base = prefix_ / "dosdevices" / "unc";
      rest = path.substr(2);
    } else {
      return PathFromUtf8(path);
    }
    std::vector<std::string> names;
    std::size_t start = 0;
    // Splits at either slash. "C:\Users\..\Windows" leaves only "Windows": ".." removes the name
    // before it, and at the top it is dropped, so the names never climb above the base.
    while (start <= rest.size()) {
      std::size_t end = rest.find_first_of("\\/", start);
      if (end == std::string_view::npos) end = rest.size();
      std::string_view name = rest.substr(start, end - start);
      if (name == "..") {
        if (!names.empty()) names.pop_back();
      } else if (!name.empty() && name != ".") {
        names.emplace_back(name);
      }
      start = end + 1;
    }
    std::filesystem::path out = base;
    // Each name is looked up in the folder found so far, so the order matters.
    for (const auto& n : names) out = Child(out, n);
    return out;
  }

 private:
  std::filesystem::path prefix_;
};

}  // namespace

std::unique_ptr<PathMapper> CreateWinePathMapper(const std::filesystem::path& prefix) {
  return std::make_unique<WinePathMapper>(prefix);
}

// The prefix is the folder that holds the registry file, so both come from one setting.
std::filesystem::path WinePrefixFolder() { return RegistryFilePath().parent_path(); }

}  // namespace mirels::platform
