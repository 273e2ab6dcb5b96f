#pragma once
// The stand-in's Broker.Application object: an IDispatch with the two
// methods the import script calls, Import(long, BSTR, BSTR) and
// RefreshAll(), each recorded in the call log before it answers. Written
// by hand (no type library): names resolve in GetIDsOfNames, arguments
// are read from DISPPARAMS in Invoke.

#include <windows.h>
#include <oleauto.h>

#include <atomic>

#include "tests/fakes/broker_stand_in/call_log.h"

namespace tarvine::fakes {

// What the stand-in answers, chosen on its command line.
struct StandInBehaviour {
  bool refuse_import = false;   // Import raises a COM error (after recording the call)
  bool refuse_refresh = false;  // RefreshAll does
};

// Counts the references held outside the process (proxies' stubs, the
// running-object table, LockServer), so a server that COM started can end
// once its last client has let go.
class ServerLife {
 public:
  ServerLife();
  ~ServerLife();
  ServerLife(const ServerLife&) = delete;
  ServerLife& operator=(const ServerLife&) = delete;

  void acquire();
  void release();
  // Signalled when the count returns to zero after having been above it.
  HANDLE idle_event() const { return idle_; }

 private:
  std::atomic<long> outside_{0};
  HANDLE idle_;
};

// Lives on the server's stack for the whole run; COM references only keep
// the count, they never delete it.
class BrokerApplication final : public IDispatch {
 public:
  BrokerApplication(CallLog& log, StandInBehaviour behaviour, ServerLife& life)
      : log_(log), behaviour_(behaviour), life_(life) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                          DISPID* ids) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* params,
                                   VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) override;

 private:
  HRESULT import(const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception, UINT* bad_argument);
  HRESULT refresh_all(const DISPPARAMS& params, EXCEPINFO* exception);

  CallLog& log_;
  const StandInBehaviour behaviour_;
  ServerLife& life_;
  std::atomic<ULONG> refs_{0};
};

class BrokerClassFactory final : public IClassFactory {
 public:
  BrokerClassFactory(BrokerApplication& application, ServerLife& life)
      : application_(application), life_(life) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // Every client gets the one application object, as with the real program.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override;

 private:
  BrokerApplication& application_;
  ServerLife& life_;
  std::atomic<ULONG> refs_{0};
};

}  // namespace tarvine::fakes
