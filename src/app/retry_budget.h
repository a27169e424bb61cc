// How often an error is retried when nobody is there to answer it
// (TALVOR_ON_ERROR=retry): at most kMaxUnattendedRetries times in a row, after
// waits that double from kFirstRetryWait (0.1, 0.2, 0.4, 0.8, 1.6 seconds: 3.1
// seconds in all). The same error raised again right after a retry is the next
// attempt; any other error starts the count again. When the budget is spent
// the error is answered as Quit would answer it.
//
// Every retry loop of the program raises its error again on each attempt, so
// this one bound ends all of them; none of them may call itself to retry.
#pragma once

#include <optional>
#include <string>

namespace talvor {

inline constexpr int kMaxUnattendedRetries = 5;
inline constexpr double kFirstRetryWait = 0.1;

class RetryBudget {
 public:
  struct Attempt {
    int number;   // 1 .. kMaxUnattendedRetries
    double wait;  // seconds to wait before it
  };
  // The next retry of the error whose message line is `error`; nothing when the
  // budget for it is spent.
  std::optional<Attempt> next(const std::string& error);
  // An error was answered otherwise: the next retry starts a new count.
  void reset();

 private:
  std::string error_;
  int used_ = 0;
};

}  // namespace talvor
