#pragma once
// Quit ends the program, not one window. Every open workbook is settled first, in the order
// they were opened: one with unsaved changes asks once, on its first window, the question
// closing it asks (Save, Don't Save, Cancel). Save saves (an untitled workbook asks where, as
// Save does). A Cancel, a save that did not happen, an entry that cannot be committed or a
// workbook being refreshed from its file stops the whole quit, and every window stays open.
// Once every workbook is settled they all close, each as closing it does (its recovery copy
// goes with it), and the program is told to end.
#include <functional>

namespace tarnell {

// Starts quitting; `ended` runs once every workbook has closed. Nothing happens while a quit is
// already asking its questions.
void quitApplication(std::function<void()> ended);
// A quit is asking its questions.
bool quitUnderWay();

}  // namespace tarnell
