// Tables of environment variables: the IDE's own (kept in the registry
// under a version's key) and those of this process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object.h"

namespace mirels {

// The class name lacks the n of Environment, as the rest of the system
// knows it.
class TEnviromentVariable : public TObject {
  MIRELS_CLASS(TEnviromentVariable)
 public:
  const std::string& Name() const { return FName; }
  void SetName(std::string_view value) { FName = value; }
  const std::string& Value() const { return FValue; }
  void SetValue(std::string_view value) { FValue = value; }

  std::string FName;
  std::string FValue;
};

class TEnvironmentVariables : public TObject {
  MIRELS_CLASS(TEnvironmentVariables)
 public:
  TEnvironmentVariables() = default;
  TEnvironmentVariables(const TEnvironmentVariables&) = delete;
  TEnvironmentVariables& operator=(const TEnvironmentVariables&) = delete;
  ~TEnvironmentVariables() override = default;

  // Sets the value of a variable of that name (ignoring ASCII case; the name
  // keeps its first spelling) or appends a new one; returns its index.
  int Add(std::string_view name, std::string_view value);
  TEnviromentVariable* FindVariable(std::string_view name) const;
  std::string GetValue(std::string_view name) const;             // empty when missing
  void SetValue(std::string_view name, std::string_view value);  // only existing ones
  TEnviromentVariable* GetVariable(int index) const;             // throws std::out_of_range
  int Count() const { return static_cast<int>(FEnviromentVariableList.size()); }
  void Clear() { FEnviromentVariableList.clear(); }

  // Published members. Times are days since 30 December 1899, local time.
  double LastSaved() const { return FLastSaved; }
  void SetLastSaved(double v) { FLastSaved = v; }
  double loaded() const { return Floaded; }
  void Setloaded(double v) { Floaded = v; }
  // "today h:n" when loaded today, else "dddd d mmm at h:n".
  std::string LoadedStr() const;
  const std::string& LastSaveFN() const { return FLastSaveFN; }
  void SetLastSaveFN(std::string_view v) { FLastSaveFN = v; }
  bool Changed() const { return FChanged; }
  void SetChanged(bool v) { FChanged = v; }
  std::int32_t VCount() const { return Count(); }

  std::vector<std::unique_ptr<TEnviromentVariable>> FEnviromentVariableList;
  double Floaded = 0;
  double FLastSaved = 0;
  bool FChanged = false;
  std::string FLastSaveFN;
};

namespace idetime {
double Now();  // the current local date-time as days since 30 December 1899
// The text of LoadedStr for `when`, seen at `now`.
std::string LoadedText(double when, double now);
}  // namespace idetime

}  // namespace mirels
