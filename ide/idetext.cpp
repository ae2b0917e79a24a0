#include "ide/idetext.h"

#include <algorithm>

#include "foundation/core/text.h"

namespace mirels::idetext {

namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
}  // namespace

bool IsBlank(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = upper(c);
  return out;
}

std::string LowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower(c);
  return out;
}

std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(s);
  std::string ls = LowerAscii(s), lf = LowerAscii(from);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = ls.find(lf, pos);
    if (hit == std::string::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    pos = hit + from.size();
  }
  out.append(s.substr(pos));
  return out;
}

std::string IncludeTrailingBackslash(std::string_view s) {
  std::string out(s);
  if (out.empty() || out.back() != '\\') out.push_back('\\');
  return out;
}

std::string ExcludeTrailingBackslash(std::string_view s) {
  std::string out(s);
  if (!out.empty() && out.back() == '\\') out.pop_back();
  return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0, i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      out.emplace_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

int NaturalCompare(std::string_view a, std::string_view b) { return StrCmpLogical(a, b); }

std::string Format(std::string_view format, const std::vector<Variant>& args) {
  std::string out;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    char conv = format[++i];
    if (conv == '%') {
      out.push_back('%');
    } else if (conv == 's' || conv == 'd') {
      if (next < args.size()) {
        const Variant& v = args[next];
        out += conv == 'd' ? std::to_string(v.toInt64()) : v.toString();
      }
      ++next;
    } else {
      out.push_back('%');
      out.push_back(conv);
    }
  }
  return out;
}

}  // namespace mirels::idetext
