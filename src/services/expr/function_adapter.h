// Adapts a command-level function (Values in, a Value or nothing out) to the
// evaluator's calling convention, so that it can be registered by name: it gets
// as many of the written arguments as it takes, NIL for those not written, and a
// function that returns nothing gives NIL.
#pragma once

#include <cstddef>
#include <span>
#include <type_traits>
#include <utility>

#include "services/value.h"

namespace talvor {

namespace detail {

inline const Value& argumentAt(std::span<const Value> args, std::size_t i) {
  static const Value nil;
  return i < args.size() ? args[i] : nil;
}

template <class Result, class... Params, std::size_t... I>
Value callWithArguments(Result (*fn)(Params...), [[maybe_unused]] std::span<const Value> args,
                        std::index_sequence<I...>) {
  if constexpr (std::is_void_v<Result>) {
    fn(argumentAt(args, I)...);
    return Value();
  } else {
    return fn(argumentAt(args, I)...);
  }
}

}  // namespace detail

template <auto Fn>
Value adaptFunction(std::span<const Value> args) {
  return [&]<class Result, class... Params>(Result (*fn)(Params...)) {
    return detail::callWithArguments(fn, args, std::index_sequence_for<Params...>{});
  }(Fn);
}

}  // namespace talvor
