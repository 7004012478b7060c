#pragma once
// The program: start-up, the event loop, and (for pictures of the window) "--screenshot=FILE",
// which saves the first window once its first calculation has been shown and quits.
namespace tarnell {

// `startedNanoseconds` is the steady-clock reading taken first thing in main.
int runApplication(int argc, char** argv, long long startedNanoseconds);

}  // namespace tarnell
