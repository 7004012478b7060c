#!/usr/bin/env python3
"""The program under a real X server and window manager (Xvfb, openbox), driven with xdotool's
keys and mouse as a person would, where offscreen tests cannot see which window takes the keyboard.

rename: a double click on the first sheet tab opens Rename Sheet, whose name field takes what is
        typed at once; Return renames the sheet, and autosave writes the new name to the file.
quit:   two untitled workbooks with unsaved entries and the file-picker helper running (File >
        Open, cancelled in its panel). Ctrl+Q asks about the first workbook, and Escape (Cancel)
        keeps both windows and the program. Ctrl+Q again, with Return (Save) and a file name for
        each, saves both; the program then ends with status 0 and the helper has ended with it.

usage: window_keys_x11.py PROGRAM rename|quit
Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
"""
import os
import subprocess
import sys
import time

from panel_keyboard_x11 import HANG_SECONDS, open_example, run_session, state, wait_for, workbook_texts, xdotool

# Where the first sheet tab lies from the window's bottom-left corner: right of the add-sheet
# button, in the tab band above the status band.
FIRST_TAB_FROM_LEFT = 100
FIRST_TAB_FROM_BOTTOM = 41


# The title of the program's questions and dialogs that have none of their own.
DIALOG = "Tarnell Ledger"


def active_name(env):
    return xdotool(env, "getactivewindow", "getwindowname") or ""


def workbook_windows(env):
    """The ids of the shown workbook windows (an untitled workbook's, with unsaved work or not)."""
    found = xdotool(env, "search", "--onlyvisible", "--name", "Untitled")
    return found.split() if found else []


def running(pid):
    """Whether the process lives (a zombie has ended)."""
    try:
        with open(f"/proc/{pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
    except (OSError, IndexError):
        return False


def picker_helpers(parent):
    """The file-picker helpers the program started that still run."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat") as stat:
                command, rest = stat.read().split("(", 1)[1].rsplit(")", 1)
        except (OSError, ValueError):
            continue
        fields = rest.split()
        if command.startswith("TarnellFilePick") and fields[0] != "Z" and int(fields[1]) == parent:
            found.append(int(name))
    return found


def rename(env, program, folder, started):
    opened = open_example(env, program, folder, started, "Tabs.xlsx")
    if isinstance(opened, str):
        return opened
    book, before, application = opened
    window = xdotool(env, "getactivewindow")
    geometry = dict(line.split("=", 1) for line in xdotool(env, "getwindowgeometry", "--shell", window).splitlines())
    x, y = FIRST_TAB_FROM_LEFT, int(geometry["HEIGHT"]) - FIRST_TAB_FROM_BOTTOM
    xdotool(env, "mousemove", "--window", window, str(x), str(y))
    xdotool(env, "click", "--repeat", "2", "--delay", "80", "1")
    # The dialog, titled with the program's name, takes the keyboard once it is shown.
    if not wait_for(lambda: active_name(env) == DIALOG, HANG_SECONDS, application):
        return f"no Rename Sheet dialog opened after a double click at {x},{y} of the window" + state(env, application)
    xdotool(env, "type", "Renamed")
    xdotool(env, "key", "Return")
    if not wait_for(lambda: workbook_texts(book) != before and 'name="Renamed"' in workbook_texts(book),
                    HANG_SECONDS, application):
        return "the name typed into the dialog never reached the saved workbook" + state(env, application)
    return ""


def quit_program(env, program, folder, started):
    with open(os.path.join(folder, "settings.ini"), "w") as settings:
        settings.write("[General]\nhasOpenedTarnell=true\n")
    env = dict(env, TARNELL_FILE_PICKER_SCRIPT="cancel")
    application = subprocess.Popen([program, f"--settings={folder}/settings.ini"], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(application)
    # The window the program starts with, then one more from New Workbook: each takes an entry.
    windows = []
    for text in ("alpha", "beta"):
        if windows:
            xdotool(env, "key", "ctrl+n")
        if not wait_for(lambda: active_name(env).lstrip("*").startswith("Untitled") and
                        xdotool(env, "getactivewindow") not in windows, HANG_SECONDS, application):
            return f"workbook window {len(windows) + 1} did not become active" + state(env, application)
        time.sleep(1)
        windows.append(xdotool(env, "getactivewindow"))
        xdotool(env, "type", text)
        xdotool(env, "key", "Return")
    second = windows[1]
    xdotool(env, "key", "ctrl+o")
    if not wait_for(lambda: picker_helpers(application.pid), HANG_SECONDS, application):
        return "File > Open started no file-picker helper" + state(env, application)
    helper = picker_helpers(application.pid)[0]

    def ask():
        """Ctrl+Q typed in the second window; whether a question took the keyboard."""
        xdotool(env, "windowactivate", "--sync", second)
        if not wait_for(lambda: xdotool(env, "getactivewindow") == second, HANG_SECONDS, application):
            return False
        xdotool(env, "key", "ctrl+q")
        return wait_for(lambda: active_name(env) == DIALOG, HANG_SECONDS, application)

    def save_as(name):
        """The question answered with Return (Save), and the name typed where Save As asks."""
        xdotool(env, "key", "Return")
        if not wait_for(lambda: active_name(env).startswith("Save As"), HANG_SECONDS, application):
            return False
        xdotool(env, "type", name)
        xdotool(env, "key", "Return")
        return True

    if not ask():
        return "Ctrl+Q showed no question about the unsaved workbooks" + state(env, application)
    xdotool(env, "key", "Escape")
    if not wait_for(lambda: active_name(env) != DIALOG, HANG_SECONDS, application):
        return "Escape did not answer the question" + state(env, application)
    time.sleep(1)
    if application.poll() is not None:
        return f"Cancel ended the program (status {application.returncode})"
    failures = []
    kept = len(workbook_windows(env))
    if kept != 2:
        failures.append(f"after Cancel {kept} workbook windows were left, not 2")

    if not ask() or not save_as("First"):
        return "the second Ctrl+Q did not ask about the first workbook and where to save it" + state(env, application)
    if not wait_for(lambda: active_name(env) == DIALOG, HANG_SECONDS, application):
        return "no question came about the second workbook" + state(env, application)
    if not save_as("Second"):
        return "Save on the second workbook did not ask where" + state(env, application)
    try:
        status = application.wait(timeout=HANG_SECONDS)
    except subprocess.TimeoutExpired:
        return "the program did not end once both workbooks were saved" + state(env, application)
    if status != 0:
        failures.append(f"the program ended with status {status}")
    if not wait_for(lambda: not running(helper), HANG_SECONDS):
        failures.append("the file-picker helper outlived the program")
    for name, text in (("First.xlsx", "alpha"), ("Second.xlsx", "beta")):
        if text not in workbook_texts(os.path.join(folder, name)):
            failures.append(f"{name} does not hold {text}")
    return "; ".join(failures)


def main():
    scenarios = {"rename": rename, "quit": quit_program}
    if len(sys.argv) != 3 or sys.argv[2] not in scenarios:
        print(__doc__, file=sys.stderr)
        return 2
    return run_session(scenarios[sys.argv[2]], sys.argv[1], "window-keys-")


if __name__ == "__main__":
    sys.exit(main())
