#pragma once
// The judges and services a document's commit asks, installed by one function for every path
// that edits documents: the window's application session and the runners without a display
// (workbook-probe run, the command fuzzer). A command then answers the same with and without a
// window. Protection and the growth of tables are checked by the commit itself.

namespace tarnell {

// Installs, for the whole process: the validation rules of the cells a change writes (typing,
// paste, fill, every command's cell batch), and the user's recovery store, where each save keeps
// the file it replaces as a version. Calling it again changes nothing.
void installDocumentServices();

}  // namespace tarnell
