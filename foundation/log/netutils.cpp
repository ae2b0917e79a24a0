/*
 * Collects this machine's addresses from the platform and turns them into lists, asking anew on
 * each call. With adot0 set, getips replaces the last part of each address by 0, and that ending
 * is the mark by which GetAll later recognises a range and expands it through GetRange.
 */
#include "foundation/log/netutils.h"

#include <vector>

#include "platform/network.h"

namespace mirels {

MIRELS_DEFINE_CLASS(tnw, "libnetutils", TObject) {}

namespace {

// The '.'-separated parts; at least four are needed, as the list index 3 is
// read.
std::vector<std::string> Parts(std::string_view aip) {
  // Empty parts count too, and more than four are accepted; the digits themselves are not checked.
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = aip.find('.', start);
    out.emplace_back(aip.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (out.size() < 4) throw EStringListError("List index out of bounds (3)");
  return out;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? "." : "") + parts[i];
  return out;
}

}  // namespace

std::string tnw::GetHostName() { return platform::CurrentNetwork().hostName(); }

std::unique_ptr<TStringList> tnw::getips(bool adot0) {
  auto out = std::make_unique<TStringList>();
  for (const auto& ip : platform::CurrentNetwork().localIPv4()) {
    if (ip.empty() || ip == "127.0.0.1" || ip == "0.0.0.0") continue;
    out->Add(adot0 ? dot0(ip) : ip);
  }
  return out;
}

// Unlike getips, this applies no filter, so loopback addresses stay if the platform reports them.
std::unique_ptr<TStringList> tnw::GetIPNew() {
  auto out = std::make_unique<TStringList>();
  for (const auto& ip : platform::CurrentNetwork().localAddresses()) out->Add(ip);
  return out;
}

// Appends to alist without clearing it. The ending alone decides, so an address that already ends
// in .0 is expanded even when adot0 is false.
void tnw::GetAll(bool adot0, TStringList& alist) {
  auto ips = getips(adot0);
  for (int i = 0; i < ips->Count(); ++i) {
    const std::string& ip = ips->Strings(i);
    if (IsRange(ip)) {
      alist.AddStrings(*GetRange(ip));
    } else {
      alist.Add(ip);
    }
  }
}

std::unique_ptr<TStringList> tnw::GetRange(std::string_view arange) {
  std::string p = ChopLast(arange);
  auto out = std::make_unique<TStringList>();
  for (int i = 1; i <= 254; ++i) out->Add(p + "." + std::to_string(i));
  return out;
}

bool tnw::IsRange(std::string_view aip) { return aip.size() >= 2 && aip.substr(aip.size() - 2) == ".0"; }

std::string tnw::dot0(std::string_view aip) {
  auto parts = Parts(aip);
  // Index 3 exists because Parts raises for fewer than four parts.
  parts[3] = "0";
  return Join(parts);
}

std::string tnw::ChopLast(std::string_view aip) {
  auto parts = Parts(aip);
  parts.resize(3);
  return Join(parts);
}

}  // namespace mirels
