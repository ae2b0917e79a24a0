// libFuzzer target for what a file server sends: its records (TbsFile,
// tbsFileList, TBsFilePath) through the REST layer's reader, and the
// path-map text. The first byte picks which; the rest is the server's text.
// Any input must end in a record or one of the readers' own errors, never a
// crash, hang or sanitizer report. A record that reads through is written
// again; reading that text and writing it once more must give the same text,
// but for the identity members that each local object has of its own (they
// are never taken from the server).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>

#include "app/fileservice/fs_contract.h"
#include "app/fileservice/fs_types.h"
#include "app/fileservice/xdata_records.h"
#include "core/stringlist.h"

using namespace mirels;

namespace {

// The written text with the values of the local identity members blanked.
std::string WithoutIdentity(std::string text) {
  for (const char* member : {"\"AOG\":\"", "\"AOGS\":\"", "\"LastJson\":\""}) {
    std::string key = member;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + key.size())) {
      std::size_t start = at + key.size(), end = start;
      while (end < text.size() && text[end] != '"') end += text[end] == '\\' ? 2 : 1;
      text.erase(start, std::min(end, text.size()) - start);
    }
  }
  return text;
}

template <class T>
void Record(const std::string& text, bool ignoreUnknown) {
  std::unique_ptr<T> first = TAO::New<T>();
  try {
    RecordFromJson(text, first.get(), ignoreUnknown);
  } catch (const std::exception&) {
    return;  // the reader's own error
  }
  std::string written = RecordToJson(first.get());
  std::unique_ptr<T> second = TAO::New<T>();
  RecordFromJson(written, second.get(), false);  // our own text reads back
  if (WithoutIdentity(RecordToJson(second.get())) != WithoutIdentity(written)) __builtin_trap();
}

void FileTimes(const std::string& text) {
  std::unique_ptr<TbsFile> f = TAO::New<TbsFile>();
  try {
    RecordFromJson(text, f.get(), true);
  } catch (const std::exception&) {
    return;
  }
  // The times are read from their texts at each read.
  for (auto read : {&TbsFile::WriteTime, &TbsFile::AccessTime, &TbsFile::CreateTime, &TbsFile::Checktime}) {
    try {
      (f.get()->*read)();
    } catch (const std::exception&) {
    }
  }
  std::unique_ptr<TStringList> lines;
  f->Strip(lines, "D:\\data");
}

void PathMap(const std::string& text) {
  tbsPathMap map;
  map.Pathmap()->SetText(text);
  map.UpdatePathMap();
  for (int i = 0; i < map.count(); ++i) {
    tbsPathMapItem* item = map.pm(i);
    if (!item) __builtin_trap();  // every line has its item
    map.toPath(item->Furl + "/sub/file.txt");
    map.toURL(item->FPath + "\\sub\\file.txt");
  }
  map.toPath(text);
  map.toURL(text);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  FsStart();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  bool ignoreUnknown = (data[0] & 0x80) == 0;
  switch (data[0] & 7) {
    case 0:
      Record<TbsFile>(text, ignoreUnknown);
      break;
    case 1:
      Record<tbsFileList>(text, ignoreUnknown);
      break;
    case 2:
      Record<TBsFilePath>(text, ignoreUnknown);
      break;
    case 3:
      FileTimes(text);
      break;
    default:
      PathMap(text);
      break;
  }
  return 0;
}
