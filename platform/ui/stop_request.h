// stop_request.h
//
// Ending a desktop program from outside. SIGTERM (the session ending) and SIGINT (Ctrl+C) ask
// the main thread to stop wherever it is: at start-up before the event loop runs, in the event
// loop, or inside a modal loop (a message box, a modal form, a file dialog), however deep.
//
// A stop request ends every modal loop that runs (each answers as if cancelled: a box with its
// default answer, a form with mrCancel, a file dialog with no file), makes every later one
// answer so at once without showing, and then runs the program's stop work (closing its main
// window, which quits the event loop). The program checks StopRequested() before it enters its
// event loop, so a request made during start-up is not lost.
//
// The signal handler only writes a byte into a pipe; the main thread reads it from its event
// loop, a nested modal loop included. Everything else: main thread only.
#pragma once

#include <functional>

namespace platform::ui {

// Takes SIGTERM and SIGINT from now on. False when the pipe could not be made (the signals
// then keep their default action). Needs the application object.
bool InstallStopSignals();

// The program's own stop work, run once by the first stop request after the modal loops were
// ended; empty: none. A request made before any work was set runs none.
void SetStopWork(std::function<void()> work);

// Asks the program to stop, as the signals do. Later calls do nothing.
void RequestStop();
bool StopRequested();
void ResetStopForTesting();

// Held by a modal loop while it runs: `end` makes the loop return. A stop request calls the
// innermost loop's first.
class ModalLoopScope {
 public:
  explicit ModalLoopScope(std::function<void()> end);
  ~ModalLoopScope();
  ModalLoopScope(const ModalLoopScope&) = delete;
  ModalLoopScope& operator=(const ModalLoopScope&) = delete;

 private:
  std::function<void()> end_;
};

}  // namespace platform::ui
