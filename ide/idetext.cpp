/*
 * Text helpers that work byte by byte on plain strings, with no state kept between calls. The INI
 * reader takes its lines from SplitLines, and the model's messages are built with Format.
 */
#include "ide/idetext.h"

#include <algorithm>

#include "core/text.h"

namespace mirels::idetext {

bool IsBlank(std::string_view s) {
  // Without the cast, UTF-8 bytes from 0x80 up would be negative where char is signed and pass as
  // blanks.
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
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
      // CR LF is one break: in "a\r\nb" i moves from 1 to 2 here, then start becomes 3.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  if (start < text.size()) out.emplace_back(text.substr(start));
  return out;
}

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
      // An unknown conversion such as %x is copied as it stands and uses up no argument.
      out.push_back('%');
      out.push_back(conv);
    }
  }
  return out;
}

}  // namespace mirels::idetext
