// The INI text that path templates and library exports are kept in:
// sections and keys matched ignoring ASCII case, sections in file order,
// lines trimmed, blank lines and ';' comments skipped. Text is UTF-8 (a
// byte-order mark is skipped when reading).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mirels::ideini {

class IniDocument {
 public:
  // Reads a file; a missing or unreadable file gives an empty document.
  static IniDocument FromFile(const std::filesystem::path& file);
  static IniDocument FromText(std::string_view text);

  bool HasSection(std::string_view section) const;
  // The section's lines as stored: "key=value" or a bare line.
  std::vector<std::string> SectionLines(std::string_view section) const;
  // The key names of the section (a bare line is its own key).
  std::vector<std::string> SectionKeys(std::string_view section) const;
  std::string ReadString(std::string_view section, std::string_view key, std::string_view def) const;

  // Sets a key (adding the section and the key when missing).
  void WriteString(std::string_view section, std::string_view key, std::string_view value);
  // Each section as "[name]", its lines, then an empty line; CR LF breaks.
  std::string Text() const;
  // Writes the text through a temporary file and a rename, so that a
  // failure leaves the earlier file as it was. Throws std::runtime_error.
  void SaveToFile(const std::filesystem::path& file) const;

 private:
  struct Section {
    std::string name;
    std::vector<std::string> lines;
  };
  const Section* find(std::string_view name) const;
  std::vector<Section> sections_;
};

}  // namespace mirels::ideini
