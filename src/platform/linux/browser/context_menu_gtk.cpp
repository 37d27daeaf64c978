#include "platform/linux/browser/context_menu_gtk.hpp"

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "platform/linux/support/handles_gtk.hpp"
#include "platform/linux/view/new_window_gtk.hpp"
#include "platform/linux/backend/observer_gtk.hpp"

namespace platform::linux_ {

struct MenuOwners {
  shell::BackendHost* host;
  NewWindowGtk* new_windows;
};

namespace {

/// One menu's link: what the item opens when chosen.
struct LinkChoice {
  NewWindowGtk* new_windows;
  std::string address;
};

bool opens_a_window(WebKitContextMenuAction action) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
      return true;
    default:
      return false;
  }
}

/// True for a stock item that would do nothing here and now.
bool does_nothing(WebKitWebView* view, WebKitContextMenuAction action, const char* link) {
  switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK: return !webkit_web_view_can_go_back(view);
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD: return !webkit_web_view_can_go_forward(view);
    case WEBKIT_CONTEXT_MENU_ACTION_STOP: return !webkit_web_view_is_loading(view);
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK: {
      // Only what the engine can fetch can be saved (not mailto:, tel:, javascript:).
      const std::string_view address = link != nullptr ? link : "";
      return !(address.starts_with("http:") || address.starts_with("https:") || address.starts_with("blob:") ||
               address.starts_with("data:"));
    }
    default:
      return false;
  }
}

const char* link_label(const shell::NewWindowDecision& d) {
  if (d.route == shell::NewWindowRoute::kMainWindow) return "リンクを開く / Open Link";
  if (d.address.starts_with("http:") || d.address.starts_with("https:")) {
    return "ブラウザーで開く / Open Link in Browser";
  }
  return "既定のアプリで開く / Open with Default App";
}

void on_open_link(GSimpleAction*, GVariant*, gpointer data) {
  auto* choice = static_cast<LinkChoice*>(data);
  // The user chose it: a request the user made, routed like the page's own.
  const shell::NewWindowDecision d = choice->new_windows->open_for_user(choice->address);
  trace::context_menu_open(static_cast<int>(d.route), choice->address);
}

void on_download_link(GSimpleAction*, GVariant*, gpointer data) {
  auto* choice = static_cast<LinkChoice*>(data);
  trace::context_menu_download(choice->address);
  choice->new_windows->download_for_user(choice->address);
}

/// The "download linked file" item for `address`: the engine's own would
/// start the download with no gesture and no page behind it, which the
/// download rule refuses as a page's doing.
WebKitContextMenuItem* download_item(const MenuOwners& owners, const char* address) {
  GObjectHandle<GSimpleAction> action(g_simple_action_new("harumona-download-link", nullptr));
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(&on_download_link),
                        new LinkChoice{owners.new_windows, address},
                        [](gpointer data, GClosure*) { delete static_cast<LinkChoice*>(data); }, GConnectFlags(0));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()),
                                                   "リンク先を保存 / Download Linked File", nullptr);
}

/// The routed "open link" item for `address`, or nullptr when it would open nothing.
WebKitContextMenuItem* link_item(const MenuOwners& owners, const char* address, const std::string& opener) {
  const shell::NewWindowDecision d = owners.host->new_window_route({address, opener, true});
  if (d.route != shell::NewWindowRoute::kMainWindow && d.route != shell::NewWindowRoute::kDefaultHandler) {
    return nullptr;
  }
  GObjectHandle<GSimpleAction> action(g_simple_action_new("harumona-open-link", nullptr));
  g_signal_connect_data(action.get(), "activate", G_CALLBACK(&on_open_link), new LinkChoice{owners.new_windows, address},
                        [](gpointer data, GClosure*) { delete static_cast<LinkChoice*>(data); },
                        GConnectFlags(0));
  return webkit_context_menu_item_new_from_gaction(G_ACTION(action.get()), link_label(d), nullptr);
}

gboolean on_context_menu(WebKitWebView* view, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult* hit,
                         gpointer owners) {
  const char* link = webkit_hit_test_result_context_is_link(hit) ? webkit_hit_test_result_get_link_uri(hit) : nullptr;
  const std::string opener = NewWindowGtk::top_origin(view);
  std::string shown;
  // A copy of the list: items are removed and inserted while walking it.
  GListHandle items(g_list_copy(webkit_context_menu_get_items(menu)));
  for (GList* i = items.get(); i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    const WebKitContextMenuAction action = webkit_context_menu_item_get_stock_action(item);
    if (opens_a_window(action) || action == WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT ||
        does_nothing(view, action, link)) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    if (action == WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK) {
      // The engine's own loads the link in the frame it is in, wherever it
      // points; ours goes where the user's new window would.
      const int at = g_list_index(webkit_context_menu_get_items(menu), item);
      WebKitContextMenuItem* routed = link != nullptr ? link_item(*static_cast<MenuOwners*>(owners), link, opener)
                                                      : nullptr;
      webkit_context_menu_remove(menu, item);
      if (routed == nullptr) continue;
      webkit_context_menu_insert(menu, routed, at);
      shown += " open-link";
      continue;
    }
    if (action == WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK && link != nullptr) {
      const int at = g_list_index(webkit_context_menu_get_items(menu), item);
      webkit_context_menu_remove(menu, item);
      webkit_context_menu_insert(menu, download_item(*static_cast<MenuOwners*>(owners), link), at);
      shown += " download-link";
      continue;
    }
    shown += " " + std::to_string(static_cast<int>(action));
  }
  // No separator left first, last or twice in a row after the removals.
  GListHandle left(g_list_copy(webkit_context_menu_get_items(menu)));
  bool after_separator = true;
  for (GList* i = left.get(); i != nullptr; i = i->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(i->data);
    const bool separator = webkit_context_menu_item_is_separator(item) != FALSE;
    if (separator && after_separator) {
      webkit_context_menu_remove(menu, item);
      continue;
    }
    after_separator = separator;
  }
  while (WebKitContextMenuItem* last = webkit_context_menu_last(menu)) {
    if (!webkit_context_menu_item_is_separator(last)) break;
    webkit_context_menu_remove(menu, last);
  }
  trace::context_menu(std::string_view(shown).substr(shown.empty() ? 0 : 1));  // without the first item's space
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;  // an empty menu is not shown
}

}  // namespace

shell::BackendResult<std::unique_ptr<ContextMenuGtk>> ContextMenuGtk::attach(ViewContextGtk& view) {
  if (view.new_windows == nullptr) return joins_after("the context menu", "the new windows");
  std::unique_ptr<ContextMenuGtk> made(new ContextMenuGtk());
  made->owners_ = std::make_unique<MenuOwners>(MenuOwners{view.services.host, view.new_windows});
  made->menu_ = SignalConnection(view.view, "context-menu", G_CALLBACK(&on_context_menu), made->owners_.get());
  return made;
}

ContextMenuGtk::~ContextMenuGtk() = default;

}  // namespace platform::linux_
