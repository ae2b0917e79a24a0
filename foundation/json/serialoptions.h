// The options set that steers the serializer: exclusion lists, each object
// written once, error members, debug lines and the last JSON text written.
#pragma once

#include <memory>
#include <string>

#include "core/stringlist.h"

namespace mirels {

class tSerializeroptions : public TPersistent {
  MIRELS_CLASS(tSerializeroptions)
 public:
  tSerializeroptions();

  TObject* aObject = nullptr;  // not owned
  std::string JS;
  // The five lists are owned; the four exclusion lists are sorted, ignore
  // case and keep an entry once.
  TStringList* Log() const { return log_.get(); }
  TStringList* ExClasses() const { return exClasses_.get(); }
  TStringList* ExRecs() const { return exRecs_.get(); }
  TStringList* ExProps() const { return exProps_.get(); }
  TStringList* ExFields() const { return exFields_.get(); }
  bool Unique = true;
  bool IncErrors = false;
  bool IncEx = false;
  bool LogErrors = false;
  bool LogInfo = false;
  bool LevelPublic = false;

  void d(const std::string& text) { log_->Add(text); }
  void ExAll();
  void ExAllR();
  void IncP(const std::string& name);
  bool isAlllowed(const std::string& name);

 private:
  std::unique_ptr<TStringList> log_, exClasses_, exRecs_, exProps_, exFields_;
};

}  // namespace mirels
