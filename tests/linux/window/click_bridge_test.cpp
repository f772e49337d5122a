// The page view's click bridge, its script run in a bare JavaScript context with a stand-in for
// the page: where it listens, and which clicks it holds back for the dialog.
#include <gtest/gtest.h>
#include <jsc/jsc.h>

#include <string>
#include <vector>

#include "platform/linux/support/gobject_ptr.h"
#include "platform/linux/window/html_view.h"

namespace platform::linux_desktop {
namespace {

// The page as the script sees it: its address, the listeners it adds, and the messages it posts
// to the dialog. URL keeps what the bridge uses of it: an address with its fragment cut.
constexpr char kStandInPage[] = R"JS(
var listeners = [];
var posted = [];
var location = { href: PAGE };
class URL {
  constructor(address) {
    if (address.indexOf(':') < 1) throw new TypeError('not an address');
    const cut = address.indexOf('#');
    this.base = cut < 0 ? address : address.slice(0, cut);
    this.hash = cut < 0 ? '' : address.slice(cut);
  }
  get href() { return this.base + this.hash; }
}
var window = {
  addEventListener: (type, fn, capture) => { if (!capture) throw new Error('the window listens only to capture'); },
  webkit: { messageHandlers: { tarselClick: { postMessage: (id) => { posted.push(id); return new Promise(() => {}); } } } },
};
var document = { addEventListener: (type, fn) => { if (type === 'click') listeners.push(fn); } };
// A click as the page delivers it: whether the user made it, and the id of its target.
function click(trusted, id) {
  const target = { nodeType: 1, id: id, isConnected: true, click: () => {} };
  const ev = { isTrusted: trusted, target: target, defaultPrevented: false, preventDefault() { this.defaultPrevented = true; } };
  for (const fn of listeners) fn(ev);
  return ev.defaultPrevented;
}
)JS";

class BridgeRun {
 public:
  BridgeRun(const std::string& page, const std::vector<std::string>& ownPages, const std::vector<std::string>& ids)
      : context_(jsc_context_new()) {
    GObjectPtr<JSCValue> address(jsc_value_new_string(context_.get(), page.c_str()));
    jsc_context_set_value(context_.get(), "PAGE", address.get());
    Run(kStandInPage);
    Run(ClickBridgeSource(ownPages, ids));
  }

  std::string Run(const std::string& code) {
    GObjectPtr<JSCValue> result(jsc_context_evaluate(context_.get(), code.c_str(), static_cast<gssize>(code.size())));
    if (JSCException* error = jsc_context_get_exception(context_.get())) {
      ADD_FAILURE() << jsc_exception_report(error);
      jsc_context_clear_exception(context_.get());
      return {};
    }
    gchar* text = jsc_value_to_string(result.get());
    std::string value(text != nullptr ? text : "");
    g_free(text);
    return value;
  }

 private:
  GObjectPtr<JSCContext> context_;
};

TEST(ClickBridge, ListensOnlyInTheDialogsOwnPages) {
  const std::string page = "file:///opt/tarsel/Tarsel.html";
  const std::string placeholder = "res:///opt/tarsel/tarsel/104";
  const std::string odd = "file:///opt/it's \"odd\" \\ </script>\u2028/Tarsel.html";
  const struct {
    std::string location;
    std::vector<std::string> ownPages;
    bool listens;
  } cases[] = {
      {page, {placeholder, page}, true},
      {placeholder, {placeholder, page}, true},
      {page + "#ok", {placeholder, page}, true},  // the same document at a fragment
      {"file:///opt/tarsel/Other.html", {placeholder, page}, false},
      {"http://tarsel-home.test/", {placeholder, page}, false},
      {"about:blank", {placeholder, page}, false},
      {page, {}, false},
      {odd, {odd}, true},  // the address reaches the script intact
      {page, {"file:///opt/tarsel/\xff\xfe.html", placeholder}, false},  // not UTF-8: matches nothing
  };
  for (const auto& c : cases) {
    BridgeRun run(c.location, c.ownPages, {"ButtonOK"});
    EXPECT_EQ(run.Run("listeners.length"), c.listens ? "1" : "0") << c.location;
  }
}

TEST(ClickBridge, HoldsBackOnlyTheUsersClicksOnHandledElements) {
  const std::string page = "file:///opt/tarsel/Tarsel.html";
  BridgeRun run(page, {page}, {"ButtonOK", "ButtonCancel", "ButtonStart"});
  const struct {
    const char* click;
    const char* heldBack;
  } cases[] = {
      {"click(true, 'ButtonStart')", "true"},
      {"click(false, 'ButtonStart')", "false"},  // a page's script clicked it
      {"click(true, 'buttonstart')", "false"},   // ids compare exactly
      {"click(true, 'Plain')", "false"},
      {"click(true, '')", "false"},
      {"click(true, 'ButtonCancel')", "true"},
  };
  for (const auto& c : cases) EXPECT_EQ(run.Run(c.click), c.heldBack) << c.click;
  EXPECT_EQ(run.Run("posted.join(',')"), "ButtonStart,ButtonCancel");
}

}  // namespace
}  // namespace platform::linux_desktop
