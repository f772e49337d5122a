// The COM pieces under the browser control: remote proxies cut by CoDisconnectObject, the
// automation part of CCmdTarget, the connection point, the bRefCount rule of
// AfxConnectionAdvise/Unadvise, and activation through the class table.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "framework/cmd_target.h"
#include "framework/connection.h"
#include "platform/com_ptr.h"
#include "platform/com_runtime.h"
#include "platform/connection_point.h"
#include "platform/sim/sim_connection_point.h"

namespace {

// Checks reference counts and result codes as event sinks are marshalled, connected, fired at and
// destroyed. PingSink is the receiving end; Call invokes it directly or through a proxy, while
// Source or a bare connection point fires events at it. A new sink starts with a count of 1, so an
// expected count reads as that one plus the references others still hold. ComTest enters the
// apartment before a test and afterwards reads process-wide live counters, so a test must let go
// of what it made by the end of its body.
constexpr DISPID kPing = 1;
constexpr DISPID kBaseOnly = 2;

// A sink whose dispatch map has one member of its own and one inherited from its base's map.
class PingSink : public CCmdTarget {
 public:
  PingSink() { EnableAutomation(); }
  const AFX_DISPMAP* GetDispatchMap() const override { return &map; }

  // The pointer is borrowed: GetInterface adds no reference, so callers use it without Release and
  // the count stays at 1.
  IUnknown* Unknown() { return GetInterface(&IID_IUnknown); }
  IDispatch* Dispatch() { return static_cast<IDispatch*>(GetInterface(&IID_IDispatch)); }

  int pings = 0;
  int baseCalls = 0;
  std::function<void()> onPing;

 private:
  void Ping() {
    ++pings;
    // Counted first, so the ping is on record whatever the handler then does to the connection.
    // The test for an empty handler matters because calling an empty std::function throws.
    if (onPing) onPing();
  }
  void BaseOnly() { ++baseCalls; }

  static const AFX_DISPMAP_ENTRY baseEntries[];
  static const AFX_DISPMAP baseMap;
  static const AFX_DISPMAP_ENTRY entries[];
  static const AFX_DISPMAP map;
};

const AFX_DISPMAP_ENTRY PingSink::baseEntries[] = {{"BaseOnly", kBaseOnly, VT_EMPTY, &AfxDispatchThunk<&PingSink::BaseOnly>}};
// The null base ends the chain. Looking up kBaseOnly (2) misses in entries, follows map to baseMap
// and matches there.
const AFX_DISPMAP PingSink::baseMap{nullptr, baseEntries};
const AFX_DISPMAP_ENTRY PingSink::entries[] = {{"Ping", kPing, VT_EMPTY, &AfxDispatchThunk<&PingSink::Ping>}};
const AFX_DISPMAP PingSink::map{&baseMap, entries};

HRESULT Call(IDispatch* target, DISPID id) {
  DISPPARAMS none{};
  VARIANT result;
  // Starts as VT_I4 so that the VT_EMPTY check below proves Invoke wrote the result; a variant
  // left untouched would fail it.
  result.vt = VT_I4;
  HRESULT hr = target->Invoke(id, DISPATCH_METHOD, &none, &result);
  if (SUCCEEDED(hr)) {
    EXPECT_EQ(result.vt, VT_EMPTY);
  }
  return hr;
}

class ComTest : public ::testing::Test {
 protected:
  void SetUp() override { CoInitialize(nullptr); }
  void TearDown() override {
    // Runs after the test body's locals are destroyed. The class table must be emptied here
    // because a registered factory may capture such a local by reference, and a later test must
    // not be able to call it.
    CoUninitialize();
    platform::ClearComClasses();
    EXPECT_EQ(platform::LiveRemoteProxies(), 0);
    EXPECT_EQ(CCmdTarget::LiveAutomationObjects(), 0);
    EXPECT_EQ(platform::ConnectionPoint::LiveConnectionPoints(), 0);
  }
};

TEST_F(ComTest, DispatchFindsMembersInTheMapAndItsBasesAndRefusesUnknownOnes) {
  auto sink = std::make_unique<PingSink>();
  EXPECT_EQ(sink->RefCount(), 1u);
  EXPECT_EQ(static_cast<IUnknown*>(sink->Dispatch()), sink->Unknown());
  EXPECT_EQ(Call(sink->Dispatch(), kPing), S_OK);
  EXPECT_EQ(Call(sink->Dispatch(), kBaseOnly), S_OK);
  // 253 is in neither map, so the search runs off the end of the chain.
  EXPECT_EQ(Call(sink->Dispatch(), 253), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(sink->pings, 1);
  EXPECT_EQ(sink->baseCalls, 1);

  IUnknown* other = nullptr;
  EXPECT_EQ(sink->Unknown()->QueryInterface(DIID_DWebBrowserEvents2, reinterpret_cast<void**>(&other)), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(sink->GetInterface(&DIID_DWebBrowserEvents2), nullptr);
  EXPECT_EQ(sink->RefCount(), 1u);
}

TEST_F(ComTest, DisconnectGivesTheSinkBackAndLateCallsAnswerDisconnected) {
  auto sink = std::make_unique<PingSink>();
  // Adopt takes over the reference that comes with the new proxy instead of adding one, so Reset
  // alone destroys the proxy. The proxy in turn holds one reference on the sink: 1 + 1 = 2.
  auto proxy = platform::ComPtr<IDispatch>::Adopt(platform::MarshalSinkForRemote(sink->Unknown()));
  ASSERT_TRUE(proxy);
  EXPECT_EQ(sink->RefCount(), 2u);
  EXPECT_EQ(Call(proxy.get(), kPing), S_OK);

  EXPECT_EQ(CoDisconnectObject(sink->Unknown(), 0), S_OK);
  EXPECT_EQ(sink->RefCount(), 1u);
  EXPECT_EQ(Call(proxy.get(), kPing), RPC_E_DISCONNECTED);
  EXPECT_EQ(sink->pings, 1);
  EXPECT_EQ(platform::LiveRemoteProxies(), 1);  // the server still holds its proxy
  // The disconnection already returned the proxy's reference. Giving it back again here would take
  // the sink's count from 1 to 0.
  proxy.Reset();
  EXPECT_EQ(sink->RefCount(), 1u);
}

TEST_F(ComTest, DeletingASinkThatAServerStillHoldsCutsTheServerOff) {
  auto sink = std::make_unique<PingSink>();
  auto first = platform::ComPtr<IDispatch>::Adopt(platform::MarshalSinkForRemote(sink->Unknown()));
  auto second = platform::ComPtr<IDispatch>::Adopt(platform::MarshalSinkForRemote(sink->Unknown()));
  EXPECT_EQ(sink->RefCount(), 3u);
  // Deletes the sink outright although its count is 3. The proxies outlive it and must answer by
  // themselves, without touching the freed object.
  sink.reset();
  EXPECT_EQ(CCmdTarget::LiveAutomationObjects(), 0);
  EXPECT_EQ(Call(first.get(), kPing), RPC_E_DISCONNECTED);
  EXPECT_EQ(Call(second.get(), kPing), RPC_E_DISCONNECTED);
}

TEST_F(ComTest, DisconnectDuringACallOfTheSinkLetsTheCallFinish) {
  auto sink = std::make_unique<PingSink>();
  auto proxy = platform::ComPtr<IDispatch>::Adopt(platform::MarshalSinkForRemote(sink->Unknown()));
  // Cuts the proxy off from inside the Invoke it is forwarding. The call under way still reports
  // S_OK; only the next one is refused.
  sink->onPing = [&] { CoDisconnectObject(sink->Unknown(), 0); };
  EXPECT_EQ(Call(proxy.get(), kPing), S_OK);
  EXPECT_EQ(sink->RefCount(), 1u);
  EXPECT_EQ(Call(proxy.get(), kPing), RPC_E_DISCONNECTED);
}

// A tiny event source: a connection point container over platform::ConnectionPoint.
class Source final : public IConnectionPointContainer {
 public:
  Source() : point(sim::SimConnectionPoint::Create(DIID_DWebBrowserEvents2)) {}
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown || riid == IID_IConnectionPointContainer) {
      *ppv = static_cast<IConnectionPointContainer*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  // Source lives on the test's stack, so its counts are fixed answers and never control its
  // lifetime.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override {
    *ppCP = nullptr;
    if (failFind || riid != DIID_DWebBrowserEvents2) return CONNECT_E_NOCONNECTION;
    // The caller receives a reference of its own and must release it; the point member keeps
    // another.
    point->AddRef();
    *ppCP = point.get();
    return S_OK;
  }
  // The simulator's point, which can refuse every Advise.
  platform::ComPtr<sim::SimConnectionPoint> point;
  bool failFind = false;
};

TEST_F(ComTest, ConnectionKeepsOrGivesBackTheSinkReferenceByTheRefCountFlag) {
  struct Case {
    BOOL bRefCount;
    ULONG whileConnected;
  };
  // With TRUE the connection's reference stays counted: 1 + 1 = 2. With FALSE it is given back
  // after connecting, leaving 1, and Unadvise has to add it again before the connection releases
  // it. Both calls must therefore get the same flag.
  for (const Case c : {Case{TRUE, 2}, Case{FALSE, 1}}) {
    SCOPED_TRACE(c.bRefCount);
    Source source;
    auto sink = std::make_unique<PingSink>();
    DWORD cookie = 0;
    ASSERT_TRUE(AfxConnectionAdvise(&source, DIID_DWebBrowserEvents2, sink->Unknown(), c.bRefCount, &cookie));
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(sink->RefCount(), c.whileConnected);
    EXPECT_EQ(source.point->Fire(kPing), (std::vector<HRESULT>{S_OK}));
    EXPECT_TRUE(AfxConnectionUnadvise(&source, DIID_DWebBrowserEvents2, sink->Unknown(), c.bRefCount, cookie));
    EXPECT_EQ(sink->RefCount(), 1u);
    EXPECT_EQ(source.point->ConnectionCount(), 0);
    // A second Unadvise with the same cookie fails and leaves the count alone.
    EXPECT_FALSE(AfxConnectionUnadvise(&source, DIID_DWebBrowserEvents2, sink->Unknown(), c.bRefCount, cookie));
    // In the FALSE case, a reference added for the failed Unadvise and not taken back would show
    // as 2 here.
    EXPECT_EQ(sink->RefCount(), 1u);
    EXPECT_EQ(sink->pings, 1);
  }
}

TEST_F(ComTest, SinkConnectedWithoutItsReferenceCanBeDeletedWhileConnected) {
  // Its only counted reference is the connection's: the deletion's disconnection gives it
  // back, which must not free the object a second time.
  Source source;
  auto sink = std::make_unique<PingSink>();
  DWORD cookie = 0;
  ASSERT_TRUE(AfxConnectionAdvise(&source, DIID_DWebBrowserEvents2, sink->Unknown(), FALSE, &cookie));
  sink.reset();
  // The sink was never unadvised, so the point still lists the connection and gets one answer,
  // from the proxy.
  EXPECT_EQ(source.point->Fire(kPing), (std::vector<HRESULT>{RPC_E_DISCONNECTED}));
}

TEST_F(ComTest, FailedConnectionLeavesCookieAndSinkAlone) {
  for (bool failFind : {true, false}) {
    SCOPED_TRACE(failFind);
    Source source;
    source.failFind = failFind;
    // The two rounds fail at different steps: first no connection point is found, then the point
    // is found but refuses Advise.
    if (!failFind) source.point->SetRefuseAdvise(true);
    auto sink = std::make_unique<PingSink>();
    DWORD cookie = 77;
    EXPECT_FALSE(AfxConnectionAdvise(&source, DIID_DWebBrowserEvents2, sink->Unknown(), FALSE, &cookie));
    // FALSE asks for the reference to be given back after connecting. Doing so after a failure
    // would drop the count to 0.
    EXPECT_EQ(sink->RefCount(), 1u);
    EXPECT_EQ(platform::LiveRemoteProxies(), 0);
  }
}

TEST_F(ComTest, FiringSurvivesSinksUnadvisedAndThePointReleasedDuringIt) {
  auto point = platform::ConnectionPoint::Create(DIID_DWebBrowserEvents2);
  auto first = std::make_unique<PingSink>();
  auto second = std::make_unique<PingSink>();
  DWORD firstCookie = 0, secondCookie = 0;
  ASSERT_EQ(point->Advise(first->Unknown(), &firstCookie), S_OK);
  ASSERT_EQ(point->Advise(second->Unknown(), &secondCookie), S_OK);
  EXPECT_NE(firstCookie, secondCookie);

  // The first sink's handler unadvises both and lets go of the last reference on the point.
  first->onPing = [&] {
    point->Unadvise(secondCookie);
    point->Unadvise(firstCookie);
    point.Reset();
  };
  // The handler empties point while Fire is running, so the call goes through a plain pointer.
  // Fire must keep the object alive until it returns; afterwards raw dangles and must not be used.
  platform::ConnectionPoint* raw = point.get();
  // One result only: the second connection is removed before its turn comes.
  EXPECT_EQ(raw->Fire(kPing), (std::vector<HRESULT>{S_OK}));
  EXPECT_EQ(first->pings, 1);
  EXPECT_EQ(second->pings, 0);
  EXPECT_EQ(platform::ConnectionPoint::LiveConnectionPoints(), 0);
  EXPECT_EQ(first->RefCount(), 1u);
  EXPECT_EQ(second->RefCount(), 1u);
}

TEST_F(ComTest, SinkWithoutDispatchCannotConnect) {
  struct Plain final : IUnknown {
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
      *ppv = riid == IID_IUnknown ? this : nullptr;
      return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
  } plain;
  auto point = platform::ConnectionPoint::Create(DIID_DWebBrowserEvents2);
  // Starts at 5 so that the 0 expected below shows the failed Advise cleared it.
  DWORD cookie = 5;
  EXPECT_EQ(point->Advise(&plain, &cookie), CONNECT_E_CANNOTCONNECT);
  EXPECT_EQ(cookie, 0u);
  EXPECT_EQ(point->Unadvise(1), CONNECT_E_NOCONNECTION);
}

TEST_F(ComTest, CreationGoesThroughTheClassTableInsideTheApartmentOnly) {
  // Starts non-null to prove that a failed creation writes null.
  void* made = reinterpret_cast<void*>(1);
  EXPECT_EQ(CoCreateInstance(CLSID_InternetExplorer, nullptr, CLSCTX_SERVER, IID_IWebBrowser2, &made),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(made, nullptr);

  auto sink = std::make_unique<PingSink>();
  platform::RegisterComClass(CLSID_InternetExplorer,
                             [&](REFIID riid, void** ppv) { return sink->Unknown()->QueryInterface(riid, ppv); });
  IDispatch* dispatch = nullptr;
  ASSERT_EQ(CoCreateInstance(CLSID_InternetExplorer, nullptr, CLSCTX_SERVER, IID_IDispatch,
                             reinterpret_cast<void**>(&dispatch)),
            S_OK);
  // The factory's QueryInterface added a reference for the caller: 1 + 1 = 2. The Release below
  // returns it.
  EXPECT_EQ(sink->RefCount(), 2u);
  dispatch->Release();

  // Outside the apartment nothing is created.
  CoUninitialize();
  EXPECT_EQ(platform::ApartmentDepth(), 0);
  EXPECT_TRUE(FAILED(CoCreateInstance(CLSID_InternetExplorer, nullptr, CLSCTX_SERVER, IID_IDispatch,
                                      reinterpret_cast<void**>(&dispatch))));
  // The variable still held the released pointer from the first creation, so null here shows the
  // failed call overwrote it.
  EXPECT_EQ(dispatch, nullptr);
  // Replaces the entry undone above, so that TearDown's CoUninitialize has one to match.
  CoInitialize(nullptr);
  // S_FALSE still counts as an entry and needs its own CoUninitialize: the depth goes 1, 2, 1.
  EXPECT_EQ(CoInitialize(nullptr), S_FALSE);  // nested entry
  CoUninitialize();
  EXPECT_EQ(platform::ApartmentDepth(), 1);
}

// Compares constants only, so it needs neither the apartment nor the fixture. Data4[7] is the last
// byte of an identifier.
TEST(ComIdentifiers, HaveThePublishedValues) {
  EXPECT_EQ(CLSID_InternetExplorer.Data1, 0x0002DF01u);
  EXPECT_EQ(IID_IWebBrowser2.Data1, 0xD30C1661u);
  EXPECT_EQ(IID_IWebBrowser2.Data4[7], 0x6E);
  EXPECT_EQ(DIID_DWebBrowserEvents2.Data1, 0x34A715A0u);
  EXPECT_EQ(DIID_DWebBrowserEvents2.Data4[7], 0x4D);
  EXPECT_EQ(IID_IDispatch.Data1, 0x00020400u);
  EXPECT_EQ(IID_IConnectionPoint.Data1, 0xB196B286u);
  EXPECT_EQ(IID_IConnectionPointContainer.Data1, 0xB196B284u);
  EXPECT_NE(IID_IUnknown, IID_IDispatch);
}

}  // namespace
