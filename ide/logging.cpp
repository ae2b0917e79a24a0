/*
 * Turns log calls into lines of text and keeps them in a bounded deque in memory, newest at the
 * front. The public methods of the base class add a level prefix and pass the line through DoLog
 * to the virtual InternalLog, where the simple logger stores it. The LoggingU functions format
 * their arguments first and then feed one shared logger.
 */
#include "ide/logging.h"

#include "ide/idetext.h"

namespace mirels {

const EnumInfo& TLogLevelInfo() {
  // The names stand in the order of the enumerators of TLogLevel.
  static const EnumInfo info{"TLogLevel", {"logDebug", "logInformation"}};
  return info;
}

void TLoggerBase::Log(std::string_view message) { DoLog("[LOG]: %s", {Variant(message)}); }

void TLoggerBase::Error(std::string_view message) { DoLog("[ERROR]: %s", {Variant(message)}); }

void TLoggerBase::Error(const std::exception& exception, std::string_view message) {
  DoLog("[ERROR]: %s %s", {Variant(exception.what()), Variant(message)});
}

void TLoggerBase::Debug(std::string_view procedure, std::string_view message) {
  // Only this method looks at the level; Log and Error write at either one.
  if (FLogLevel != logDebug) return;
  // "[DEBUG]:(%s):%s", joined directly: the model writes one per expansion.
  std::string line;
  // 11 is the fixed text: 9 characters before the procedure name and 2 after it.
  line.reserve(11 + procedure.size() + message.size());
  line.append("[DEBUG]:(").append(procedure).append("):").append(message);
  DoLog(std::string_view(line));
}

void TLoggerBase::DoLog(std::string_view format, const std::vector<Variant>& args) {
  DoLog(idetext::Format(format, args));
}

void TLoggerBase::DoLog(std::string_view text) { InternalLog(text); }

TSimpleLogger::TSimpleLogger() { InitializeLog(); }

TSimpleLogger::~TSimpleLogger() { FinalizeLog(); }

void TSimpleLogger::InitializeLog() {
  FLogCache = std::make_unique<std::deque<std::string>>();
  FMaxCacheSize = 1000;
}

void TSimpleLogger::FinalizeLog() { FLogCache.reset(); }

void TSimpleLogger::InternalLog(std::string_view message) {
  if (!FLogCache) return;
  // The limit is applied only here, since SetMaxCacheSize does not trim. Hence a loop: with 1000
  // lines held and the limit lowered to 10, the next line makes 1001 and 991 go from the back. A
  // limit of zero or less leaves the cache empty.
  FLogCache->emplace_front(message);
  while (static_cast<std::int64_t>(FLogCache->size()) > FMaxCacheSize && !FLogCache->empty()) FLogCache->pop_back();
}

std::string TSimpleLogger::Cache() const {
  std::string out;
  if (!FLogCache) return out;
  for (const std::string& line : *FLogCache) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::vector<std::string> TSimpleLogger::Lines() const {
  if (!FLogCache) return {};
  return {FLogCache->begin(), FLogCache->end()};
}

namespace LoggingU {

TSimpleLogger& _Logging() {
  // Never freed: model objects may log while the process shuts down.
  static TSimpleLogger* logger = new TSimpleLogger();
  return *logger;
}

void Log(std::string_view format, const std::vector<Variant>& args) { _Logging().Log(idetext::Format(format, args)); }

// The text is formatted before the level is tested, so a dropped message still costs its
// formatting.
void Debug(std::string_view procedure, std::string_view format, const std::vector<Variant>& args) {
  _Logging().Debug(procedure, idetext::Format(format, args));
}

void Debug(std::string_view procedure, std::string_view message) { _Logging().Debug(procedure, message); }

}  // namespace LoggingU

MIRELS_DEFINE_CLASS(TLoggerBase, "LoggingU", TObject) {
  Enum(c.field("FLogLevel", &TLoggerBase::FLogLevel, Visibility::Private), TLogLevelInfo());
  Enum(c.property("LogLevel", &TLoggerBase::LogLevel, &TLoggerBase::SetLogLevel, Visibility::Public), TLogLevelInfo());
}

MIRELS_DEFINE_CLASS(TSimpleLogger, "LoggingU", TLoggerBase) {
  c.field("FMaxCacheSize", &TSimpleLogger::FMaxCacheSize, Visibility::Private);
  c.property("MaxCacheSize", &TSimpleLogger::MaxCacheSize, &TSimpleLogger::SetMaxCacheSize, Visibility::Public);
  c.property("Cache", &TSimpleLogger::Cache, nullptr, Visibility::Public);
}

}  // namespace mirels
