// export_guard.h
//
// The exported functions' barrier: no exception leaves the library. A call whose exception
// escapes gives 0, as a refused call does.
#pragma once

template <typename Call>
int Guarded(Call&& call) noexcept {
  try {
    return call();
  } catch (...) {
    return 0;
  }
}
