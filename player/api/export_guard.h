// export_guard.h
//
// The exported functions' barrier: no exception leaves the library. A call whose exception
// escapes gives 0 (or null), as a refused call does, unless the function names its own failure.
#pragma once

template <typename Result, typename Call>
Result GuardedOr(Result failed, Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return failed;
  }
}

template <typename Call>
auto Guarded(Call&& call) noexcept -> decltype(call()) {
  try {
    return call();
  } catch (...) {
    return {};
  }
}
