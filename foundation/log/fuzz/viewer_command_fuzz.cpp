// libFuzzer target for the decoding of the viewer's commands: the command
// record and its arguments (the -4 command text, inflated with a cap; the -2
// handle array). Any input must decode or be refused, never crash, hang or
// hold more than the cap.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/log/protobuf.h"
#include "foundation/log/remotelog.h"
#include "foundation/log/zcompress.h"

using namespace mirels;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

// What decodes must survive encoding and decoding again unchanged.
void CheckDecoded(const ViewerCommand& c) {
  Check(c.text.size() <= kMaxCommandTextBytes);
  TxLogCommandProtocol record;
  record.Command = c.command;
  if (c.command == -4) record.Args = ZCompress(c.text);
  if (c.command == -2 && !c.classes.empty()) record.Args = TxHandleArray{c.classes}.Encode();
  ViewerCommand again;
  Check(DecodeViewerCommand(record.Encode(), again));
  Check(again.command == c.command && again.text == c.text && again.classes == c.classes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  ViewerCommand c;
  // The bytes as a whole command record...
  if (DecodeViewerCommand(input, c)) CheckDecoded(c);
  // ...and as the arguments of the two commands that carry any.
  for (std::int32_t command : {-4, -2}) {
    ViewerCommand a;
    if (DecodeViewerCommandArgs(command, input, a)) CheckDecoded(a);
  }
  return 0;
}
