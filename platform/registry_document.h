// A registry hive held as a document in Wine's text format ("WINE REGISTRY
// Version 2"), and a Registry over such a document. The Wine file backend
// keeps the document in a file; the memory backend keeps it in memory only.
//
// The document keeps the bytes it read as one block of text and indexes its
// keys and values into it; a value is decoded only when it is read. A key or
// value that is not changed is written back byte for byte; a changed value
// gets a new line in Wine's own form; comments and Wine's #time, #class,
// #link and #arch lines stay.
//
// Not for code above platform/.
#pragma once

#include <deque>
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

// One change made to a hive. A store persists the changes themselves, so it
// can apply them again onto a fresher copy of the hive, or hand them to
// another writer (Wine's own tools while Wine's server holds the hive).
struct RegistryChange {
  enum Kind { CreateKey, DeleteKey, SetValue, DeleteValue };
  Kind kind = CreateKey;
  std::vector<std::string> path;  // key names as SplitKeyPath() gives them
  std::string name;               // SetValue, DeleteValue
  RegistryValue value;            // SetValue
};

// The bytes of a hive's text, held once for a document and every view into
// it: a string, or memory of the store's own (freed by its holder's deleter
// when the last document that points into it goes).
using RegistryText = std::shared_ptr<const std::string_view>;
RegistryText MakeRegistryText(std::string text);

class RegistryDocument {
 public:
  // An empty hive with Wine's header lines.
  RegistryDocument();
  RegistryDocument(RegistryDocument&&) noexcept = default;
  RegistryDocument& operator=(RegistryDocument&&) noexcept = default;
  RegistryDocument(const RegistryDocument&) = delete;
  RegistryDocument& operator=(const RegistryDocument&) = delete;

  // Raises ERegistryFileError(sourceName, line, ...) for a text that does not
  // parse. Every value is checked here; it is decoded when it is read.
  static RegistryDocument Parse(RegistryText text, const std::string& sourceName);
  static RegistryDocument Parse(std::string text, const std::string& sourceName) {
    return Parse(MakeRegistryText(std::move(text)), sourceName);
  }
  static RegistryDocument Parse(std::string_view text, const std::string& sourceName) {
    return Parse(std::string(text), sourceName);
  }
  std::string serialize() const;

  // Paths are key names as SplitKeyPath() gives them.
  bool keyExists(const std::vector<std::string>& path) const;
  // The path in the letter case the document keeps; nullopt when missing.
  std::optional<std::string> displayPath(const std::vector<std::string>& path) const;
  void createKey(const std::vector<std::string>& path);
  bool deleteTree(const std::vector<std::string>& path);
  std::vector<std::string> subkeyNames(const std::vector<std::string>& path) const;
  std::vector<std::string> valueNames(const std::vector<std::string>& path) const;
  // The bytes of text that the key and everything below it take (0 when
  // missing): a measure of what reading that part of the hive costs.
  std::size_t subtreeBytes(const std::vector<std::string>& path) const;
  std::optional<RegistryValue> value(const std::vector<std::string>& path, std::string_view name) const;
  // The UTF-8 text of a string value, decoded straight from its line where
  // it can be; nullopt when the value (or its key) is missing. A value of
  // another type raises ERegistryInvalidDataType.
  std::optional<std::string> text(const std::vector<std::string>& path, std::string_view name) const;
  // The value's type, told from its line without decoding its data; nullopt
  // when the value (or its key) is missing.
  std::optional<std::uint32_t> valueType(const std::vector<std::string>& path, std::string_view name) const;
  // False when the key does not exist or the value already is `value`.
  bool setValue(const std::vector<std::string>& path, std::string_view name, const RegistryValue& value);
  bool deleteValue(const std::vector<std::string>& path, std::string_view name);
  // Makes the change again; a value is set even where its key has gone.
  void apply(const RegistryChange& change);

  // Wine's text for one value line ("name"=... without line end); hex data
  // is wrapped as Wine wraps it, with `eol` between lines.
  static std::string FormatValue(std::string_view name, const RegistryValue& value, std::string_view eol = "\n");
  // Wine's escaping of a name or text (UTF-16 units above 127 as \x escapes).
  static std::string Escape(std::u16string_view units, std::string_view specials);

 private:
  struct Entry {
    std::string_view raw;                  // the lines as read, with their line ends; empty when changed
    std::string name;                      // values only
    std::unique_ptr<RegistryValue> value;  // a changed or new value; else decoded from raw when read
    std::uint32_t dataAt = 0;              // where the value's data starts in raw
    bool isValue = false;
  };
  struct Block {
    std::vector<std::string> names;
    std::string_view raw;  // the key line with its line end
    std::vector<Entry> entries;
  };

  static std::string FoldPath(const std::vector<std::string>& path);
  static RegistryValue Decode(const Entry& entry);
  static std::uint32_t TypeOf(const Entry& entry);
  const Entry* findValue(const std::vector<std::string>& path, std::string_view name) const;
  Block* findBlock(const std::vector<std::string>& path);
  const Block* findBlock(const std::vector<std::string>& path) const;
  Block& ensureBlock(const std::vector<std::string>& path);
  std::string_view keep(std::string text);

  RegistryText text_;              // the bytes read; views below point into it
  std::deque<std::string> owned_;  // lines made here; views below point into them too
  std::string_view preamble_;
  std::list<Block> blocks_;
  std::map<std::string, std::list<Block>::iterator> index_;  // folded path -> block
  std::string eol_ = "\n";
};

// What a DocumentRegistry reads and writes through. A backend may refresh
// its copy from its store before each use and persist the changes after
// each one, or at the end of a batch.
class DocumentStore {
 public:
  virtual ~DocumentStore() = default;
  std::mutex mutex;
  RegistryDocument document;
  // Changes made to the copies and not yet persisted, oldest first.
  std::vector<RegistryChange> pending;
  int batchDepth = 0;
  // Called with the mutex held before every use of the key `path` (key
  // names; empty for the root): the copy that holds that key and everything
  // below it, with `pending` applied. May raise. The reference holds until
  // the next call of use() or commit(). By default the one `document`.
  virtual RegistryDocument& use(const std::vector<std::string>& path) {
    (void)path;
    return document;
  }
  // Whether the copy that the last use() gave may be behind the store (a
  // recent copy of what another program holds): then a change is sent even
  // where the copy already shows it, since the store may not.
  virtual bool copyMayBeBehind() const { return false; }
  // Called with the mutex held, after use() and before a change is made in
  // the copy: raises ERegistryException for a change the store cannot take.
  virtual void check(const RegistryChange& change) { (void)change; }
  // Called with the mutex held to persist `pending` (already made in the
  // copies). On failure it raises and leaves the copies as its store holds
  // them; the changes are then dropped.
  virtual void commit() {}
  // Called with the mutex held. A store that reads its document from
  // somewhere may start that reading ahead, for use() to take up
  // (prefetch), and may drop the copies it holds when no change waits in
  // them, to read them again on the next use() (release). prefetch returns
  // whether a reading started; that reading calls `whenRead` (when given)
  // once it ends, on its own thread.
  virtual bool prefetch(const std::function<void()>& whenRead) {
    (void)whenRead;
    return false;
  }
  virtual void release() {}
  // Called with the mutex held: reads the document now when the next
  // refresh() would read it from the store (the Wine file), so that refresh()
  // finds it ready. May raise.
  virtual void readAhead() {}
  // The size of what the document is read from; 0 when unknown. Called
  // without the mutex: it reads nothing that changes.
  virtual std::uint64_t storeBytes() const { return 0; }
};

// Wine's limits on names, in UTF-16 units: a key name (one part of a path)
// and a value name. Wine drops what is longer, so a write refuses it.
constexpr std::size_t kMaxKeyNameUnits = 256;
constexpr std::size_t kMaxValueNameUnits = 16383;

// Raise ERegistryException, naming the name, for a name that Wine's
// registry cannot hold: longer than its limit, or not UTF-8 text.
void CheckKeyName(std::string_view name);
void CheckValueName(std::string_view name);

class DocumentRegistry : public Registry {
 public:
  explicit DocumentRegistry(std::shared_ptr<DocumentStore> store) : store_(std::move(store)) {}
  std::unique_ptr<RegistryKeyBackend> openKeyBackend(std::string_view path, RegistryAccess access,
                                                     bool create) override;
  bool keyExists(std::string_view path) override;
  bool deleteKey(std::string_view path) override;
  void beginUpdate() override;
  void endUpdate() override;
  void prefetch(const std::function<void()>& whenRead = {}) override;
  void releaseCopy() override;
  void readAhead() override;
  std::uint64_t storeBytes() override { return store_->storeBytes(); }
  DocumentStore& store() { return *store_; }

  // With the store's mutex held: records a change made to the document and
  // persists it unless a batch is open.
  static void Record(DocumentStore& store, RegistryChange change);

 protected:
  std::shared_ptr<DocumentStore> store_;
};

}  // namespace mirels::platform
