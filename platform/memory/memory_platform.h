// In-memory stand-ins for every platform service, for the tests of the layers
// above. Link mirels_platform_memory.
//
// Typical use in a test:
//   mirels::platform::memory::MemoryPlatform fake;   // installs all fakes
//   fake.registry->loadWineText(R"(WINE REGISTRY Version 2 ...)");
//   fake.processes->add("C:\\...\\bds.exe");
//   ... code under test uses CurrentUserRegistry(), CurrentProcessTable() ...
// The destructor puts back what was installed before.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/network.h"
#include "platform/pathmap.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace mirels::platform {
class RegistryDocument;
}

namespace mirels::platform::memory {

// A hive held in memory, with the same rules as the Wine file backend (it
// uses the same document model, without a file).
class MemoryRegistry : public Registry {
 public:
  MemoryRegistry();
  ~MemoryRegistry() override;

  // Replaces the contents by a text in Wine's registry format
  // (raises ERegistryFileError for a text that does not parse).
  void loadWineText(std::string_view text);
  // The contents in Wine's registry format.
  std::string wineText() const;

  std::unique_ptr<RegistryKeyBackend> openKeyBackend(std::string_view path, RegistryAccess access,
                                                     bool create) override;
  bool keyExists(std::string_view path) override;
  bool deleteKey(std::string_view path) override;

  // Shared with its open keys.
  struct State;

 private:
  std::shared_ptr<State> state_;
};

// A process table of made-up processes.
class MemoryProcessTable : public ProcessTable {
 public:
  // Adds a running process; returns its id.
  ProcessId add(std::string exeName, bool ownedByUser = true, std::string shortName = {});
  bool remove(ProcessId pid);
  void clear();

  std::vector<ProcessInfo> list() override;
  int terminateByName(std::string_view name) override;
  bool terminate(ProcessId pid) override;
  // Records the request and adds a process named after the program.
  ProcessId start(const StartRequest& request) override;

  std::vector<StartRequest> started() const;  // every start request, in order
  std::vector<ProcessId> terminated() const;  // every ended id, in order
  // When set, start() raises EProcessStartError with this text.
  void failStarts(std::optional<std::string> message);

 private:
  mutable std::mutex mutex_;
  std::vector<ProcessInfo> processes_;
  std::vector<StartRequest> started_;
  std::vector<ProcessId> terminated_;
  std::optional<std::string> failStart_;
  ProcessId nextPid_ = 1000;
};

class MemoryShell : public Shell {
 public:
  bool openFolder(const std::filesystem::path& folder) override;  // records; false unless it exists
  std::vector<std::filesystem::path> openedFolders() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> opened_;
};

class MemoryEnvironment : public Environment {
 public:
  MemoryEnvironment() = default;
  explicit MemoryEnvironment(std::vector<std::string> block) : block_(std::move(block)) {}
  std::vector<std::string> block() override;
  std::optional<std::string> get(std::string_view name) override;
  void setBlock(std::vector<std::string> block);
  void set(std::string_view name, std::string_view value);  // replaces or appends
  void unset(std::string_view name);

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> block_;
};

class MemorySpecialFolders : public SpecialFolders {
 public:
  std::string documentsFolder = "C:\\users\\test\\Documents";
  std::string commonDocumentsFolder = "C:\\users\\Public\\Documents";
  std::string documents() override { return documentsFolder; }
  std::string commonDocuments() override { return commonDocumentsFolder; }
};

class MemoryDevice : public Device {
 public:
  std::string device = "TESTBOX";
  std::string user = "tester";
  std::string host = "testbox";
  std::string summary = "Test system 1.0 x86_64";
  std::string deviceName() override { return device; }
  std::string userName() override { return user; }
  std::string hostName() override { return host; }
  std::string deviceSummary() override { return summary; }
};

// Made-up host and adapters. A message in `failure` makes every call raise
// std::runtime_error with it, as a failing socket layer would.
class MemoryNetwork : public Network {
 public:
  std::string host = "testbox";
  std::vector<std::string> ipv4 = {"127.0.0.1", "192.168.7.20"};
  std::vector<std::string> ipv6 = {"::1"};
  std::vector<NetworkAdapter> adapterList;
  std::uint32_t bestIndex = 0;
  std::vector<std::string> ips = {"192.168.7.20"};
  std::vector<std::string> macs = {"02:00:00:00:07:20"};
  std::string failure;

  std::string hostName() override {
    check();
    return host;
  }
  std::vector<std::string> localIPv4() override {
    check();
    return ipv4;
  }
  std::vector<std::string> localAddresses() override;
  std::vector<NetworkAdapter> adapters() override {
    check();
    return adapterList;
  }
  std::uint32_t bestInterfaceIndex() override {
    check();
    return bestIndex;
  }
  std::vector<std::string> ipAddresses() override {
    check();
    return ips;
  }
  std::vector<std::string> macAddresses() override {
    check();
    return macs;
  }

 private:
  void check() const;
};

class MemoryMachineFacts : public MachineFacts {
 public:
  std::string os = "Test OS", edition = "Home", version = "1.0";
  std::string model = "Model X", board = "Board Y", manufacturer = "Test Maker";
  std::vector<DisplayInfo> displayList = {{0, 0, 1920, 1080, 1.5, true}};
  std::string command = "/opt/test/mirels";
  std::string pkgVersion = "1.2.3.4", pkgBuild = "42";
  std::string osName() override { return os; }
  std::string osEdition() override { return edition; }
  std::string osVersion() override { return version; }
  std::string systemModel() override { return model; }
  std::string boardModel() override { return board; }
  std::string systemManufacturer() override { return manufacturer; }
  std::vector<DisplayInfo> displays() override { return displayList; }
  std::string commandName() override { return command; }
  std::string packageVersion() override { return pkgVersion; }
  std::string packageBuild() override { return pkgBuild; }
};

// Maps drive letters to local folders (letters ignore case); other Windows
// paths map to an empty path; non-Windows paths pass unchanged.
class MemoryPathMapper : public PathMapper {
 public:
  void mapDrive(char letter, std::filesystem::path folder);
  std::filesystem::path toLocal(std::string_view path) override;

 private:
  std::map<char, std::filesystem::path> drives_;
};

// Installs one of each fake (and default Settings) for its lifetime.
class MemoryPlatform {
 public:
  MemoryPlatform();
  ~MemoryPlatform();
  MemoryPlatform(const MemoryPlatform&) = delete;
  MemoryPlatform& operator=(const MemoryPlatform&) = delete;

  std::shared_ptr<MemoryRegistry> registry;
  std::shared_ptr<MemoryProcessTable> processes;
  std::shared_ptr<MemoryShell> shell;
  std::shared_ptr<MemoryEnvironment> environment;
  std::shared_ptr<MemorySpecialFolders> folders;
  std::shared_ptr<MemoryDevice> device;
  std::shared_ptr<MemoryPathMapper> paths;
  std::shared_ptr<MemoryNetwork> network;
  std::shared_ptr<MemoryMachineFacts> machine;

 private:
  std::shared_ptr<Registry> oldRegistry_;
  std::shared_ptr<ProcessTable> oldProcesses_;
  std::shared_ptr<Shell> oldShell_;
  std::shared_ptr<Environment> oldEnvironment_;
  std::shared_ptr<SpecialFolders> oldFolders_;
  std::shared_ptr<Device> oldDevice_;
  std::shared_ptr<PathMapper> oldPaths_;
  std::shared_ptr<Network> oldNetwork_;
  std::shared_ptr<MachineFacts> oldMachine_;
};

}  // namespace mirels::platform::memory
