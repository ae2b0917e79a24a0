/*
 * Keeps a whole file system as a tree of shared Node objects behind one mutex in State. The public
 * methods take that mutex, turn the path text into a Place through find, walk and resolveLink,
 * check the Place, and then read or change the node or the folder's map. open hands out a
 * MemoryFile that shares the State and the Node, so a handle goes on working after its name is
 * removed or the MemoryFileSystem is gone. The State helpers do no locking and count on the caller
 * holding the mutex, which is not recursive.
 */
#include "platform/memory/memory_filesystem.h"

#include <chrono>
#include <vector>

namespace mirels::platform::memory {

namespace {

std::error_code Err(std::errc e) { return std::make_error_code(e); }

// Reads the real system clock, so setting a MemoryClock does not move file times. The count is
// split into seconds and left-over nanoseconds: 1500000000 ns becomes {1, 500000000}.
FileTime Now() {
  auto ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return {ns / 1000000000, ns % 1000000000};
}

// One file, folder or link. It does not know its own name: names are the keys in the folders'
// maps, which is how two hard links can share one Node.
struct Node {
  EntryKind kind = EntryKind::File;
  std::uint64_t ino = 0;
  std::string data;                                       // a file's bytes
  std::map<std::string, std::shared_ptr<Node>> children;  // a folder's entries
  // A raw pointer, because the parent's map already owns this node and a shared pointer back would
  // form a cycle that is never freed. It stays null for files and links, which may sit in several
  // folders at once.
  Node* parent = nullptr;                                 // a folder's parent (the root: itself)
  std::string target;                                     // a link's text
  bool writable = true;
  FileTime access, write, birth;
  // The two lock fields exclude each other: open refuses an exclusive lock while sharedLocks is
  // above zero, and refuses every lock while exclusiveLock is set.
  int sharedLocks = 0;
  bool exclusiveLock = false;
};

// Cuts a path at each '/' and drops empty pieces, so leading, doubled and trailing slashes do not
// count: "/a//b/" gives "a" and "b", while "/" gives an empty list, which walk takes as its start
// folder.
std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) out.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace

struct MemoryFileSystem::State {
  std::mutex mutex;
  std::shared_ptr<Node> root;
  std::string cwd = "/";
  // The constructor makes the root before anything else, so the root gets 2. Numbers only go up,
  // so a removed entry's number is not given out again.
  std::uint64_t nextIno = 2;
  int nextTemp = 0;

  // Leaves parent null. Whoever makes a folder must set it before the folder is used, as holder
  // and ".." follow it without a check.
  std::shared_ptr<Node> make(EntryKind kind) {
    auto n = std::make_shared<Node>();
    n->kind = kind;
    n->ino = nextIno++;
    n->access = n->write = n->birth = Now();
    return n;
  }

  // Where a path leads: the folder that holds its last name, that name, and
  // the entry (null when missing).
  struct Place {
    // A missing last name is not an error here: ec stays clear, folder and name are filled and
    // node is null, which is what the creating methods need. A missing name earlier in the path
    // does set ec. Callers therefore test ec first and node second.
    std::error_code ec;
    Node* folder = nullptr;
    std::string name;
    std::shared_ptr<Node> node;
  };

  std::shared_ptr<Node> holder(Node* n) {
    // The shared owner of a folder node (the root, or its parent's entry).
    if (n == root.get()) return root;
    // The parent pointer is raw and cannot give shared ownership, so the owner is found by
    // comparing addresses among the parent's entries. The cost grows with the number of siblings.
    for (auto& [name, child] : n->parent->children)
      if (child.get() == n) return child;
    return nullptr;
  }

  // Relative paths are joined to cwd as text and always walked from the root. With cwd "/" the
  // name "a" becomes "//a", which Split reduces to "a". followLast only decides about a link in
  // the last place; links in the middle are followed either way.
  Place find(const std::string& path, bool followLast, int depth = 0) {
    Place p;
    if (path.empty()) {
      p.ec = Err(std::errc::no_such_file_or_directory);
      return p;
    }
    std::string full = path[0] == '/' ? path : cwd + "/" + path;
    return walk(root.get(), Split(full), followLast, depth);
  }

  Place walk(Node* start, const std::vector<std::string>& names, bool followLast, int depth) {
    Place p;
    // Ends link cycles. Each link followed inside another adds one, so a link that points to
    // itself fails once depth reaches 41. Links side by side in one path start from the same depth
    // and do not add up.
    if (depth > 40) {
      p.ec = Err(std::errc::too_many_symbolic_link_levels);
      return p;
    }
    Node* cur = start;
    std::shared_ptr<Node> curOwner = holder(start);
    // Reached for "/" or for a link whose target is "/". The name "." marks that no entry in a
    // folder's map was looked up, and removeDirectory refuses it.
    if (names.empty()) {
      p.folder = cur->parent;
      p.name = ".";
      p.node = curOwner;
      return p;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      const std::string& name = names[i];
      bool last = i + 1 == names.size();
      // Checked at the start of each step, so a file in the middle is caught when the next name is
      // looked up: "/f/x" fails here if f is a file, while "/f" does not.
      if (cur->kind != EntryKind::Directory) {
        p.ec = Err(std::errc::not_a_directory);
        return p;
      }
      std::shared_ptr<Node> next;
      if (name == ".")
        next = holder(cur);
      else if (name == "..")
        next = holder(cur->parent);
      else if (auto it = cur->children.find(name); it != cur->children.end())
        next = it->second;
      if (last) {
        p.folder = cur;
        p.name = name;
        // For a dangling link the result is the place the target would have. If /l points to /d/f
        // and only /d exists, the caller gets folder d, name f and a null node, so open with
        // create makes /d/f and leaves the link alone.
        if (next && next->kind == EntryKind::Link && followLast) return resolveLink(cur, *next, depth);
        p.node = next;
        return p;
      }
      if (!next) {
        p.ec = Err(std::errc::no_such_file_or_directory);
        return p;
      }
      if (next->kind == EntryKind::Link) {
        Place t = resolveLink(cur, *next, depth);
        if (t.ec) return t;
        // resolveLink reports a missing target as a null node without an error, but in the middle
        // of a path there must be something to walk into.
        if (!t.node) {
          p.ec = Err(std::errc::no_such_file_or_directory);
          return p;
        }
        next = t.node;
      }
      cur = next.get();
    }
    return p;
  }

  // A relative target starts from the folder that holds the link, not from cwd: a link in /a with
  // the text "b" leads to /a/b.
  Place resolveLink(Node* folder, const Node& link, int depth) {
    const std::string& t = link.target;
    if (!t.empty() && t[0] == '/') return walk(root.get(), Split(t), true, depth + 1);
    return walk(folder, Split(t), true, depth + 1);
  }

  EntryStatus statusOf(const Node& n) const {
    EntryStatus s;
    s.kind = n.kind;
    // A link's size is the length of its text and a folder's is 0. Device and node number together
    // identify an entry, so hard links to one file report the same pair.
    s.size = n.kind == EntryKind::File   ? static_cast<std::int64_t>(n.data.size())
             : n.kind == EntryKind::Link ? static_cast<std::int64_t>(n.target.size())
                                         : 0;
    s.writable = n.writable;
    s.device = 1;
    s.node = n.ino;
    s.lastAccess = n.access;
    s.lastWrite = n.write;
    s.creation = n.birth;
    s.hasBirthTime = true;
    return s;
  }

  // A new entry's place: the folder must exist and the name be free.
  std::error_code freePlace(const Place& p) {
    // The walk's own error comes first, since the other fields mean nothing once ec is set.
    if (p.ec) return p.ec;
    if (p.node) return Err(std::errc::file_exists);
    if (!p.folder) return Err(std::errc::no_such_file_or_directory);
    if (p.name == "." || p.name == "..") return Err(std::errc::file_exists);
    return {};
  }
};

namespace {

// An open handle with its own position. Data, times and locks live in the shared Node, so handles
// on one file see each other's writes at once. The constructor takes no lock and does not count
// itself: open has already done both.
class MemoryFile : public FileHandle {
 public:
  MemoryFile(std::shared_ptr<MemoryFileSystem::State> state, std::shared_ptr<Node> node, bool canRead, bool canWrite,
             FileLock lock)
      : state_(std::move(state)), node_(std::move(node)), read_(canRead), write_(canWrite), lock_(lock) {}
  ~MemoryFile() override {
    // Gives back the one lock that open took. The guard is released at the end of this body,
    // before the members go, so the State and its mutex are still alive when it unlocks.
    std::lock_guard<std::mutex> l(state_->mutex);
    if (lock_ == FileLock::Exclusive)
      node_->exclusiveLock = false;
    else
      --node_->sharedLocks;
  }
  std::int64_t read(void* buffer, std::int64_t count, std::error_code& ec) override {
    std::lock_guard<std::mutex> l(state_->mutex);
    if (!read_) {
      ec = Err(std::errc::bad_file_descriptor);
      return 0;
    }
    std::int64_t size = static_cast<std::int64_t>(node_->data.size());
    // At or past the end this gives 0 without an error. With 10 bytes, position 8 and count 5, the
    // read returns 2 and the next one returns 0.
    std::int64_t n = pos_ >= size ? 0 : std::min(count, size - pos_);
    if (n > 0)
      node_->data.copy(static_cast<char*>(buffer), static_cast<std::size_t>(n), static_cast<std::size_t>(pos_));
    pos_ += n;
    node_->access = Now();
    return n;
  }
  std::int64_t write(const void* buffer, std::int64_t count, std::error_code& ec) override {
    std::lock_guard<std::mutex> l(state_->mutex);
    if (!write_) {
      ec = Err(std::errc::bad_file_descriptor);
      return 0;
    }
    // A write that starts past the end fills the gap with zero bytes. With 3 bytes of data,
    // position 5 and count 2, the file grows to 7, bytes 3 and 4 are zero, and 5 and 6 hold the
    // new data.
    auto end = static_cast<std::size_t>(pos_ + count);
    if (node_->data.size() < end) node_->data.resize(end, '\0');
    node_->data.replace(static_cast<std::size_t>(pos_), static_cast<std::size_t>(count),
                        static_cast<const char*>(buffer), static_cast<std::size_t>(count));
    pos_ += count;
    node_->write = Now();
    return count;
  }
  std::int64_t seek(std::int64_t offset, SeekFrom from, std::error_code& ec) override {
    std::lock_guard<std::mutex> l(state_->mutex);
    std::int64_t base = from == SeekFrom::Begin     ? 0
                        : from == SeekFrom::Current ? pos_
                                                    : static_cast<std::int64_t>(node_->data.size());
    // Going past the end is allowed, and nothing grows until a write. A result below zero fails
    // and leaves the position as it was. In a 10-byte file, -3 from the end gives 7.
    if (base + offset < 0) {
      ec = Err(std::errc::invalid_argument);
      return -1;
    }
    pos_ = base + offset;
    return pos_;
  }
  std::int64_t size(std::error_code&) override {
    std::lock_guard<std::mutex> l(state_->mutex);
    return static_cast<std::int64_t>(node_->data.size());
  }
  void truncate(std::int64_t size, std::error_code& ec) override {
    std::lock_guard<std::mutex> l(state_->mutex);
    if (!write_ || size < 0) {
      ec = Err(size < 0 ? std::errc::invalid_argument : std::errc::invalid_argument);
      return;
    }
    // Growth is padded with zero bytes. The position stays put even when the file becomes shorter,
    // so a later write there pads the gap again.
    node_->data.resize(static_cast<std::size_t>(size), '\0');
    node_->write = Now();
  }

 private:
  std::shared_ptr<MemoryFileSystem::State> state_;
  std::shared_ptr<Node> node_;
  bool read_, write_;
  FileLock lock_;
  std::int64_t pos_ = 0;
};

}  // namespace

MemoryFileSystem::MemoryFileSystem() : state_(std::make_shared<State>()) {
  // The root must be its own parent: walk, readDirectory and the climb in rename go up without
  // testing for null.
  state_->root = state_->make(EntryKind::Directory);
  state_->root->parent = state_->root.get();
}

MemoryFileSystem::~MemoryFileSystem() = default;

// Holds the State's mutex until the calling method returns. A method that uses it must not call
// another one that does, or the thread would block on itself.
#define MIRELS_LOCKED std::lock_guard<std::mutex> lock_(state_->mutex)

std::error_code MemoryFileSystem::status(const std::string& path, bool followLink, EntryStatus& out) {
  MIRELS_LOCKED;
  auto p = state_->find(path, followLink);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  out = state_->statusOf(*p.node);
  return {};
}

std::error_code MemoryFileSystem::readDirectory(const std::string& path, std::vector<DirectoryEntry>& out,
                                                EntryStatus* self) {
  MIRELS_LOCKED;
  auto p = state_->find(path, true);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  Node& dir = *p.node;
  if (dir.kind != EntryKind::Directory) return Err(std::errc::not_a_directory);
  // Taken before the access time is updated below, so the caller sees the time from before this
  // listing.
  if (self) *self = state_->statusOf(dir);
  out.push_back({".", false, state_->statusOf(dir)});
  out.push_back({"..", false, state_->statusOf(*dir.parent)});
  // Entries are appended to out without clearing it, and come in the map's byte order of names
  // after "." and "..".
  for (auto& [name, child] : dir.children) {
    DirectoryEntry e;
    e.name = name;
    e.isLink = child->kind == EntryKind::Link;
    e.status = state_->statusOf(*child);
    if (e.isLink) {
      auto t = state_->resolveLink(&dir, *child, 0);
      // A link is listed with its target's status while isLink stays true. If the target is
      // missing or cannot be reached, the status of the link itself remains.
      if (!t.ec && t.node) e.status = state_->statusOf(*t.node);
    }
    out.push_back(std::move(e));
  }
  dir.access = Now();
  return {};
}

std::error_code MemoryFileSystem::createDirectory(const std::string& path) {
  MIRELS_LOCKED;
  // The last link is not followed, so even a dangling link counts as a taken name.
  auto p = state_->find(path, false);
  if (auto ec = state_->freePlace(p)) return ec;
  auto n = state_->make(EntryKind::Directory);
  n->parent = p.folder;
  p.folder->children[p.name] = n;
  p.folder->write = Now();
  return {};
}

std::error_code MemoryFileSystem::removeDirectory(const std::string& path) {
  MIRELS_LOCKED;
  auto p = state_->find(path, false);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  if (p.node->kind != EntryKind::Directory) return Err(std::errc::not_a_directory);
  // These places have no map entry under p.name, so the erase below would remove nothing and still
  // report success.
  if (p.node == state_->root || p.name == "." || p.name == "..") return Err(std::errc::device_or_resource_busy);
  if (!p.node->children.empty()) return Err(std::errc::directory_not_empty);
  p.folder->children.erase(p.name);
  p.folder->write = Now();
  return {};
}

std::error_code MemoryFileSystem::removeFile(const std::string& path) {
  MIRELS_LOCKED;
  auto p = state_->find(path, false);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  if (p.node->kind == EntryKind::Directory) return Err(std::errc::is_a_directory);
  // Removes only the name. The Node and its data live on while another hard link or an open handle
  // holds them.
  p.folder->children.erase(p.name);
  p.folder->write = Now();
  return {};
}

std::error_code MemoryFileSystem::rename(const std::string& from, const std::string& to) {
  MIRELS_LOCKED;
  auto s = state_->find(from, false);
  if (s.ec) return s.ec;
  if (!s.node) return Err(std::errc::no_such_file_or_directory);
  auto d = state_->find(to, false);
  if (d.ec) return d.ec;
  if (!d.folder) return Err(std::errc::no_such_file_or_directory);
  // Both names already lead to the same Node, so nothing changes and both names stay.
  if (d.node == s.node) return {};
  if (s.node->kind == EntryKind::Directory) {
    // A folder cannot go below itself.
    for (Node* f = d.folder;; f = f->parent) {
      // Climbs from the destination folder to the root. Moving /a to /a/b/c visits b, then a,
      // which is the source, and fails. Without this the folder would be cut off from the root in
      // a cycle. It also stops the root from being moved.
      if (f == s.node.get()) return Err(std::errc::invalid_argument);
      if (f == state_->root.get()) break;
    }
  }
  if (d.node) {
    if (d.node->kind == EntryKind::Directory) {
      if (s.node->kind != EntryKind::Directory) return Err(std::errc::is_a_directory);
      if (!d.node->children.empty()) return Err(std::errc::directory_not_empty);
    } else if (s.node->kind == EntryKind::Directory) {
      return Err(std::errc::not_a_directory);
    }
  }
  std::shared_ptr<Node> moving = s.node;
  s.folder->children.erase(s.name);
  d.folder->children[d.name] = moving;
  // holder and ".." depend on this pointer, so it must follow the move. A replaced file or empty
  // folder is dropped by the assignment above.
  if (moving->kind == EntryKind::Directory) moving->parent = d.folder;
  s.folder->write = d.folder->write = Now();
  return {};
}

std::error_code MemoryFileSystem::copyFile(const std::string& from, const std::string& to, bool overwrite) {
  MIRELS_LOCKED;
  auto s = state_->find(from, true);
  if (s.ec) return s.ec;
  if (!s.node) return Err(std::errc::no_such_file_or_directory);
  if (s.node->kind != EntryKind::File) return Err(std::errc::invalid_argument);
  auto d = state_->find(to, true);
  if (d.ec) return d.ec;
  if (!d.folder) return Err(std::errc::no_such_file_or_directory);
  if (d.node) {
    if (!overwrite) return Err(std::errc::file_exists);
    if (d.node->kind != EntryKind::File) return Err(std::errc::is_a_directory);
    // Catches a copy onto itself, including by way of a symbolic or hard link.
    if (d.node == s.node) return Err(std::errc::file_exists);
    // Fills the existing Node instead of replacing it, so its number, birth time, hard links and
    // open handles stay valid.
    d.node->data = s.node->data;
    d.node->write = Now();
    return {};
  }
  auto n = state_->make(EntryKind::File);
  n->data = s.node->data;
  d.folder->children[d.name] = n;
  return {};
}

std::error_code MemoryFileSystem::setWritable(const std::string& path, bool writable) {
  MIRELS_LOCKED;
  auto p = state_->find(path, true);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  p.node->writable = writable;
  return {};
}

std::error_code MemoryFileSystem::setTimes(const std::string& path, const FileTime* lastAccess,
                                           const FileTime* lastWrite) {
  MIRELS_LOCKED;
  auto p = state_->find(path, true);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  // A null pointer leaves that time unchanged.
  if (lastAccess) p.node->access = *lastAccess;
  if (lastWrite) p.node->write = *lastWrite;
  return {};
}

std::error_code MemoryFileSystem::createSymlink(const std::string& target, const std::string& link) {
  MIRELS_LOCKED;
  if (target.empty()) return Err(std::errc::no_such_file_or_directory);
  auto p = state_->find(link, false);
  if (auto ec = state_->freePlace(p)) return ec;
  auto n = state_->make(EntryKind::Link);
  // The text is stored as given and not looked up, so the target may be missing or relative.
  n->target = target;
  p.folder->children[p.name] = n;
  return {};
}

std::error_code MemoryFileSystem::readSymlink(const std::string& link, std::string& target) {
  MIRELS_LOCKED;
  auto p = state_->find(link, false);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  if (p.node->kind != EntryKind::Link) return Err(std::errc::invalid_argument);
  target = p.node->target;
  return {};
}

std::error_code MemoryFileSystem::createHardLink(const std::string& existing, const std::string& link) {
  MIRELS_LOCKED;
  auto s = state_->find(existing, false);
  if (s.ec) return s.ec;
  if (!s.node) return Err(std::errc::no_such_file_or_directory);
  // A folder has a single parent pointer, so it can have only one place in the tree.
  if (s.node->kind == EntryKind::Directory) return Err(std::errc::operation_not_permitted);
  auto d = state_->find(link, false);
  if (auto ec = state_->freePlace(d)) return ec;
  d.folder->children[d.name] = s.node;
  return {};
}

std::error_code MemoryFileSystem::currentDirectory(std::string& out) {
  MIRELS_LOCKED;
  out = state_->cwd;
  return {};
}

std::error_code MemoryFileSystem::setCurrentDirectory(const std::string& path) {
  MIRELS_LOCKED;
  auto p = state_->find(path, true);
  if (p.ec) return p.ec;
  if (!p.node) return Err(std::errc::no_such_file_or_directory);
  if (p.node->kind != EntryKind::Directory) return Err(std::errc::not_a_directory);
  // Kept as the plain absolute text, as the system would report it.
  std::string full = path[0] == '/' ? path : state_->cwd + "/" + path;
  std::vector<std::string> names;
  for (auto& n : Split(full)) {
    if (n == ".") continue;
    // With cwd "/a/b", the path "../c/./d" ends as "/a/c/d". A ".." with nothing left to remove is
    // ignored.
    if (n == "..") {
      if (!names.empty()) names.pop_back();
    } else {
      names.push_back(n);
    }
  }
  std::string out;
  for (auto& n : names) out += "/" + n;
  state_->cwd = out.empty() ? "/" : out;
  return {};
}

std::error_code MemoryFileSystem::createTemporaryFile(const std::string& folder, std::string& created) {
  MIRELS_LOCKED;
  for (;;) {
    std::string name = folder;
    // An empty folder name therefore means the root, and the first file made there is "/tmp1".
    if (name.empty() || name.back() != '/') name += '/';
    name += "tmp" + std::to_string(++state_->nextTemp);
    auto p = state_->find(name, false);
    if (p.ec) return p.ec;
    if (!p.folder) return Err(std::errc::no_such_file_or_directory);
    // The counter has already moved on, so the next turn tries a new name.
    if (p.node) continue;
    p.folder->children[p.name] = state_->make(EntryKind::File);
    created = name;
    return {};
  }
}

std::unique_ptr<FileHandle> MemoryFileSystem::open(const std::string& path, const OpenOptions& o, std::error_code& ec) {
  MIRELS_LOCKED;
  auto p = state_->find(path, true);
  if (p.ec) {
    ec = p.ec;
    return nullptr;
  }
  std::shared_ptr<Node> node = p.node;
  if (!node) {
    if (!o.create || !p.folder) {
      ec = Err(std::errc::no_such_file_or_directory);
      return nullptr;
    }
    node = state_->make(EntryKind::File);
    p.folder->children[p.name] = node;
  }
  if (node->kind == EntryKind::Directory) {
    ec = Err(std::errc::is_a_directory);
    return nullptr;
  }
  // A shared open is blocked only by an exclusive one, an exclusive open by any other handle. The
  // locks sit on the Node, so opening through another hard link meets the same ones.
  bool busy = o.lock == FileLock::Exclusive ? (node->exclusiveLock || node->sharedLocks > 0) : node->exclusiveLock;
  if (busy) {
    ec = Err(std::errc::resource_unavailable_try_again);
    return nullptr;
  }
  if (o.lock == FileLock::Exclusive)
    node->exclusiveLock = true;
  else
    ++node->sharedLocks;
  // create also empties a file that already exists. This must come after the busy test, so that a
  // refused open leaves the data untouched.
  if (o.create) {
    node->data.clear();
    node->write = Now();
  }
  bool canRead = o.create || o.access != FileAccess::Write;
  bool canWrite = o.create || o.access != FileAccess::Read;
  return std::make_unique<MemoryFile>(state_, node, canRead, canWrite, o.lock);
}

#undef MIRELS_LOCKED

}  // namespace mirels::platform::memory
