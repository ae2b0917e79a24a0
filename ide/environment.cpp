#include "ide/environment.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <stdexcept>

#include "ide/idetext.h"
#include "ide/reflectlist.h"

namespace mirels {

int TEnvironmentVariables::Add(std::string_view name, std::string_view value) {
  for (size_t i = 0; i < FEnviromentVariableList.size(); ++i) {
    if (idetext::SameText(FEnviromentVariableList[i]->FName, name)) {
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

TEnviromentVariable* TEnvironmentVariables::FindVariable(std::string_view name) const {
  for (const auto& v : FEnviromentVariableList)
    if (idetext::SameText(v->FName, name)) return v.get();
  return nullptr;
}

std::string TEnvironmentVariables::GetValue(std::string_view name) const {
  TEnviromentVariable* v = FindVariable(name);
  return v ? v->FValue : std::string();
}

void TEnvironmentVariables::SetValue(std::string_view name, std::string_view value) {
  if (TEnviromentVariable* v = FindVariable(name)) v->SetValue(value);
}

TEnviromentVariable* TEnvironmentVariables::GetVariable(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("Argument out of range: variable index " + std::to_string(index));
  return FEnviromentVariableList[static_cast<size_t>(index)].get();
}

std::string TEnvironmentVariables::LoadedStr() const { return idetime::LoadedText(Floaded, idetime::Now()); }

namespace idetime {

namespace {
// 1970-01-01 is day 25569 of the date-time numbering.
constexpr double kUnixEpochDay = 25569.0;

struct Parts {
  int year, month, day, weekday, hour, minute;
};

Parts split(double when) {
  double days = std::floor(when);
  double frac = when - days;
  auto unixDays = static_cast<long long>(days - kUnixEpochDay);
  std::chrono::sys_days d{std::chrono::days{unixDays}};
  std::chrono::year_month_day ymd{d};
  std::chrono::weekday wd{d};
  long long minutes = std::llround(frac * 24 * 60 * 60 * 1000) / 60000;
  return {int(ymd.year()), int(unsigned(ymd.month())), int(unsigned(ymd.day())), int(wd.c_encoding()),
          int(minutes / 60 % 24), int(minutes % 60)};
}
}  // namespace

double Now() {
  std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::system_clock::now().time_since_epoch()).count() % 1000;
  std::chrono::year_month_day ymd{std::chrono::year{local.tm_year + 1900},
                                  std::chrono::month{unsigned(local.tm_mon + 1)},
                                  std::chrono::day{unsigned(local.tm_mday)}};
  double day = std::chrono::sys_days{ymd}.time_since_epoch().count() + kUnixEpochDay;
  double secs = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + ms / 1000.0;
  return day + secs / 86400.0;
}

std::string LoadedText(double when, double now) {
  static const char* const kDays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  Parts p = split(when);
  std::string time = std::to_string(p.hour) + ":" + std::to_string(p.minute);
  if (std::floor(when) == std::floor(now)) return "today " + time;
  return std::string(kDays[p.weekday]) + " " + std::to_string(p.day) + " " + kMonths[p.month - 1] + " at " + time;
}

}  // namespace idetime

MIRELS_DEFINE_CLASS(TEnviromentVariable, "InstallationsU", TObject) {
  c.field("FName", &TEnviromentVariable::FName);
  c.field("FValue", &TEnviromentVariable::FValue);
  c.property("Name", &TEnviromentVariable::Name, &TEnviromentVariable::SetName);
  c.property("Value", &TEnviromentVariable::Value, &TEnviromentVariable::SetValue);
}

MIRELS_DEFINE_CLASS(TEnvironmentVariables, "InstallationsU", TObject) {
  idereflect::OwnedList(c, "FEnviromentVariableList", &TEnvironmentVariables::FEnviromentVariableList,
                        MemberKind::Field, Visibility::Private);
  c.field("Floaded", &TEnvironmentVariables::Floaded, Visibility::Private, "TDateTime");
  c.field("FLastSaved", &TEnvironmentVariables::FLastSaved, Visibility::Private, "TDateTime");
  c.field("FChanged", &TEnvironmentVariables::FChanged);
  c.field("FLastSaveFN", &TEnvironmentVariables::FLastSaveFN);
  c.property("LastSaved", &TEnvironmentVariables::LastSaved, &TEnvironmentVariables::SetLastSaved,
             Visibility::Published, "TDateTime");
  c.property("loaded", &TEnvironmentVariables::loaded, &TEnvironmentVariables::Setloaded, Visibility::Published,
             "TDateTime");
  c.property("LoadedStr", &TEnvironmentVariables::LoadedStr);
  c.property("LastSaveFN", &TEnvironmentVariables::LastSaveFN, &TEnvironmentVariables::SetLastSaveFN);
  c.property("Changed", &TEnvironmentVariables::Changed, &TEnvironmentVariables::SetChanged);
  idereflect::OwnedList(c, "EnviromentVariableList", &TEnvironmentVariables::FEnviromentVariableList,
                        MemberKind::Property, Visibility::Published);
  c.property("VCount", &TEnvironmentVariables::VCount);
}

}  // namespace mirels
