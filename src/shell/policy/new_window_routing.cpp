#include "shell/policy/new_window_routing.hpp"

#include "shell/access.hpp"
#include "shell/opener.hpp"
#include "url/url.hpp"

namespace shell {

bool is_empty_window_address(std::string_view address) {
  if (address.empty()) return true;
  auto parsed = url::Url::parse(address);
  return parsed && parsed->scheme() == "about" && parsed->pathname() == "blank";
}

NewWindowDecision route_new_window(const NewWindowRequest& request, std::string_view local_origin,
                                   const AdmittedOrigins& admitted, const opener::UrlScope& scope) {
  if (!request.user_initiated) return {};
  if (is_local_page(request.opener_origin, local_origin)) return {};
  if (is_empty_window_address(request.address)) return {NewWindowRoute::kFollow, {}};
  auto target = url::Url::parse(request.address);
  if (!target) return {};
  // Only the service's network addresses load in the window: a blob: or
  // data: document of the service's origin would replace the application
  // with content it made for another window.
  const std::string& scheme = target->scheme();
  if ((scheme == "http" || scheme == "https") && admitted.admits(target->origin())) {
    return {NewWindowRoute::kMainWindow, target->href()};
  }
  std::string href;
  if (scope.allows(request.address, &href)) return {NewWindowRoute::kDefaultHandler, std::move(href)};
  return {};
}

}  // namespace shell
