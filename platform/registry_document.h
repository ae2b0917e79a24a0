// A registry hive held as a document in Wine's text format ("WINE REGISTRY
// Version 2"), and a Registry over such a document. The Wine file backend
// keeps the document in a file; the memory backend keeps it in memory only.
//
// The document keeps every line it read: a key or value that is not changed
// is written back byte for byte; a changed value gets a new line in Wine's
// own form; comments and Wine's #time, #class, #link and #arch lines stay.
//
// Not for code above platform/.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"

namespace mirels::platform {

class RegistryDocument {
 public:
  // An empty hive with Wine's header lines.
  RegistryDocument();
  // Raises ERegistryFileError(sourceName, line, ...) for a text that does not parse.
  static RegistryDocument Parse(std::string_view text, const std::string& sourceName);
  std::string serialize() const;

  // Paths are key names as SplitKeyPath() gives them.
  bool keyExists(const std::vector<std::string>& path) const;
  // The path in the letter case the document keeps; nullopt when missing.
  std::optional<std::string> displayPath(const std::vector<std::string>& path) const;
  void createKey(const std::vector<std::string>& path);
  bool deleteTree(const std::vector<std::string>& path);
  std::vector<std::string> subkeyNames(const std::vector<std::string>& path) const;
  std::vector<std::string> valueNames(const std::vector<std::string>& path) const;
  std::optional<RegistryValue> value(const std::vector<std::string>& path, std::string_view name) const;
  // False when the key does not exist.
  bool setValue(const std::vector<std::string>& path, std::string_view name, const RegistryValue& value);
  bool deleteValue(const std::vector<std::string>& path, std::string_view name);

  // Wine's text for one value line ("name"=... without line end); hex data
  // is wrapped as Wine wraps it, with `eol` between lines.
  static std::string FormatValue(std::string_view name, const RegistryValue& value,
                                 std::string_view eol = "\n");
  // Wine's escaping of a name or text (UTF-16 units above 127 as \x escapes).
  static std::string Escape(std::u16string_view units, std::string_view specials);

 private:
  struct Entry {
    bool isValue = false;
    std::string raw;  // the lines as read, with their line ends; empty for a changed value
    std::string name;
    std::string folded;
    RegistryValue value;
  };
  struct Block {
    std::vector<std::string> names;
    std::string raw;  // the key line with its line end
    std::vector<Entry> entries;
  };

  static std::string FoldPath(const std::vector<std::string>& path);
  Block* findBlock(const std::vector<std::string>& path);
  const Block* findBlock(const std::vector<std::string>& path) const;
  Block& ensureBlock(const std::vector<std::string>& path);
  void reindex();

  std::string preamble_;
  std::list<Block> blocks_;
  std::map<std::string, std::list<Block>::iterator> index_;  // folded path -> block
  std::string eol_ = "\n";
};

// What a DocumentRegistry reads and writes through. A backend may refresh
// the document from its store before each use and persist it after each change.
class DocumentStore {
 public:
  virtual ~DocumentStore() = default;
  std::mutex mutex;
  RegistryDocument document;
  // Called with the mutex held, before every use. May raise.
  virtual void refresh() {}
  // Called with the mutex held, after every change. On failure it raises and
  // leaves the document as its store holds it.
  virtual void commit() {}
};

class DocumentRegistry : public Registry {
 public:
  explicit DocumentRegistry(std::shared_ptr<DocumentStore> store) : store_(std::move(store)) {}
  std::unique_ptr<RegistryKeyBackend> openKeyBackend(std::string_view path, RegistryAccess access,
                                                     bool create) override;
  bool keyExists(std::string_view path) override;
  bool deleteKey(std::string_view path) override;
  DocumentStore& store() { return *store_; }

 protected:
  std::shared_ptr<DocumentStore> store_;
};

}  // namespace mirels::platform
