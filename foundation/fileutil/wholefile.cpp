// Whole-file reading and writing, and the text reader and writer.
#include "core/stringlist.h"
#include "core/text.h"
#include "foundation/fileutil/fsinternal.h"
#include "foundation/fileutil/ioutils.h"

namespace mirels::ioutils {

using internal::RaiseWithPath;

namespace {
// The public methods call this before they check the path, so a null encoding is the error raised
// when both arguments are bad, and the pointer can be dereferenced afterwards.
void CheckEncoding(const Encoding* e) {
  if (!e) throw EInOutArgumentException("Parameter Encoding cannot be nil");
}

std::string_view Bytes(const std::string& s) { return s; }
}  // namespace

// ---------------------------------------------------------------------------
// Text reader and writer.

TStreamReader::TStreamReader(std::unique_ptr<TFileStream> stream, std::size_t /*bufferSize*/)
    : stream_(std::move(stream)), encoding_(&Encoding::UTF8()) {}

// Decoding waits for the first query, which reads the whole stream; later calls return at once.
// EndOfStream, ReadLine and ReadToEnd must call this first, because text_ is not filled before it.
void TStreamReader::decodeAll() {
  if (decoded_) return;
  decoded_ = true;
  std::string bytes = stream_->ReadAll();
  std::size_t mark = 0;
  // mark is the number of leading bytes to drop: a file that begins with the UTF-8 mark EF BB BF
  // is decoded from byte 3.
  const Encoding* e = Encoding::FromBom(bytes, &mark);
  encoding_ = e ? e : &Encoding::UTF8();  // no mark: UTF-8
  text_ = encoding_->GetString(Bytes(bytes).substr(mark));
}

bool TStreamReader::EndOfStream() {
  decodeAll();
  return pos_ >= text_.size();
}

// At the end of the text this returns an empty string, just as for an empty line, so callers need
// EndOfStream to tell the two apart. "a\r\n\nb" comes out as "a", "" and "b".
std::string TStreamReader::ReadLine() {
  decodeAll();
  std::size_t start = pos_;
  while (pos_ < text_.size() && text_[pos_] != '\r' && text_[pos_] != '\n') ++pos_;
  std::string line = text_.substr(start, pos_ - start);
  if (pos_ < text_.size()) {
    // Steps over the CR of a CR LF pair so that the pair counts as one line end; a lone CR or a
    // lone LF ends a line too.
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') ++pos_;
    ++pos_;
  }
  return line;
}

std::string TStreamReader::ReadToEnd() {
  decodeAll();
  std::string rest = text_.substr(pos_);
  pos_ = text_.size();
  return rest;
}

TStreamWriter::TStreamWriter(std::unique_ptr<TFileStream> stream, std::size_t /*bufferSize*/)
    : stream_(std::move(stream)) {}

void TStreamWriter::Write(std::string_view text) { stream_->WriteBytes(text); }

void TStreamWriter::WriteLine(std::string_view text) {
  std::string s(text);
  s += NewLine;
  stream_->WriteBytes(s);
}

// ---------------------------------------------------------------------------
// Reading.

std::string TFile::DoReadAllBytes(std::string_view path) const { return OpenRead(path)->ReadAll(); }

std::string TFile::ReadAllBytes(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  return DoReadAllBytes(path);
}

std::string TFile::DoReadAllText(std::string_view path) const {
  std::string bytes = DoReadAllBytes(path);
  std::size_t mark = 0;
  const Encoding* e = Encoding::FromBom(bytes, &mark);
  // Unmarked bytes are taken as ANSI here, whereas TStreamReader takes them as UTF-8.
  if (!e) e = &Encoding::ANSI();
  return e->GetString(Bytes(bytes).substr(mark));
}

std::string TFile::DoReadAllText(std::string_view path, const Encoding& encoding) const {
  std::string bytes = DoReadAllBytes(path);
  std::string_view b = bytes;
  std::string_view pre = encoding.preamble();
  // Only the mark of the requested encoding is dropped; another encoding's mark stays in the bytes
  // and is decoded as text.
  if (!pre.empty() && b.substr(0, pre.size()) == pre) b.remove_prefix(pre.size());
  return encoding.GetString(b);
}

std::string TFile::ReadAllText(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  return DoReadAllText(path);
}

std::string TFile::ReadAllText(std::string_view path, const Encoding* encoding) const {
  CheckEncoding(encoding);
  InternalCheckFilePathParam(path, true);
  return DoReadAllText(path, *encoding);
}

std::vector<std::string> TFile::ReadAllLines(std::string_view path) const {
  return GetStringArrayFromText(ReadAllText(path));
}

std::vector<std::string> TFile::ReadAllLines(std::string_view path, const Encoding* encoding) const {
  return GetStringArrayFromText(ReadAllText(path, encoding));
}

// Moves the stream position, so the caller must seek before it reads or writes again. A file
// shorter than four bytes just gives a shorter head, and one without a mark counts as ANSI.
const Encoding& TFile::GetEncoding(TFileStream& stream) {
  stream.SetPosition(0);
  char head[4];
  std::int64_t n = stream.Read(head, 4);
  const Encoding* e = Encoding::FromBom(std::string_view(head, static_cast<std::size_t>(n)));
  return e ? *e : Encoding::ANSI();
}

// A line end closes a line but does not open another: "a\r\n" gives one line, "a\n\n" gives "a"
// and "", and empty text gives no lines.
std::vector<std::string> TFile::GetStringArrayFromText(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t start = i;
    while (i < text.size() && text[i] != '\r' && text[i] != '\n') ++i;
    lines.emplace_back(text.substr(start, i - start));
    if (i < text.size()) {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      ++i;
    }
  }
  return lines;
}

std::unique_ptr<TStringList> TFile::GetStringListFromArray(const std::vector<std::string>& lines) {
  auto list = std::make_unique<TStringList>();
  for (const auto& l : lines) list->Add(l);
  return list;
}

// ---------------------------------------------------------------------------
// Writing.

void TFile::WriteAllBytes(std::string_view path, std::string_view bytes) const {
  InternalCheckFilePathParam(path, false);
  auto s = Create(path);
  s->SetSize(static_cast<std::int64_t>(bytes.size()));
  s->SetPosition(0);
  s->WriteBytes(bytes);
}

void TFile::DoWriteAllText(std::string_view path, std::string_view contents, const Encoding& encoding,
                           bool writeBOM) const {
  auto s = Create(path);
  std::string out = writeBOM ? std::string(encoding.preamble()) : std::string();
  out += encoding.GetBytes(contents);
  s->WriteBytes(out);
}

void TFile::WriteAllText(std::string_view path, std::string_view contents) const {
  InternalCheckFilePathParam(path, false);
  DoWriteAllText(path, contents, Encoding::UTF8(), false);
}

void TFile::WriteAllText(std::string_view path, std::string_view contents, const Encoding* encoding) const {
  CheckEncoding(encoding);
  InternalCheckFilePathParam(path, false);
  DoWriteAllText(path, contents, *encoding, true);
}

namespace {
// The last line gets a line end too: "a" and "b" become "a\r\nb\r\n", which GetStringArrayFromText
// splits back into two lines. An empty list gives empty text.
std::string JoinLines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) {
    text += l;
    text += "\r\n";
  }
  return text;
}
}  // namespace

void TFile::DoWriteAllLines(std::string_view path, const std::vector<std::string>& contents, const Encoding& encoding,
                            bool writeBOM) const {
  DoWriteAllText(path, JoinLines(contents), encoding, writeBOM);
}

void TFile::WriteAllLines(std::string_view path, const std::vector<std::string>& contents) const {
  InternalCheckFilePathParam(path, false);
  DoWriteAllLines(path, contents, Encoding::UTF8(), false);
}

void TFile::WriteAllLines(std::string_view path, const std::vector<std::string>& contents,
                          const Encoding* encoding) const {
  CheckEncoding(encoding);
  InternalCheckFilePathParam(path, false);
  // The string list's own save: its stream error passes unchanged.
  std::string full = p_.DoGetFullPath(path);
  auto native = p_.rules().ToNative(full);
  // Without a native form of the path there is nothing to open, so the stream error is raised
  // here, with the full path in its message.
  if (!native) throw EFileStreamError("Cannot create file \"" + full + "\". " + SystemMessage(2));
  auto s = TFileStream::OpenNative(*native, full, true, faReadWrite, fsNone);
  s->WriteBytes(encoding->Encode(JoinLines(contents)));
}

// ---------------------------------------------------------------------------
// Appending.

std::unique_ptr<TFileStream> TFile::DoCreateOpenFile(std::string_view path) const {
  // An existing file is opened without being created anew, so its content stays. The position is
  // not moved to the end; callers do that. Access includes reading because AppendAllText may have
  // to inspect or convert the old content.
  if (p_.FileExistsAt(path)) return openStream(path, false, faReadWrite, fsRead);
  return openStream(path, true, faReadWrite, fsNone);
}

void TFile::AppendAllText(std::string_view path, std::string_view contents, const Encoding* encoding) const {
  CheckEncoding(encoding);
  InternalCheckFilePathParam(path, false);
  auto s = DoCreateOpenFile(path);
  s->Seek(0, TFileStream::soEnd);
  s->WriteBytes(encoding->GetBytes(contents));  // never a mark
}

void TFile::AppendAllText(std::string_view path, std::string_view contents) const {
  InternalCheckFilePathParam(path, false);
  auto s = DoCreateOpenFile(path);
  const Encoding& enc = GetEncoding(*s);
  if (enc.kind() == Encoding::Kind::ANSI) {
    std::string ansi = Encoding::ANSI().GetBytes(contents);
    std::string utf8 = Encoding::UTF8().GetBytes(contents);
    // Both byte forms are read back as UTF-8 and compared. "abc" is 61 62 63 either way and
    // passes; an accented letter that ANSI stores as one byte above 7F does not read back as the
    // same letter, so the file is converted instead.
    if (Encoding::UTF8().GetString(ansi) == Encoding::UTF8().GetString(utf8)) {
      s->Seek(0, TFileStream::soEnd);
      s->WriteBytes(ansi);  // plain ASCII: the file stays ANSI
      return;
    }
    // The text needs more than ANSI: the file becomes UTF-8 with a mark.
    s->SetPosition(0);
    // The old content must be read before SetSize and the rewrite replace it. The final write is
    // longer than the size set here and extends the file: 10 old ASCII bytes plus a two-byte
    // letter end as 3 + 10 + 2 = 15 bytes.
    std::string converted = Encoding::ANSI().GetString(s->ReadAll());
    s->SetSize(static_cast<std::int64_t>(converted.size()));
    s->SetPosition(0);
    s->WriteBytes(std::string(Encoding::UTF8().preamble()) + converted + utf8);
    return;
  }
  // UTF-8 files take UTF-8; UTF-16 files take their own encoding, so the file
  // stays readable in the encoding its mark announces.
  s->Seek(0, TFileStream::soEnd);
  s->WriteBytes(enc.GetBytes(contents));
}

}  // namespace mirels::ioutils
