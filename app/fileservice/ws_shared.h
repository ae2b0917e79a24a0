// The shared part of a message client: the message record, which converts
// to and from JSON, and the client base with its identifier and event list.
// No transport exists; a client's identifier, once set, becomes the "wsg"
// header of every file-service request.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "core/object.h"

namespace mirels {

enum twcEventType { CeCon, ceDisCon, ceError, ceMsg, ceGotGuid };

class twsMessage : public TObject {
  MIRELS_CLASS(twsMessage)
 public:
  // MsgGuid := now as a decimal number of days, with the user's decimal separator.
  twsMessage();
  // Then fills the published properties named in the text.
  explicit twsMessage(const std::string& aFromJson);
  ~twsMessage() override;

  static std::unique_ptr<twsMessage> New(const std::string& akind, const std::string& afn = {},
                                         TObject* aData = nullptr, const std::string& aDataString = {});
  static std::unique_ptr<twsMessage> newFN(const std::string& afn, TObject* adata, const std::string& aDataString);
  static std::unique_ptr<twsMessage> newText(const std::string& atext, TObject* adata);

  // The published properties as compact JSON text.
  std::string GetJson();

  std::string Fguid;
  std::string FKind;
  TObject* Fdata = nullptr;  // not owned
  std::string Ffn;
  std::string FDataString;
  std::string FMsgGuid;
  std::string FReplyGuid;
};

// A callback bound to an object: two are equal when both the code and the
// object are.
template <class... A>
struct TBoundEvent {
  const void* object = nullptr;
  std::string code;  // the member function's identity
  std::function<void(A...)> call;
  bool operator==(const TBoundEvent& o) const { return object == o.object && code == o.code; }
  explicit operator bool() const { return static_cast<bool>(call); }

  template <class T>
  static TBoundEvent Bind(T* obj, void (T::*fn)(A...)) {
    TBoundEvent e;
    e.object = obj;
    e.code = std::string(typeid(fn).name()) + std::string(reinterpret_cast<const char*>(&fn), sizeof fn);
    e.call = [obj, fn](A... a) { (obj->*fn)(a...); };
    return e;
  }
};

using twcEvent = TBoundEvent<twcEventType, twsMessage*, const std::string&>;
using twsClientMessageEvent = TBoundEvent<twsMessage*>;

class twsClientBase : public TObject {
  MIRELS_CLASS(twsClientBase)
 public:
  twsClientBase() = default;

  virtual void doInit() {}
  // Connects first when AutoConnect is set, then stamps the message with
  // this client's identifier. The base sends nothing.
  virtual void Send(twsMessage* aMsg);
  virtual void connect() {}
  virtual void disConnect() {}

  void sendText(const std::string& atext);
  // Also becomes the process-wide WsCurGuid (the "wsg" header).
  void setGuid(const std::string& Value);
  const std::string& guid() const { return Fguid; }
  // The first four characters of guid (a character beyond U+FFFF counts
  // twice, as the runtime's text does), or all of it when shorter.
  std::string guidShort() const;

  void EventWatch(const twcEvent& aProc);
  void EventRemove(const twcEvent& aproc);
  void DoEvent(twcEventType aEvent, twsMessage* aMsg, const std::string& aString);

  std::string Fguid;
  twsClientMessageEvent FonMsgIn;  // never raised here
  bool FAutoConnect = false;
  bool FAutoDisConnect = false;
  std::vector<twcEvent> EventBus;
};

// Module end: the identifier is cleared.
void WsSharedEnd();

}  // namespace mirels
