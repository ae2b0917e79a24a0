/*
 * Keeps an ordered list of name and value pairs, looked up by a linear search that compares names
 * with SameText. Add updates or appends, while SetValue changes existing entries only. The date
 * helpers turn the load time into a short text, and the tables at the end expose the fields and
 * properties to reflection.
 */
#include "ide/environment.h"

#include <stdexcept>

#include "core/datetime.h"
#include "core/reflectlist.h"
#include "ide/idetext.h"

namespace mirels {

// Answers the index of the entry either way. A known name keeps its position and its original
// spelling, and only its value changes: adding A, B and then A again gives 0, 1, 0.
int TEnvironmentVariables::Add(std::string_view name, std::string_view value) {
  for (size_t i = 0; i < FEnviromentVariableList.size(); ++i) {
    if (SameText(FEnviromentVariableList[i]->FName, name)) {
      FEnviromentVariableList[i]->SetValue(value);
      return static_cast<int>(i);
    }
  }
  auto v = std::make_unique<TEnviromentVariable>();
  v->SetName(name);
  v->SetValue(value);
  FEnviromentVariableList.push_back(std::move(v));
  return Count() - 1;
}

// The list keeps ownership of the result. Entries are allocated separately, so the pointer
// survives later additions, but not the removal of its entry.
TEnviromentVariable* TEnvironmentVariables::FindVariable(std::string_view name) const {
  for (const auto& v : FEnviromentVariableList)
    if (SameText(v->FName, name)) return v.get();
  return nullptr;
}

// A missing variable and one with an empty value both give an empty string; use FindVariable to
// tell them apart.
std::string TEnvironmentVariables::GetValue(std::string_view name) const {
  TEnviromentVariable* v = FindVariable(name);
  return v ? v->FValue : std::string();
}

// An unknown name is ignored without notice; Add is the call that creates one.
void TEnvironmentVariables::SetValue(std::string_view name, std::string_view value) {
  if (TEnviromentVariable* v = FindVariable(name)) v->SetValue(value);
}

// Unlike the lookups by name, a bad index throws: with two variables, 0 and 1 are accepted, -1 and
// 2 are not.
TEnviromentVariable* TEnvironmentVariables::GetVariable(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("Argument out of range: variable index " + std::to_string(index));
  return FEnviromentVariableList[static_cast<size_t>(index)].get();
}

std::string TEnvironmentVariables::LoadedStr() const { return idetime::LoadedText(Floaded, idetime::Now()); }

namespace idetime {

double Now() { return mirels::Now(); }

// The current time is a parameter, so the day comparison depends on the arguments alone. Other
// days show weekday, day, month and time but no year, so dates a year apart can look similar.
std::string LoadedText(double when, double now) {
  if (IsSameDay(when, now)) return "today " + FormatDateTime("h:n", when);
  return FormatDateTime("dddd d mmm 'at' h:n", when);
}

}  // namespace idetime

MIRELS_DEFINE_CLASS(TEnviromentVariable, "InstallationsU", TObject) {
  c.field("FName", &TEnviromentVariable::FName);
  c.field("FValue", &TEnviromentVariable::FValue);
  c.property("Name", &TEnviromentVariable::Name, &TEnviromentVariable::SetName);
  c.property("Value", &TEnviromentVariable::Value, &TEnviromentVariable::SetValue);
}

MIRELS_DEFINE_CLASS(TEnvironmentVariables, "InstallationsU", TObject) {
  // The same list is described twice, here as a private field and below as a published property,
  // so both names reach the same entries.
  reflect::OwnedList(c, "FEnviromentVariableList", &TEnvironmentVariables::FEnviromentVariableList, MemberKind::Field,
                     Visibility::Private);
  c.field("Floaded", &TEnvironmentVariables::Floaded, Visibility::Private, "TDateTime");
  c.field("FLastSaved", &TEnvironmentVariables::FLastSaved, Visibility::Private, "TDateTime");
  c.field("FChanged", &TEnvironmentVariables::FChanged);
  c.field("FLastSaveFN", &TEnvironmentVariables::FLastSaveFN);
  c.property("LastSaved", &TEnvironmentVariables::LastSaved, &TEnvironmentVariables::SetLastSaved,
             Visibility::Published, "TDateTime");
  c.property("loaded", &TEnvironmentVariables::loaded, &TEnvironmentVariables::Setloaded, Visibility::Published,
             "TDateTime");
  // Has no setter, as the text is worked out from Floaded at each read and can change from "today"
  // to a date overnight.
  c.property("LoadedStr", &TEnvironmentVariables::LoadedStr);
  c.property("LastSaveFN", &TEnvironmentVariables::LastSaveFN, &TEnvironmentVariables::SetLastSaveFN);
  c.property("Changed", &TEnvironmentVariables::Changed, &TEnvironmentVariables::SetChanged);
  reflect::OwnedList(c, "EnviromentVariableList", &TEnvironmentVariables::FEnviromentVariableList, MemberKind::Property,
                     Visibility::Published);
  c.property("VCount", &TEnvironmentVariables::VCount);
}

}  // namespace mirels
