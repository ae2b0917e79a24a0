#include "foundation/log/logcfg.h"

namespace mirels {

MIRELS_DEFINE_CLASS(tLogClassCFG, "liblogtest", TObject) {
  c.property("enable", &tLogClassCFG::enable, &tLogClassCFG::setEnable);
  c.property("OwnerClass", &tLogClassCFG::OwnerClass, &tLogClassCFG::setOwnerClass);
  c.property("OwnerClassLC", &tLogClassCFG::GetOwnerClassLC);
  c.property("AutoCreated", &tLogClassCFG::AutoCreated);
}

MIRELS_DEFINE_CLASS(tLogCFG, "liblogtest", TObject) {
  c.property("loaded", &tLogCFG::loaded);
}

std::string tLogClassCFG::OwnerClass() const {
  std::lock_guard<std::mutex> lock(m_);
  return fOwnerClass;
}

void tLogClassCFG::setOwnerClass(std::string v) {
  std::lock_guard<std::mutex> lock(m_);
  fOwnerClass = std::move(v);
}

std::string tLogClassCFG::GetOwnerClassLC() const {
  std::string s = OwnerClass();
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return s;
}

bool tLogCFG::Load() {
  Floaded.store(false);
  return false;
}

tLogClassCFG* tLogCFG::GetClass(const std::string& aClass) {
  std::lock_guard<std::mutex> lock(m_);
  auto it = dic.find(aClass);
  if (it != dic.end()) return it->second.get();
  auto cfg = std::make_unique<tLogClassCFG>();
  cfg->setOwnerClass(aClass);
  tLogClassCFG* raw = cfg.get();
  dic.emplace(aClass, std::move(cfg));
  return raw;
}

std::size_t tLogCFG::Count() const {
  std::lock_guard<std::mutex> lock(m_);
  return dic.size();
}

}  // namespace mirels
