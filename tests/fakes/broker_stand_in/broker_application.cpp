/*
 * Answers late-bound COM calls the way a script makes them and records what was asked. A client
 * reaches the one application object through the class factory or a direct reference, turns a name
 * into an id with GetIDsOfNames and passes that id to Invoke, which checks the call and hands it
 * to import or refresh_all. These write to the call log first and only then succeed or raise the
 * configured error. References to the application and server locks are counted together in
 * ServerLife, whose event tells the server that its last client has gone.
 */
#include "tests/fakes/broker_stand_in/broker_application.h"

#include <string>
#include <vector>

#include "core/platform/process_text_win32.h"

namespace tarvine::fakes {
namespace {

// GetIDsOfNames hands these ids out and Invoke switches on them, so the two must agree.
constexpr DISPID kImport = 1;
constexpr DISPID kRefreshAll = 2;

bool same_name(const wchar_t* name, const wchar_t* expected) {
  // Script languages resolve member names without regard to case.
  return CompareStringOrdinal(name, -1, expected, -1, TRUE) == CSTR_EQUAL;
}

// Clears a VARIANT when it goes out of scope.
struct ScopedVariant {
  // Has to be initialised before anything can fail, because VariantClear acts on the type tag and
  // would otherwise read garbage.
  VARIANT value;
  ScopedVariant() { VariantInit(&value); }
  ~ScopedVariant() { VariantClear(&value); }
  ScopedVariant(const ScopedVariant&) = delete;
  ScopedVariant& operator=(const ScopedVariant&) = delete;
};

// Argument `index` in call order (DISPPARAMS holds them last first), taken
// the way a typed method would take it: by-reference values are read
// through and the value is coerced to `type`.
HRESULT argument_as(const DISPPARAMS& params, UINT index, VARTYPE type, ScopedVariant& out) {
  // With three arguments, index 0 is read from rgvarg[2] and index 2 from rgvarg[0]. The index
  // must be below cArgs, or the unsigned subtraction wraps; import checks the count before it
  // calls this.
  VARIANT* const source = &params.rgvarg[params.cArgs - 1 - index];
  // Works on a copy, so the conversion in place on the next line leaves the caller's argument as
  // it was.
  HRESULT hr = VariantCopyInd(&out.value, source);
  if (SUCCEEDED(hr)) hr = VariantChangeType(&out.value, &out.value, 0, type);
  return hr;
}

// A null BSTR is COM's other form of the empty string. The length comes from the BSTR itself, so
// embedded null characters are kept.
std::string text_of(const BSTR text) {
  return text ? win32::from_wide(std::wstring_view(text, SysStringLen(text))) : std::string();
}

// Reports a failure as a COM exception, which a script sees as a runtime error with this
// description. The caller may pass no EXCEPINFO and then gets just the code; otherwise it takes
// over the two strings and must free them.
HRESULT raise(EXCEPINFO* exception, const wchar_t* description) {
  if (exception) {
    *exception = EXCEPINFO{};
    exception->bstrSource = SysAllocString(L"Broker.Application");
    exception->bstrDescription = SysAllocString(description);
    exception->scode = E_FAIL;
  }
  return DISP_E_EXCEPTION;
}

}  // namespace

// The event is manual-reset and starts unsignalled: the count is zero at first too, and a server
// still waiting for its first client must not look finished.
ServerLife::ServerLife() : idle_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

ServerLife::~ServerLife() {
  if (idle_) CloseHandle(idle_);
}

void ServerLife::acquire() { outside_.fetch_add(1); }

void ServerLife::release() {
  // fetch_sub returns the value before the subtraction, so 1 means that this call brought the
  // count to zero.
  if (outside_.fetch_sub(1) == 1 && idle_) SetEvent(idle_);
}

HRESULT BrokerApplication::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
    *out = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Each reference is counted twice, in refs_ for the return value and in life_ for the server's
// lifetime, so Release has to undo both.
ULONG BrokerApplication::AddRef() {
  life_.acquire();
  return refs_.fetch_add(1) + 1;
}

// Reaching zero deletes nothing, since the object is not on the heap. The result is taken before
// life_ is released, because that call may signal the server to end.
ULONG BrokerApplication::Release() {
  const ULONG left = refs_.fetch_sub(1) - 1;
  life_.release();
  return left;
}

// Zero means that there is no type information, so clients must look names up at run time;
// GetTypeInfo accordingly rejects any index.
HRESULT BrokerApplication::GetTypeInfoCount(UINT* count) {
  if (!count) return E_POINTER;
  *count = 0;
  return S_OK;
}

HRESULT BrokerApplication::GetTypeInfo(UINT, LCID, ITypeInfo** info) {
  if (info) *info = nullptr;
  return DISP_E_BADINDEX;
}

// The first name is the member and the rest would be its parameters. Every id is filled in even on
// failure, and one unresolved name makes the whole call return DISP_E_UNKNOWNNAME.
HRESULT BrokerApplication::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (count == 0 || !names || !ids) return E_INVALIDARG;
  HRESULT hr = S_OK;
  if (same_name(names[0], L"Import")) {
    ids[0] = kImport;
  } else if (same_name(names[0], L"RefreshAll")) {
    ids[0] = kRefreshAll;
  } else {
    // Recorded so a test sees a script asking for anything else.
    log_.append("unknown-name", {win32::from_wide(names[0])});
    ids[0] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  // Neither method has named parameters.
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

HRESULT BrokerApplication::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params,
                                  VARIANT* result, EXCEPINFO* exception, UINT* bad_argument) {
  if (!IsEqualIID(iid, IID_NULL)) return DISP_E_UNKNOWNINTERFACE;
  if (!params) return E_INVALIDARG;
  // Tests one bit instead of comparing the whole value, because a caller may combine
  // DISPATCH_METHOD with DISPATCH_PROPERTYGET.
  if (!(flags & DISPATCH_METHOD)) return DISP_E_MEMBERNOTFOUND;
  if (params->cNamedArgs != 0) return DISP_E_NONAMEDARGS;
  if (params->cArgs != 0 && !params->rgvarg) return E_INVALIDARG;
  // The pointer is null when the caller wants no return value. Initialising it here means
  // RefreshAll, which sets none, hands back an empty VARIANT.
  if (result) VariantInit(result);
  switch (id) {
    case kImport:
      return import(*params, result, exception, bad_argument);
    case kRefreshAll:
      return refresh_all(*params, exception);
    default:
      log_.append("unknown-member", {std::to_string(id)});
      return DISP_E_MEMBERNOTFOUND;
  }
}

HRESULT BrokerApplication::import(const DISPPARAMS& params, VARIANT* result, EXCEPINFO* exception,
                                  UINT* bad_argument) {
  if (params.cArgs != 3) {
    log_.append("bad-call", {"Import", std::to_string(params.cArgs) + " arguments"});
    return DISP_E_BADPARAMCOUNT;
  }
  ScopedVariant action;
  ScopedVariant file;
  ScopedVariant format;
  // Ties each argument, in call order, to its type and to the variant above that receives it. The
  // later reads of lVal and bstrVal are valid only because these conversions succeeded.
  const struct {
    UINT index;
    VARTYPE type;
    ScopedVariant& out;
  } wanted[] = {{0, VT_I4, action}, {1, VT_BSTR, file}, {2, VT_BSTR, format}};
  for (const auto& w : wanted) {
    if (FAILED(argument_as(params, w.index, w.type, w.out))) {
      log_.append("bad-call", {"Import", "argument " + std::to_string(w.index) + " has the wrong type"});
      // COM expects the position within rgvarg, which runs backwards: a bad first argument is
      // reported as 2.
      if (bad_argument) *bad_argument = params.cArgs - 1 - w.index;
      return DISP_E_TYPEMISMATCH;
    }
  }
  // Recorded ahead of the refusal below, so a test can see refused calls too. If the record cannot
  // be written the call fails, so it is not lost silently.
  if (!log_.append("Import", {std::to_string(action.value.lVal), text_of(file.value.bstrVal),
                              text_of(format.value.bstrVal)})) {
    return raise(exception, L"The stand-in could not record the call");
  }
  if (behaviour_.refuse_import) return raise(exception, L"Import refused");
  if (result) {
    result->vt = VT_I4;
    result->lVal = 0;
  }
  return S_OK;
}

HRESULT BrokerApplication::refresh_all(const DISPPARAMS& params, EXCEPINFO* exception) {
  if (params.cArgs != 0) {
    log_.append("bad-call", {"RefreshAll", std::to_string(params.cArgs) + " arguments"});
    return DISP_E_BADPARAMCOUNT;
  }
  if (!log_.append("RefreshAll", {})) return raise(exception, L"The stand-in could not record the call");
  if (behaviour_.refuse_refresh) return raise(exception, L"RefreshAll refused");
  return S_OK;
}

HRESULT BrokerClassFactory::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// Unlike the application's references, the factory's are not passed to life_, so holding the
// factory alone does not keep the server alive; a client uses LockServer for that.
ULONG BrokerClassFactory::AddRef() { return refs_.fetch_add(1) + 1; }

ULONG BrokerClassFactory::Release() { return refs_.fetch_sub(1) - 1; }

// Creates nothing: QueryInterface adds a reference to the shared object, and that reference also
// counts in life_. The output is cleared first so that a refused aggregation leaves null behind.
HRESULT BrokerClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  return application_.QueryInterface(iid, out);
}

// Each lock must be matched by an unlock, or the count never gets back to zero and the idle event
// is not signalled.
HRESULT BrokerClassFactory::LockServer(BOOL lock) {
  if (lock) {
    life_.acquire();
  } else {
    life_.release();
  }
  return S_OK;
}

}  // namespace tarvine::fakes
