/*
 * Implements the file service contract as a proxy over the REST client. A method packs its
 * arguments under the names the service expects, and one of a few private helpers sends them and
 * reads the answer as a record, a scalar or raw bytes. The request itself runs outside the error
 * wrapper, so a failed call keeps its own exception, while an answer that cannot be read is
 * reported with the server and operation named. Answer bodies are moved from step to step, which
 * spares copies of large listings and texts.
 */
#include "app/fileservice/fs_contract.h"

#include <utility>

#include "app/fileservice/xdata_records.h"
#include "core/text.h"

namespace mirels {

namespace {
// Names are matched exactly, and their case varies: "renameFile" but "DeleteFile". GetServerDir is
// the one operation sent with GET.
const FSOperation kOps[] = {
    {"GetFiles", "POST"},   {"CreateTextFile", "POST"}, {"UploadfileAUtoName", "POST"},
    {"GetFolders", "POST"}, {"GetServerDir", "GET"},    {"GetPathMap", "POST"},
    {"ToURL", "POST"},      {"ToPath", "POST"},         {"UploadURLText", "POST"},
    {"UploadURL", "POST"},  {"DownloadURL", "POST"},    {"DownloadURLText", "POST"},
    {"renameURL", "POST"},  {"DeleteURL", "POST"},      {"GetURL", "POST"},
    {"getURLDir", "POST"},  {"Createurl", "POST"},      {"UploadFileText", "POST"},
    {"Uploadfile", "POST"}, {"DownloadFile", "POST"},   {"DownloadFileText", "POST"},
    {"renameFile", "POST"}, {"DeleteFile", "POST"},     {"GetFile", "POST"},
    {"getFileDir", "POST"}, {"CreateDir", "POST"},      {"GetBoolean", "POST"},
    {"GetInteger", "POST"}, {"GetDate", "POST"},        {"GetItems", "POST"},
    {"MyIP", "POST"},
};

// An operation that is not in the table is sent with POST, so a misspelt name here goes unnoticed
// until the server answers.
const char* VerbOf(std::string_view op) {
  for (const auto& o : kOps)
    if (op == o.name) return o.verb;
  return "POST";
}

using P = OperationParam;

// Holds only a reference to the client, which must therefore outlive the proxy. The operation and
// parameter names in the methods are part of the contract: renaming one changes the request.
class FSProxy : public iFS {
 public:
  explicit FSProxy(TXDataClient& c) : c_(c) {}

  std::unique_ptr<tbsFileList> GetFiles(const std::string& apath, const std::string& amask, bool recurse) override {
    return Obj<tbsFileList>("GetFiles",
                            {P::Text("apath", apath), P::Text("amask", amask), P::Bool("recurse", recurse)});
  }
  std::unique_ptr<TbsFile> CreateTextFile(const std::string& afile, const std::string& acontent) override {
    return Obj<TbsFile>("CreateTextFile", {P::Text("afile", afile), P::Text("acontent", acontent)});
  }
  // The file's bytes go as a stream parameter, and the accompanying argument goes in the query
  // instead of beside them as text. UploadURL and Uploadfile follow the same pattern.
  std::unique_ptr<TBsFilePath> UploadfileAUtoName(const std::string& astream, const std::string& aExt) override {
    return Obj<TBsFilePath>("UploadfileAUtoName", {P::Stream("astream", astream), P::Query("aExt", aExt)});
  }
  std::unique_ptr<tbsFileList> GetFolders(const std::string& apath, bool recurse) override {
    return Obj<tbsFileList>("GetFolders", {P::Text("apath", apath), P::Bool("recurse", recurse)});
  }
  std::string GetServerDir() override { return Text("GetServerDir", {}); }
  std::string GetPathMap() override { return Text("GetPathMap", {}); }
  std::string ToURL(const std::string& apath) override { return Text("ToURL", {P::Text("apath", apath)}); }
  std::string ToPath(const std::string& aURL) override { return Text("ToPath", {P::Text("aURL", aURL)}); }
  bool UploadURLText(const std::string& aURL, const std::string& acontent) override {
    return Bool("UploadURLText", {P::Text("aURL", aURL), P::Text("acontent", acontent)});
  }
  bool UploadURL(const std::string& astream, const std::string& aURL) override {
    return Bool("UploadURL", {P::Stream("astream", astream), P::Query("aURL", aURL)});
  }
  // Answers the body byte for byte, with no JSON around it. DownloadURLText, in contrast, expects
  // {"value": "..."} and unwraps it.
  std::string DownloadURL(const std::string& aURL) override { return Raw("DownloadURL", {P::Text("aURL", aURL)}); }
  std::string DownloadURLText(const std::string& aURL) override {
    return Text("DownloadURLText", {P::Text("aURL", aURL)});
  }
  std::unique_ptr<TbsFile> renameURL(const std::string& aURL, const std::string& aNewURL) override {
    return Obj<TbsFile>("renameURL", {P::Text("aURL", aURL), P::Text("aNewURL", aNewURL)});
  }
  bool DeleteURL(const std::string& aURL) override { return Bool("DeleteURL", {P::Text("aURL", aURL)}); }
  std::unique_ptr<TbsFile> GetURL(const std::string& aURL) override {
    return Obj<TbsFile>("GetURL", {P::Text("aURL", aURL)});
  }
  std::unique_ptr<tbsFileList> getURLDir(const std::string& aURL, const std::string& amask, bool recurse) override {
    return Obj<tbsFileList>("getURLDir", {P::Text("aURL", aURL), P::Text("amask", amask), P::Bool("recurse", recurse)});
  }
  std::unique_ptr<TbsFile> Createurl(const std::string& aURL) override {
    return Obj<TbsFile>("Createurl", {P::Text("aURL", aURL)});
  }
  bool UploadFileText(const std::string& apath, const std::string& acontent) override {
    return Bool("UploadFileText", {P::Text("apath", apath), P::Text("acontent", acontent)});
  }
  bool Uploadfile(const std::string& astream, const std::string& afile) override {
    return Bool("Uploadfile", {P::Stream("astream", astream), P::Query("afile", afile)});
  }
  std::string DownloadFile(const std::string& apath) override { return Raw("DownloadFile", {P::Text("apath", apath)}); }
  // Sends the same operation as DownloadFile, but hands the client a file to receive the body, so
  // the content does not come back as a string. It bypasses Call, which has no file argument. The
  // caller deals with a partly written file.
  void DownloadFileTo(const std::string& apath, const std::filesystem::path& file) override {
    c_.Invoke(kFSContractRoute, "DownloadFile", VerbOf("DownloadFile"), std::vector<P>{P::Text("apath", apath)}, file);
  }
  std::string DownloadFileText(const std::string& apath) override {
    return Text("DownloadFileText", {P::Text("apath", apath)});
  }
  std::unique_ptr<TbsFile> renameFile(const std::string& apath, const std::string& aNewPath) override {
    return Obj<TbsFile>("renameFile", {P::Text("apath", apath), P::Text("aNewPath", aNewPath)});
  }
  bool DeleteFile(const std::string& apath) override { return Bool("DeleteFile", {P::Text("apath", apath)}); }
  std::unique_ptr<TbsFile> GetFile(const std::string& apath) override {
    return Obj<TbsFile>("GetFile", {P::Text("apath", apath)});
  }
  std::unique_ptr<tbsFileList> getFileDir(const std::string& apath, const std::string& amask, bool recurse) override {
    return Obj<tbsFileList>("getFileDir",
                            {P::Text("apath", apath), P::Text("amask", amask), P::Bool("recurse", recurse)});
  }
  std::unique_ptr<TbsFile> CreateDir(const std::string& apath) override {
    return Obj<TbsFile>("CreateDir", {P::Text("apath", apath)});
  }
  bool GetBoolean() override { return Bool("GetBoolean", {}); }
  std::int32_t GetInteger() override {
    // The lambda runs inside Reading, so a value that is no integer is reported together with the
    // operation's name.
    return Scalar("GetInteger", {}, [](TJsonReader& r) { return r.ReadInteger(); });
  }
  TDateTime GetDate() override {
    // The date travels as ISO 8601 text in "value"; a text that fails to convert is reported like
    // any other unreadable answer.
    return Scalar("GetDate", {}, [](TJsonReader& r) { return ISO8601ToDate(r.ReadString(), false); });
  }
  // The two flags choose which kinds of entry are listed: doDirs for folders, doFiles for files.
  // They are independent, so both may be set.
  std::unique_ptr<tbsFileList> GetItems(const std::string& apath, const std::string& amask, bool doDirs, bool doFiles,
                                        bool doRecurse) override {
    return Obj<tbsFileList>("GetItems", {P::Text("apath", apath), P::Text("amask", amask), P::Bool("doDirs", doDirs),
                                         P::Bool("doFiles", doFiles), P::Bool("doRecurse", doRecurse)});
  }
  std::string MyIP() override { return Text("MyIP", {}); }

 private:
  // Common way out for the operations whose answer is kept in memory; the verb is looked up here
  // so that the methods need not state it.
  platform::HttpResponse Call(const char* op, const std::vector<P>& params) {
    return c_.Invoke(kFSContractRoute, op, VerbOf(op), params);
  }
  // The response is a temporary, so its body is moved into the result and not copied.
  std::string Raw(const char* op, const std::vector<P>& params) { return Call(op, params).body; }

  // Reads an answer that came; a failure to read it names the server and
  // the operation, as a failure to get it does.
  template <class F>
  auto Reading(const char* op, F&& read) -> decltype(read()) {
    try {
      return read();
    } catch (const std::exception& e) {
      // Replaces the original exception type with std::runtime_error and keeps its message at the
      // end, so callers cannot tell parse errors apart by type.
      throw std::runtime_error(c_.Who() + " answered " + op + " with what cannot be read: " + e.what());
    }
  }

  template <class T>
  std::unique_ptr<T> Obj(const char* op, const std::vector<P>& params) {
    // Called before Reading on purpose: a connection failure must not be reported as an answer
    // that cannot be read.
    std::string body = std::move(Call(op, params).body);
    return Reading(op, [&] {
      // The record is owned from the start, so it is released if filling it raises halfway.
      // Whether unknown members are tolerated is the client's setting, read at each call.
      std::unique_ptr<T> o = TAO::New<T>();
      RecordFromJson(std::move(body), o.get(), c_.IgnoreUnknownProperties);
      return o;
    });
  }

  // The scalar answer {"value": x}: a reader positioned on the value. The
  // reader takes the body over and reads it where it stands.
  struct ValueReader {
    // Held by pointer so that the wrapper can be returned by value while the reader, which owns
    // the text, stays at one address.
    std::unique_ptr<TJsonReader> r;
    TJsonReader* operator->() { return r.get(); }
  };
  // Skips members until it meets "value": for {"a": [1, 2], "value": 5} it reads the name "a",
  // skips the array, reads the next name and returns with the reader in front of 5. What follows
  // the value is not looked at. An object without that member raises an exception.
  static ValueReader Value(std::string body) {
    ValueReader v{std::make_unique<TJsonReader>(std::move(body))};
    v->ReadBeginObject();
    while (v->Peek() == jstoName) {
      if (v->ReadName() == "value") return v;
      v->SkipValue();
    }
    throw std::runtime_error("no member \"value\"");
  }
  // Reads the value of an answer of `op` with `read`.
  template <class F>
  auto Scalar(const char* op, const std::vector<P>& params, F&& read) -> decltype(read(std::declval<TJsonReader&>())) {
    std::string body = std::move(Call(op, params).body);
    return Reading(op, [&] {
      // v owns the reader and its text, so it has to live until read has returned. The result must
      // therefore not refer into the reader.
      auto v = Value(std::move(body));
      return read(*v.r);
    });
  }
  std::string Text(const char* op, const std::vector<P>& params) {
    // A null value is taken as empty text, so callers cannot tell the two apart. Bool makes no
    // such allowance and passes the value straight to ReadBoolean.
    return Scalar(op, params, [](TJsonReader& r) { return r.IsNull() ? std::string() : r.ReadString(); });
  }
  bool Bool(const char* op, const std::vector<P>& params) {
    return Scalar(op, params, [](TJsonReader& r) { return r.ReadBoolean(); });
  }

  TXDataClient& c_;
};

}  // namespace

const FSOperation* FSOperations() { return kOps; }
// Computed from the array, so it follows the table when an operation is added or removed.
int FSOperationCount() { return static_cast<int>(sizeof kOps / sizeof kOps[0]); }

// The proxy does not own the client; destroy the proxy first.
std::unique_ptr<iFS> CreateFSProxy(TXDataClient& client) { return std::make_unique<FSProxy>(client); }

void FsStart() { FsTypesStart(); }

}  // namespace mirels
