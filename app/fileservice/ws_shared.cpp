/*
 * Builds messages that convert to and from JSON, and provides the client base that stamps them and
 * passes events to callbacks. sendText makes a message and gives it to the virtual Send, which
 * connects first if asked and then writes the client's identifier into it. Setting that identifier
 * also changes a process-wide value, shared by all clients.
 */
#include "app/fileservice/ws_shared.h"

#include <algorithm>
#include <utility>

#include "app/fileservice/xdata_connect.h"
#include "core/datetime.h"
#include "core/formatsettings.h"
#include "core/text.h"
#include "foundation/json/xjops.h"

namespace mirels {

MIRELS_DEFINE_CLASS(twsMessage, "x.ws.shared", TObject) {
  c.fieldProperty("guid", &twsMessage::Fguid);
  c.fieldProperty("Kind", &twsMessage::FKind);
  c.fieldProperty("data", &twsMessage::Fdata);
  c.fieldProperty("fn", &twsMessage::Ffn);
  c.fieldProperty("DataString", &twsMessage::FDataString);
  c.fieldProperty("MsgGuid", &twsMessage::FMsgGuid);
  c.fieldProperty("ReplyGuid", &twsMessage::FReplyGuid);
}

twsMessage::twsMessage() { FMsgGuid = FloatToStr(Now()); }

// The delegated constructor stamps MsgGuid first, so a MsgGuid in the text replaces the stamp and
// a text without one keeps it.
twsMessage::twsMessage(const std::string& aFromJson) : twsMessage() { xjtoObject(aFromJson, this, true); }

twsMessage::~twsMessage() { xjForget(this); }

std::unique_ptr<twsMessage> twsMessage::New(const std::string& akind, const std::string& afn, TObject* aData,
                                            const std::string& aDataString) {
  auto m = std::make_unique<twsMessage>();
  m->FKind = akind;
  m->Ffn = afn;
  // Only the pointer is stored; the data object must outlive the message's use of it.
  m->Fdata = aData;
  m->FDataString = aDataString;
  return m;
}

std::unique_ptr<twsMessage> twsMessage::newFN(const std::string& afn, TObject* adata, const std::string& aDataString) {
  return New("mkfn", afn, adata, aDataString);
}

std::unique_ptr<twsMessage> twsMessage::newText(const std::string& atext, TObject* adata) {
  return New("mktext", "", adata, atext);
}

std::string twsMessage::GetJson() { return xj(this, true); }

// ---------------------------------------------------------------------------

MIRELS_DEFINE_CLASS(twsClientBase, "x.ws.shared", TObject) {
  c.property("guid", &twsClientBase::guid, &twsClientBase::setGuid);
  {
    // No handler has a name to show or to store, so the member reads as
    // empty; writing it (the persistence engine sets a handler it cannot
    // find by name to none) removes the handler.
    MemberInfo m = HandlerMember("onMsgIn", "twsClientMessageEvent");
    m.set = [](void* o, const Variant&) { static_cast<twsClientBase*>(o)->FonMsgIn = {}; };
    c.custom(std::move(m));
  }
  c.fieldProperty("AutoConnect", &twsClientBase::FAutoConnect);
  c.fieldProperty("AutoDisConnect", &twsClientBase::FAutoDisConnect);
  c.property("guidShort", &twsClientBase::guidShort);
}

std::string twsClientBase::guidShort() const {
  // Whole characters only: a cut inside one would leave broken UTF-8.
  std::size_t pos = 0;
  std::size_t units = 0;
  while (pos < Fguid.size()) {
    std::size_t next = pos;
    units += NextCodePoint(Fguid, next) > 0xFFFF ? 2 : 1;
    // For "abc" followed by an emoji the count goes from 3 to 5, so the result is "abc" and not
    // half a character.
    if (units > 4) break;
    pos = next;
  }
  return Fguid.substr(0, pos);
}

// aMsg must not be null.
void twsClientBase::Send(twsMessage* aMsg) {
  if (FAutoConnect) connect();
  aMsg->Fguid = Fguid;
}

void twsClientBase::sendText(const std::string& atext) {
  auto m = twsMessage::newText(atext, nullptr);
  // The message is destroyed when sendText returns, so an override of Send must not keep the
  // pointer.
  Send(m.get());
}

void twsClientBase::setGuid(const std::string& Value) {
  Fguid = Value;
  // With several clients, the last one to set its identifier decides the shared value.
  SetWsCurGuid(Value);
}

void twsClientBase::EventWatch(const twcEvent& aProc) {
  // Watching twice has no effect, so one EventRemove is enough.
  if (std::find(EventBus.begin(), EventBus.end(), aProc) == EventBus.end()) EventBus.push_back(aProc);
}

void twsClientBase::EventRemove(const twcEvent& aproc) {
  auto it = std::find(EventBus.begin(), EventBus.end(), aproc);
  if (it != EventBus.end()) EventBus.erase(it);
}

void twsClientBase::DoEvent(twcEventType aEvent, twsMessage* aMsg, const std::string& aString) {
  // A copy: a callback may watch or remove callbacks while the list is walked.
  std::vector<twcEvent> bus = EventBus;
  // A callback removed during this round is still called from the copy, so its object must stay
  // alive until the round ends.
  for (auto& e : bus)
    if (e) e.call(aEvent, aMsg, aString);
}

void WsSharedEnd() { SetWsCurGuid(""); }

}  // namespace mirels
