// app_start.h
//
// Starting a program's Qt application. Where the window system cannot be reached, Qt ends the
// process with an abort (status 134) after a page of advice about reinstalling; the programs
// say instead, in one line, that no display could be opened, and exit with status 1.
//
// Main thread only, before anything else of Qt is made.
#pragma once

#include <QApplication>
#include <memory>

namespace platform::ui {

// Makes the program's QApplication on `argc` and `argv`, which must outlive it. When no display
// can be opened it writes "<program>: no display could be opened (DISPLAY=<value>)" (or
// "(DISPLAY is unset)") on standard error and ends the process with status 1; Qt's messages of
// the failed start are not shown then. Another failure of Qt's start shows Qt's messages and
// ends with status 1 too. Messages of a start that succeeds reach the handler that was there.
std::unique_ptr<QApplication> StartApplication(int& argc, char** argv);

}  // namespace platform::ui
