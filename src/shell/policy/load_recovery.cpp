/*
 * Tracks one failing address per window. A non-empty address_ means a failure is in progress,
 * failures_ drives the backoff, and page_pending_ and shown_ follow the message page from request
 * to commit. on_failure starts or continues a failure, the commit and download handlers end it,
 * and retry_due and network_available hand out one retry at a time, guarded by retrying_.
 */
#include "shell/policy/load_recovery.hpp"

#include "shell/policy/failure_page.hpp"

namespace shell {
namespace {

constexpr std::chrono::milliseconds kFirstDelay{2000};
constexpr std::chrono::milliseconds kMaxDelay{60000};

}  // namespace

// Example: attempt 0 gives 2 s, 3 gives 16 s, and 5 gives 64 s, capped to 60 s. The loop stops at
// the cap, so a large attempt count cannot overflow.
std::chrono::milliseconds retry_delay(std::size_t attempt) {
  std::chrono::milliseconds delay = kFirstDelay;
  for (std::size_t i = 0; i < attempt && delay < kMaxDelay; ++i) delay *= 2;
  return delay < kMaxDelay ? delay : kMaxDelay;
}

LoadRecovery::Plan LoadRecovery::on_failure(std::string_view address, const LoadFailure& failure) {
  if (address != address_) {
    address_ = std::string(address);
    failures_ = 0;
  }
  // Clears the retry guard, so retry_due fires again once this failure's delay runs out.
  retrying_ = false;
  page_pending_ = true;
  const auto delay = retry_delay(failures_);
  ++failures_;
  return Plan{address_, failure_page_html(address_, failure), delay};
}

bool LoadRecovery::on_committed(std::string_view address) {
  // A commit counts as the message page only when one was requested and it commits under the
  // failed address.
  shown_ = page_pending_ && !address_.empty() && address == address_;
  page_pending_ = false;
  if (shown_ || address_.empty()) return false;
  address_.clear();
  failures_ = 0;
  retrying_ = false;
  return true;
}

bool LoadRecovery::on_download(std::string_view address) {
  if (address_.empty() || address != address_) return false;
  address_.clear();
  failures_ = 0;
  retrying_ = false;
  page_pending_ = false;
  shown_ = false;
  return true;
}

std::optional<std::string> LoadRecovery::retry_due() {
  if (address_.empty() || retrying_) return std::nullopt;
  retrying_ = true;
  return address_;
}

std::optional<std::string> LoadRecovery::network_available() {
  if (!showing_message()) return std::nullopt;
  return retry_due();
}

}  // namespace shell
