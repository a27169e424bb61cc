/*
 * Counts retries of one error at a time: a new message line restarts the count, and each wait
 * doubles the one before it.
 */
#include "app/retry_budget.h"

namespace talvor {

std::optional<RetryBudget::Attempt> RetryBudget::next(const std::string& error) {
  if (error != error_) {
    error_ = error;
    used_ = 0;
  }
  if (used_ >= kMaxUnattendedRetries) return std::nullopt;
  // Before the third attempt used_ is 2: 0.1 × (1 << 2) = 0.4 seconds.
  const double wait = kFirstRetryWait * static_cast<double>(1 << used_);
  ++used_;
  return Attempt{used_, wait};
}

void RetryBudget::reset() {
  error_.clear();
  used_ = 0;
}

}  // namespace talvor
