/*
 * Decides, for each engine end, whether a window reloads, shows the crash message page or does
 * nothing, keeping a sliding record of unrequested ends. pending_ marks a message page that has
 * been asked for, and shown_ marks one that has committed; on_committed turns the first into the
 * second only when the committed address matches.
 */
#include "shell/policy/crash_recovery.hpp"

#include "shell/policy/failure_page.hpp"

namespace shell {

std::string_view engine_end_name(EngineEnd reason) {
  switch (reason) {
    case EngineEnd::crashed: return "crashed";
    case EngineEnd::out_of_memory: return "out_of_memory";
    case EngineEnd::browser_exited: return "browser_exited";
    case EngineEnd::requested: return "requested";
  }
  // Reached only for a value outside the enumerators, which then reads as a crash.
  return "crashed";
}

std::string_view engine_end_text(EngineEnd reason) {
  switch (reason) {
    case EngineEnd::out_of_memory:
      return "メモリが不足したためページが停止しました / The page ran out of memory";
    case EngineEnd::browser_exited:
      return "ブラウザーエンジンが終了しました / The browser engine exited";
    case EngineEnd::requested:
      return "ページは停止されました / The page was stopped";
    case EngineEnd::crashed:
      break;
  }
  return "ページがクラッシュしました / The page crashed";
}

CrashRecovery::Decision CrashRecovery::on_ended(EngineEnd reason, std::string_view address, Clock::time_point now) {
  if (reason == EngineEnd::requested) return {};
  // The message page's own process ended: show it again, count nothing and
  // reload nothing (the user decides with Retry).
  if (pending_ || shown_) {
    pending_ = true;
    shown_ = false;
    return {Decision::Action::show_message, message_address_,
            crash_page_html(message_address_, message_reason_)};
  }
  if (address.empty()) return {};

  while (!ends_.empty() && now - ends_.front() >= kWindow) ends_.pop_front();
  ends_.push_back(now);
  if (ends_.size() <= kReloadsAllowed) return {Decision::Action::reload, std::string(address), {}};

  message_address_ = std::string(address);
  message_reason_ = reason;
  pending_ = true;
  return {Decision::Action::show_message, message_address_, crash_page_html(message_address_, reason)};
}

void CrashRecovery::on_committed(std::string_view address) {
  shown_ = pending_ && address == message_address_;
  pending_ = false;
  if (!shown_) message_address_.clear();
}

}  // namespace shell
