// A small file server for the demo: it answers the file service's start-up
// calls over one local folder on an ephemeral loopback port, and prints the
// port on its first output line. It also serves the demo's welcome page
// ("/welcome": the folder's welcome.html). Server paths below "D:\demo" name files
// below the folder; nothing outside the folder is ever served.
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

const std::string kRoot = "D:\\demo";

// "D:\demo\a\b.txt" -> folder/a/b.txt; false for anything else.
bool Local(const fs::path& folder, const std::string& serverPath, fs::path& out) {
  if (serverPath.size() < kRoot.size() || serverPath.compare(0, kRoot.size(), kRoot) != 0) return false;
  fs::path p = folder;
  std::string part;
  auto add = [&] {
    if (part == "..") return false;
    if (!part.empty() && part != ".") p /= part;
    part.clear();
    return true;
  };
  for (char c : serverPath.substr(kRoot.size())) {
    if (c == '\\' || c == '/') {
      if (!add()) return false;
    } else {
      part += c;
    }
  }
  if (!add()) return false;
  out = p;
  return true;
}

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void Value(httplib::Response& res, const json& v) { res.set_content(json{{"value", v}}.dump(), "application/json"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <folder>\n";
    return 2;
  }
  const fs::path folder = fs::absolute(argv[1]);
  httplib::Server svr;
  svr.Get("/fs2/iFS/GetServerDir", [](const httplib::Request&, httplib::Response& res) { Value(res, kRoot); });
  svr.Post("/fs2/iFS/GetPathMap",
           [](const httplib::Request&, httplib::Response& res) { Value(res, "http://127.0.0.1/demo=" + kRoot); });
  svr.Post("/fs2/iFS/DownloadFileText", [&](const httplib::Request& req, httplib::Response& res) {
    json in = json::parse(req.body, nullptr, false);
    fs::path p;
    if (!in.is_object() || !in.contains("apath") || !in["apath"].is_string() ||
        !Local(folder, in["apath"].get<std::string>(), p) || !fs::is_regular_file(p)) {
      res.status = 404;
      res.set_content(R"({"error":{"code":"NotFound","message":"File not found"}})", "application/json");
      return;
    }
    Value(res, Read(p));
  });
  svr.Post("/fs2/iFS/GetItems", [](const httplib::Request& req, httplib::Response& res) {
    json in = json::parse(req.body, nullptr, false);
    json root = in.is_object() && in.contains("apath") ? in["apath"] : json("");
    res.set_content(json{{"files", json::array()}, {"root", root}, {"fExists", false}, {"url", ""}}.dump(),
                    "application/json");
  });
  svr.Get("/welcome", [&](const httplib::Request&, httplib::Response& res) {
    const fs::path page = folder / "welcome.html";
    if (!fs::is_regular_file(page)) {
      res.status = 404;
      return;
    }
    res.set_content(Read(page), "text/html; charset=utf-8");
  });
  const int port = svr.bind_to_any_port("127.0.0.1");
  if (port <= 0) {
    std::cerr << "cannot bind a loopback port\n";
    return 1;
  }
  std::cout << port << std::endl;
  svr.listen_after_bind();
  return 0;
}
