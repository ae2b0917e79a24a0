/*
 * Parses INI text into a list of named sections holding trimmed lines, answers lookups by scanning
 * them, and writes the list back as text. Keys are not stored apart: keyOf cuts them out of the
 * line at each lookup. Comments and blank lines are dropped while parsing, so a document that is
 * read and saved comes back without them.
 */
#include "ide/inidoc.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "ide/idetext.h"

namespace mirels::ideini {

using namespace idetext;

namespace {
std::string keyOf(const std::string& line) {
  size_t eq = line.find('=');
  // Only the first '=' separates, so "a = b=c" has the key a and the value b=c.
  return eq == std::string::npos ? line : Trim(std::string_view(line).substr(0, eq));
}
}  // namespace

IniDocument IniDocument::FromFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  std::stringstream ss;
  ss << in.rdbuf();
  return FromText(ss.str());
}

IniDocument IniDocument::FromText(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  IniDocument doc;
  Section* current = nullptr;
  for (const std::string& raw : SplitLines(text)) {
    std::string line = Trim(raw);
    if (line.empty() || line[0] == ';') continue;
    // One character cannot be both brackets, so the line has at least two and the substr length
    // below cannot wrap around.
    if (line.front() == '[' && line.back() == ']') {
      std::string name = Trim(std::string_view(line).substr(1, line.size() - 2));
      // A repeated heading continues the earlier section, so its lines are merged under the first
      // spelling.
      Section* existing = const_cast<Section*>(doc.find(name));
      if (!existing) {
        doc.sections_.push_back({name, {}});
        // Taken after push_back, which may move the sections and leave earlier pointers dangling.
        existing = &doc.sections_.back();
      }
      current = existing;
      continue;
    }
    // Lines ahead of the first heading belong to no section and are dropped.
    if (current) current->lines.push_back(line);
  }
  return doc;
}

const IniDocument::Section* IniDocument::find(std::string_view name) const {
  for (const Section& s : sections_)
    if (SameText(s.name, name)) return &s;
  return nullptr;
}

bool IniDocument::HasSection(std::string_view section) const { return find(section) != nullptr; }

std::vector<std::string> IniDocument::SectionLines(std::string_view section) const {
  const Section* s = find(section);
  return s ? s->lines : std::vector<std::string>{};
}

std::vector<std::string> IniDocument::SectionKeys(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = find(section))
    for (const std::string& line : s->lines) out.push_back(keyOf(line));
  return out;
}

std::string IniDocument::ReadString(std::string_view section, std::string_view key, std::string_view def) const {
  if (const Section* s = find(section)) {
    for (const std::string& line : s->lines) {
      size_t eq = line.find('=');
      if (eq != std::string::npos && SameText(keyOf(line), key)) return Trim(std::string_view(line).substr(eq + 1));
    }
  }
  return std::string(def);
}

void IniDocument::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  Section* s = const_cast<Section*>(find(section));
  if (!s) {
    sections_.push_back({std::string(section), {}});
    s = &sections_.back();
  }
  std::string line = std::string(key) + "=" + std::string(value);
  for (std::string& l : s->lines) {
    // Replaces, in its place, the line that ReadString would find; a later duplicate or a bare
    // line of the same name stays as it is.
    if (l.find('=') != std::string::npos && SameText(keyOf(l), key)) {
      l = line;
      return;
    }
  }
  s->lines.push_back(line);
}

std::string IniDocument::Text() const {
  std::string out;
  for (const Section& s : sections_) {
    out += "[" + s.name + "]\r\n";
    for (const std::string& l : s.lines) out += l + "\r\n";
    out += "\r\n";
  }
  return out;
}

void IniDocument::SaveToFile(const std::filesystem::path& file) const {
  // The temporary file lies in the same folder as the target, so the rename need not cross file
  // systems.
  std::filesystem::path temp = file;
  temp += ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Cannot create file \"" + temp.string() + "\"");
    std::string text = Text();
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.flush();
    // The flush above brings buffered write errors to light before the earlier file is replaced.
    if (!out) {
      out.close();
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      throw std::runtime_error("Cannot write file \"" + temp.string() + "\"");
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, file, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    throw std::runtime_error("Cannot write file \"" + file.string() + "\"");
  }
}

}  // namespace mirels::ideini
