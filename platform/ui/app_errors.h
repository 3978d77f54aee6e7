// app_errors.h
//
// The application's error display. An exception that leaves an event handler of a control (a
// click, a change, a timer tick, a menu command dispatched from the Qt event loop) does not end
// the program: it is caught where the event is dispatched and its message is shown in an error
// box through the dialog service, and the program goes on with the next event. Code that calls
// a handler directly (`Click()`) still sees the exception.
//
// Main thread only.
#pragma once

#include <exception>
#include <string>
#include <utility>

namespace platform::ui {

// Shows `message` (8-bit, current code page) in an error box captioned with the program's
// title (SetApplicationTitle), or its file name before one was set.
void ShowException(const std::string& message);

// The program's title as its users know it (the main window's caption), in the current code
// page; empty goes back to the file name.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// Shows the exception being handled; call it inside a catch block. Never throws.
void HandleException() noexcept;

// Runs one event handler; an exception that leaves it is shown by HandleException.
template <class F>
void DispatchEvent(F&& handler) noexcept {
  try {
    std::forward<F>(handler)();
  } catch (...) {
    HandleException();
  }
}

}  // namespace platform::ui
