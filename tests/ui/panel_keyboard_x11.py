#!/usr/bin/env python3
"""Find and Replace takes the keyboard at its first opening, under a real X server and window
manager (Xvfb, openbox), typed with xdotool as a person would.

The program opens a workbook file; Ctrl+F, `zzz` and Return are typed at once; then Escape
closes the panel and `done` and Return are typed into the grid. Autosave writes the file: the
active cell must read `done`, and `zzz` must be nowhere in the workbook.

usage: panel_keyboard_x11.py PROGRAM
Exits 77 (skipped) when Xvfb, openbox or xdotool is missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

SKIPPED = 77
# How long a window, a panel or a save is waited for before the run counts as hung.
HANG_SECONDS = 240


def wait_for(predicate, seconds, program=None):
    """Whether `predicate` holds within `seconds`; gives up at once when `program` has ended.
    The bounds only catch a hang: a busy machine starts a sanitized program slowly, and a wait
    ends as soon as what it waits for is there."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return True
        if program is not None and program.poll() is not None:
            return False
        time.sleep(0.1)
    return False


def xdotool(display_env, *arguments):
    result = subprocess.run(["xdotool", *arguments], env=display_env, capture_output=True, text=True, timeout=HANG_SECONDS)
    return result.stdout.strip() if result.returncode == 0 else None


def state(display_env, program):
    """What a failed wait saw: the program's end, or the window that was active."""
    if program.poll() is not None:
        return f" (the program ended with status {program.returncode})"
    return f" (the active window was {xdotool(display_env, 'getactivewindow', 'getwindowname')!r})"


def workbook_texts(path):
    """Every XML part of the saved workbook, as one text."""
    try:
        with zipfile.ZipFile(path) as package:
            return "".join(package.read(name).decode("utf-8", "replace") for name in package.namelist()
                           if name.endswith(".xml"))
    except (zipfile.BadZipFile, OSError):
        return ""


def start_server(started):
    """Starts Xvfb on a display it picks itself; its number, or None."""
    reading, writing = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(writing), "-screen", "0", "1600x1000x24", "-nolisten", "tcp"],
                              pass_fds=(writing,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(server)
    os.close(writing)
    with os.fdopen(reading) as told:
        number = told.readline().strip()
    return number if number.isdigit() else None


def session_environment(number, folder):
    """The environment of a program on display `number` with `folder` as its home."""
    env = dict(os.environ)
    # A home of its own: no recovery copies or preferences of another run come up.
    env.update({"DISPLAY": f":{number}", "QT_QPA_PLATFORM": "xcb", "HOME": folder, "XDG_RUNTIME_DIR": folder,
                "XDG_DATA_HOME": f"{folder}/data", "XDG_CONFIG_HOME": f"{folder}/config",
                "XDG_CACHE_HOME": f"{folder}/cache",
                # No session bus here: without an address, the bus library starts one by forking
                # the program from its own thread, and a sanitized program's child can stop for
                # good in the allocator another thread held at the fork, the window never shown.
                # An address that leads nowhere makes the program go on without a bus at once.
                "DBUS_SESSION_BUS_ADDRESS": f"unix:path={folder}/no-session-bus"})
    # Under the sanitizers, the X keyboard library's strndup reads past the end of a string its
    # caller handed it whole, which strict string checks report as an overflow in that system
    # library: the program under X runs without those checks (every other check stays).
    if "ASAN_OPTIONS" in env:
        kept = [option for option in env["ASAN_OPTIONS"].split(":")
                if option and not option.startswith("strict_string_checks")]
        env["ASAN_OPTIONS"] = ":".join(kept + ["strict_string_checks=0"])
    return env


def start_window_manager(env, started):
    """Starts openbox; whether it came up (a failure has been printed)."""
    manager = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(manager)
    # The window manager must be up before the program maps its window: one that starts
    # later manages the window without giving it the keyboard. It is up once it answers for
    # the desktops, as only a window manager does.
    if not wait_for(lambda: xdotool(env, "get_num_desktops") is not None, HANG_SECONDS, manager):
        print("openbox did not start" + (f" (it ended with status {manager.returncode})"
                                         if manager.poll() is not None else "") + ".", file=sys.stderr)
        return False
    return True


def open_example(env, program, folder, started, name):
    """The example workbook written to `name` in `folder` and opened in the program, its window
    active: (file, its texts as written, the program), or a failure's text."""
    book = os.path.join(folder, name)
    subprocess.run([program, f"--write-example={book}"], env=env, check=True, timeout=HANG_SECONDS)
    before = workbook_texts(book)
    application = subprocess.Popen([program, f"--settings={folder}/settings.ini", book], env=env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    started.append(application)
    if not wait_for(lambda: (xdotool(env, "getactivewindow", "getwindowname") or "").startswith(name),
                    HANG_SECONDS, application):
        return "the workbook window did not become active" + state(env, application)
    time.sleep(1)
    return book, before, application


def find_panel(env, program, folder, started):
    """The scenario of this file; a failure's text, or nothing."""
    opened = open_example(env, program, folder, started, "Keys.xlsx")
    if isinstance(opened, str):
        return opened
    book, before, application = opened

    # The first opening of Find in this window, typed at once.
    xdotool(env, "key", "ctrl+f")
    xdotool(env, "type", "zzz")
    xdotool(env, "key", "Return")
    if not wait_for(lambda: xdotool(env, "search", "--onlyvisible", "--name", "^Find and Replace$"),
                    HANG_SECONDS, application):
        return "Find and Replace did not open" + state(env, application)
    # The panel takes the keyboard once it is shown, however long the window manager takes.
    wait_for(lambda: xdotool(env, "getactivewindow", "getwindowname") == "Find and Replace", HANG_SECONDS,
             application)
    active = xdotool(env, "getactivewindow", "getwindowname")
    # Closed, the panel hands the keyboard back to the grid.
    xdotool(env, "key", "Escape")
    if not wait_for(lambda: (xdotool(env, "getactivewindow", "getwindowname") or "").lstrip("*").startswith("Keys.xlsx"),
                    HANG_SECONDS, application):
        return "the workbook window did not become active again" + state(env, application)
    time.sleep(0.5)
    xdotool(env, "type", "done")
    xdotool(env, "key", "Return")

    saved = wait_for(lambda: workbook_texts(book) != before and ">done<" in workbook_texts(book), HANG_SECONDS,
                     application)
    texts = workbook_texts(book)
    failures = []
    if not saved:
        failures.append("the typing after Find never reached the saved workbook")
    if "zzz" in texts:
        failures.append("zzz, typed for Find, was written into a cell")
    if active != "Find and Replace":
        failures.append(f"the active window after Ctrl+F was {active!r}, not Find and Replace")
    return "; ".join(failures)


def run_session(scenario, program, prefix):
    """Runs `scenario` (env, program, folder, started) -> failure text, on a server and window
    manager of its own with a home folder of its own; the exit status of the run."""
    missing = [tool for tool in ("Xvfb", "openbox", "xdotool") if shutil.which(tool) is None]
    if missing:
        print("Skipped: needs " + ", ".join(missing) + " (scripts/setup installs them).")
        return SKIPPED
    started = []
    folder = tempfile.mkdtemp(prefix=prefix)
    try:
        number = start_server(started)
        if number is None:
            print("Xvfb did not start.", file=sys.stderr)
            return 1
        env = session_environment(number, folder)
        if not start_window_manager(env, started):
            return 1
        failure = scenario(env, program, folder, started)
        if failure:
            print("FAILED: " + failure[0].upper() + failure[1:] + ".", file=sys.stderr)
            return 1
        print("1 passed, 0 failed")
        return 0
    finally:
        for process in reversed(started):
            if process.poll() is None:
                process.terminate()
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                process.kill()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    return run_session(find_panel, sys.argv[1], "panel-keyboard-")


if __name__ == "__main__":
    sys.exit(main())
