// The installation model's own in-memory logger (module LoggingU): a cache
// of text lines, newest first, at most MaxCacheSize of them. Nothing goes to
// a file, a console or the remote log viewer.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object.h"

namespace mirels {

enum TLogLevel { logDebug, logInformation };

const EnumInfo& TLogLevelInfo();

class TLoggerBase : public TObject {
  MIRELS_CLASS(TLoggerBase)
 public:
  // C++ does not dispatch virtual calls from constructors and destructors,
  // so the concrete logger calls InitializeLog and FinalizeLog itself.
  TLoggerBase() = default;
  ~TLoggerBase() override = default;

  TLogLevel LogLevel() const { return FLogLevel; }
  void SetLogLevel(TLogLevel value) { FLogLevel = value; }

  void Log(std::string_view message);
  void Error(std::string_view message);
  void Error(const std::exception& exception, std::string_view message);
  void Debug(std::string_view procedure, std::string_view message);

 protected:
  void DoLog(std::string_view format, const std::vector<Variant>& args);
  void DoLog(std::string_view text);
  virtual void InternalLog(std::string_view message) = 0;
  virtual void InitializeLog() = 0;
  virtual void FinalizeLog() = 0;

 public:
  // Fields are public only so that the member table can reach them.
  TLogLevel FLogLevel = logDebug;
};

class TSimpleLogger : public TLoggerBase {
  MIRELS_CLASS(TSimpleLogger)
 public:
  TSimpleLogger();
  ~TSimpleLogger() override;

  std::int32_t MaxCacheSize() const { return FMaxCacheSize; }
  void SetMaxCacheSize(std::int32_t value) { FMaxCacheSize = value; }
  // The lines joined, each followed by CR LF; empty without a cache.
  std::string Cache() const;
  // The lines, newest first.
  std::vector<std::string> Lines() const;
  std::size_t LineCount() const { return FLogCache ? FLogCache->size() : 0; }

 protected:
  void InternalLog(std::string_view message) override;
  void InitializeLog() override;
  void FinalizeLog() override;

 public:
  std::unique_ptr<std::deque<std::string>> FLogCache;
  std::int32_t FMaxCacheSize = 0;
};

namespace LoggingU {

// The module's one logger, made on first use and kept for the whole run.
TSimpleLogger& _Logging();

// The three routines the model writes through. Format strings know %s
// (text) and %d (integer).
void Log(std::string_view format, const std::vector<Variant>& args = {});
void Debug(std::string_view procedure, std::string_view format, const std::vector<Variant>& args);
void Debug(std::string_view procedure, std::string_view message);

}  // namespace LoggingU

}  // namespace mirels
