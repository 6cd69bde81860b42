"""Drives the real QarnIdentify as a user would, through the accessibility
interface (AT-SPI), on the instrument emulator.

A Session starts everything it needs itself, on this machine only: a virtual
X server (Xvfb), a private D-Bus session bus, the accessibility bus on it,
kv-emulator on a pty, and QarnIdentify with a data folder of its own. The
driver then finds controls by their role and their visible text:

    with Session() as qarn:
        qarn.wait_for_text("Instrument KV_PAGER#00000001 is found...")
        qarn.choose("MODE", "About...")
        about = qarn.label_containing("3.9")
        qarn.press_soft_key("OK")

Uses python3-pyatspi from Debian; run it with the system's python3.
"""

import os
import shutil
import signal
import subprocess
import tempfile
import time

import pyatspi
from gi.repository import GLib

DEFAULT_NAME = "KV_PAGER#00000001"
DEFAULT_TIMEOUT = 30.0


class DriverError(AssertionError):
    """What the driver looked for did not show up."""


def _bin_dir():
    folder = os.environ.get("QARN_BIN_DIR")
    if not folder:
        raise DriverError("QARN_BIN_DIR names no build folder")
    return folder


def _wait(predicate, timeout, what):
    deadline = time.monotonic() + timeout
    while True:
        try:
            result = predicate()
        except GLib.GError as error:
            # An object read went away meanwhile (a popup closed, a screen
            # changed): the next look reads the tree anew.
            if time.monotonic() > deadline:
                raise DriverError("gave up waiting for %s: %s" % (what, error)) from error
            result = None
        if result:
            return result
        if time.monotonic() > deadline:
            raise DriverError("gave up waiting for " + what)
        time.sleep(0.05)


def _showing(accessible):
    try:
        return accessible.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:  # the object went away meanwhile
        return False


def _children(accessible):
    try:
        return [child for child in accessible if child is not None]
    except Exception:
        return []


def _walk(accessible, depth=0):
    yield accessible
    if depth < 30:
        for child in _children(accessible):
            yield from _walk(child, depth + 1)


class Session:
    """QarnIdentify on the emulated instrument under a virtual display."""

    def __init__(self, name=DEFAULT_NAME, kind="gn", source="Cs137:0.5", program_mode=9,
                 language=0, extra_settings=None, record_tones=False, emulator_options=None):
        """`source` None: only the natural background. `record_tones`: the
        tones go into a file of raw samples (tone_samples()) instead of ALSA's
        null device. `emulator_options`: more options of kv-emulator
        (["--units", "r"])."""
        self.emulator_options = emulator_options or []
        self.name = name
        self.kind = kind
        self.source = source
        self.record_tones = record_tones
        self.program_mode = program_mode
        self.language = language
        self.extra_settings = extra_settings or {}
        self.work = None
        self.data = None
        self.program = None
        self._processes = []
        self._logs = []
        self._env = None

    # Set-up and tear-down.

    def __enter__(self):
        try:
            self.start()
        except BaseException:
            self.stop()
            raise
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.work = tempfile.mkdtemp(prefix="qarn-e2e-")
        self.data = os.path.join(self.work, "data")
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(self.data)
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ)
        for variable in ("DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
            env.pop(variable, None)
        env.update({"XDG_RUNTIME_DIR": runtime, "HOME": self.work,
                    "XDG_CONFIG_HOME": os.path.join(self.work, "config"),
                    "XDG_DATA_HOME": os.path.join(self.work, "share")})
        env["DISPLAY"] = self._start_display(env)
        env["DBUS_SESSION_BUS_ADDRESS"] = self._start_session_bus(env)
        self._start_accessibility_bus(env)
        self._env = env
        # pyatspi reaches the accessibility bus through this process's session bus.
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = env["DBUS_SESSION_BUS_ADDRESS"]
        os.environ["DISPLAY"] = env["DISPLAY"]
        os.environ.pop("AT_SPI_BUS_ADDRESS", None)
        # The registry daemon, started on its first call, opens the display
        # too: it does so now, before the program, not in the same moment.
        _wait(lambda: pyatspi.Registry.getDesktop(0).childCount >= 0, DEFAULT_TIMEOUT,
              "the accessibility registry")
        terminal = self._start_emulator(env)
        self._write_settings()
        # A loaded Xvfb now and then turns a new client away: the program then
        # ends at once, unable to open the display, and is started again.
        for _ in range(3):
            self._start_program(env, terminal)
            self.app = _wait(lambda: self._find_application() or self.program.poll() is not None,
                             DEFAULT_TIMEOUT, "QarnIdentify on the bus")
            if self.app is not True:
                return
            log = self.log("QarnIdentify")
            if "could not connect to display" not in log:
                break
        raise DriverError("QarnIdentify ended with status %d before it showed: %s"
                          % (self.program.returncode, log[-2000:]))

    def _spawn(self, arguments, env, **kwargs):
        log = open(os.path.join(self.work, os.path.basename(arguments[0]) + ".log"), "wb")
        self._logs.append(log)
        process = subprocess.Popen(arguments, env=env, stderr=log,
                                   stdout=kwargs.pop("stdout", log), **kwargs)
        self._processes.append(process)
        return process

    def _start_display(self, env):
        read_end, write_end = os.pipe()
        self._spawn(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                     "-nolisten", "tcp"], env, pass_fds=(write_end,))
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise DriverError("Xvfb did not start")
        return ":" + number

    def _start_session_bus(self, env):
        bus = self._spawn(["dbus-daemon", "--session", "--nofork", "--print-address=1"], env,
                          stdout=subprocess.PIPE)
        address = bus.stdout.readline().decode().strip()
        if not address:
            raise DriverError("the session bus did not start")
        return address

    def _start_accessibility_bus(self, env):
        self._spawn(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"], env)
        probe = ["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                 "/org/a11y/bus", "org.a11y.Bus.GetAddress"]
        _wait(lambda: subprocess.run(probe, env=env, capture_output=True).returncode == 0,
              DEFAULT_TIMEOUT, "the accessibility bus")
        subprocess.run(["dbus-send", "--session", "--dest=org.a11y.Bus", "/org/a11y/bus",
                        "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status",
                        "string:IsEnabled", "variant:boolean:true"], env=env, check=True)

    def _start_emulator(self, env):
        terminal = os.path.join(self.work, "ttyKV")
        arguments = [os.path.join(_bin_dir(), "kv-emulator"), "--name", self.name, "--kind",
                     self.kind, "--link", terminal, "--control",
                     os.path.join(self.work, "kv.sock"), "--state",
                     os.path.join(self.work, "emulator")]
        if self.source:
            arguments += ["--source", self.source]
        self._emulator_arguments = arguments + self.emulator_options
        self._emulator = self._spawn(self._emulator_arguments, env)
        _wait(lambda: os.path.exists(os.path.realpath(terminal)), DEFAULT_TIMEOUT,
              "the emulator's pty")
        return terminal

    def switch_instrument_off(self):
        """Ends the emulator, as an instrument switched off (its state is kept).
        Its pty link goes with it: the pty's number may soon be another's."""
        self._emulator.terminate()
        self._emulator.wait(DEFAULT_TIMEOUT)
        terminal = os.path.join(self.work, "ttyKV")
        if os.path.lexists(terminal):
            os.remove(terminal)

    def switch_instrument_on(self):
        """Starts the emulator again on the same pty link and state; gives the
        time (time.monotonic()) at which it serves."""
        terminal = os.path.join(self.work, "ttyKV")
        self._emulator = self._spawn(self._emulator_arguments, self._env)
        _wait(lambda: os.path.exists(os.path.realpath(terminal)), DEFAULT_TIMEOUT,
              "the emulator's pty")
        return time.monotonic()

    def settings_file(self):
        return os.path.join(self.data, "IniSetting.ini")

    def _write_settings(self):
        entries = {"Device name": self.name, "Device list": self.name + "\r\n",
                   "Programm mode": "%x" % self.program_mode, "Language": "%x" % self.language}
        entries.update(self.extra_settings)
        with open(self.settings_file(), "w", newline="") as file:
            for key, value in entries.items():
                file.write("%s=%s\r\n\r\n" % (key, value))

    def _start_program(self, env, terminal):
        program_env = dict(env)
        program_env.update({"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                            "QARN_BLUETOOTH": "emulator",
                            "QARN_EMULATOR_INSTRUMENTS": self.name + "=" + terminal,
                            "QARN_TONE_DEVICE": self._tone_device()})
        self.program = self._spawn([os.path.join(_bin_dir(), "QarnIdentify"), "--zoom", "1",
                                    "--data-dir", self.data], program_env)

    def _tone_device(self):
        if not self.record_tones:
            return "null"
        return "file:FILE=%s,FORMAT=raw" % self._tone_file()

    def _tone_file(self):
        return os.path.join(self.work, "tones.raw")

    def tone_samples(self):
        """How many 16-bit samples of tones the program has played so far."""
        try:
            return os.path.getsize(self._tone_file()) // 2
        except OSError:
            return 0

    def _find_application(self):
        for app in _children(pyatspi.Registry.getDesktop(0)):
            if app.name == "QarnIdentify":
                return app
        return None

    def terminate_program(self, sig=signal.SIGTERM, timeout=DEFAULT_TIMEOUT):
        """Sends the program a signal and gives its exit status."""
        self.program.send_signal(sig)
        return self.program.wait(timeout)

    def log(self, program):
        """What a program of the session wrote on its standard error
        ("QarnIdentify", "kv-emulator")."""
        with open(os.path.join(self.work, program + ".log"), errors="replace") as file:
            return file.read()

    def stop(self):
        for process in reversed(self._processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        for process in self._processes:
            if process.stdout:
                process.stdout.close()
        self._processes.clear()
        for log in self._logs:
            log.close()
        self._logs.clear()
        if self.work and not os.environ.get("QARN_E2E_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    # Finding what the user sees.

    def showing(self, role=None, name=None, contains=None):
        """Every object on screen of the role (a pyatspi ROLE_*) whose name is
        `name` or holds `contains`."""
        found = []
        # Popups come and go: what was read of the tree before is read anew.
        self.app.clear_cache()
        for window in _children(self.app):
            for accessible in _walk(window):
                if not _showing(accessible):
                    continue
                try:
                    if role is not None and accessible.getRole() != role:
                        continue
                    text = accessible.name or ""
                except GLib.GError:  # the object went away meanwhile
                    continue
                if name is not None and text != name:
                    continue
                if contains is not None and contains not in text:
                    continue
                found.append(accessible)
        return found

    def wait_for(self, role=None, name=None, contains=None, timeout=DEFAULT_TIMEOUT):
        what = "%s %r" % (pyatspi.Role(role) if role is not None else "anything",
                          name if name is not None else contains)
        return _wait(lambda: (self.showing(role, name, contains) or [None])[0], timeout, what)

    def wait_for_text(self, text, timeout=DEFAULT_TIMEOUT):
        """Waits until something on screen shows exactly `text`."""
        return self.wait_for(name=text, timeout=timeout)

    def label_containing(self, text, timeout=DEFAULT_TIMEOUT):
        """The text of the label that holds `text`."""
        return self.wait_for(pyatspi.ROLE_LABEL, contains=text, timeout=timeout).name

    def text_containing(self, text, timeout=DEFAULT_TIMEOUT):
        """The whole text of the text field (a multi-line field, an edit) on
        screen that holds `text`."""
        def find():
            self.app.clear_cache()
            for window in _children(self.app):
                for accessible in _walk(window):
                    if not _showing(accessible):
                        continue
                    try:
                        shown = accessible.queryText().getText(0, -1)
                    except Exception:  # no text interface
                        continue
                    if text in shown:
                        return shown
            return None
        return _wait(find, timeout, "a text field holding %r" % text)

    def labels(self):
        return [label.name for label in self.showing(pyatspi.ROLE_LABEL)]

    def soft_keys(self):
        """The texts of the soft keys shown, first key first."""
        def look():
            buttons = self.showing(pyatspi.ROLE_PUSH_BUTTON)
            keys = [key.name for description in ("first soft key", "second soft key")
                    for key in buttons if key.description == description]
            return keys or None
        return _wait(look, DEFAULT_TIMEOUT, "the soft keys")

    # Acting as the user does.

    @staticmethod
    def _do(accessible, *names):
        action = accessible.queryAction()
        for index in range(action.nActions):
            if action.getName(index).lower() in names:
                action.doAction(index)
                return
        if action.nActions:
            action.doAction(0)
            return
        raise DriverError("%r cannot be acted on" % accessible.name)

    def _act_on(self, role, name, timeout, *names):
        """Acts on the object of the role showing `name`. One that went away
        before it was acted on (its object path gone, so nothing was done) is
        looked for anew; any other failure may come after the action and is
        not tried twice."""
        def act():
            try:
                self._do(self.wait_for(role, name=name, timeout=timeout), *names)
            except GLib.GError as error:
                if "No such object" not in str(error):
                    raise DriverError("acting on %r: %s" % (name, error)) from error
                return False
            return True
        _wait(act, timeout, "%r to act on" % name)

    def press_soft_key(self, text, timeout=DEFAULT_TIMEOUT):
        """Presses the soft key that shows `text`."""
        self._act_on(pyatspi.ROLE_PUSH_BUTTON, text, timeout, "press", "click")

    def open_popup(self, key_text, timeout=DEFAULT_TIMEOUT):
        """Presses a soft key with a popup; gives the texts of its items."""
        self.press_soft_key(key_text, timeout)
        # The names are read in the same look as the items: an item of a
        # popup that is closing may go away between two looks.
        return _wait(lambda: [item.name for item in self.showing(pyatspi.ROLE_MENU_ITEM)],
                     timeout, "the popup of " + key_text)

    def pick(self, item_text, timeout=DEFAULT_TIMEOUT):
        """Chooses the item of the open popup that shows `item_text`."""
        self._act_on(pyatspi.ROLE_MENU_ITEM, item_text, timeout, "press", "click", "activate")

    def choose(self, key_text, item_text, timeout=DEFAULT_TIMEOUT):
        """Opens the key's popup and chooses the item."""
        items = self.open_popup(key_text, timeout)
        if item_text not in items:
            raise DriverError("%r offers %r, not %r" % (key_text, items, item_text))
        self.pick(item_text, timeout)

    def click(self, role, name, timeout=DEFAULT_TIMEOUT):
        """Presses the control (a button, a radio button, a check box) showing `name`."""
        self._act_on(role, name, timeout, "press", "click", "toggle")

    def tap(self, accessible, across=0.5):
        """Taps what the object shows, as a finger (a mouse) would: in its
        middle, or `across` of its width from the left."""
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        pyatspi.Registry.generateMouseEvent(extents.x + int(extents.width * across),
                                            extents.y + extents.height // 2, "b1c")

    def select_line(self, text, timeout=DEFAULT_TIMEOUT):
        """Selects the line of a list that shows `text` by tapping it."""
        # A line found while its screen is still being laid out (or the line
        # of the list just left) may not be where the tap lands: it is found
        # and tapped again, slower than a double tap, until it shows selected.
        deadline = time.monotonic() + timeout
        while True:
            line = self.wait_for(pyatspi.ROLE_LIST_ITEM, name=text, timeout=timeout)
            try:
                if line.getState().contains(pyatspi.STATE_SELECTED):
                    return
                self.tap(line)
                _wait(lambda: line.getState().contains(pyatspi.STATE_SELECTED), 2,
                      "the line %r selected" % text)
                return
            except (DriverError, GLib.GError):
                if time.monotonic() > deadline:
                    raise DriverError("gave up waiting for the line %r selected" % text)

    def focus(self, role, name=None, timeout=DEFAULT_TIMEOUT):
        """Gives the focus to the first control of the role (and name)."""
        control = self.wait_for(role, name=name, timeout=timeout)
        control.queryComponent().grabFocus()
        return control

    def set_text(self, role, name, text, timeout=DEFAULT_TIMEOUT):
        """Replaces the text of the edit of the role named `name` (by its label)."""
        edit = self.wait_for(role, name=name, timeout=timeout)
        edit.queryEditableText().setTextContents(text)

    def type_text(self, text):
        """Types the text into the control that has the focus."""
        for character in text:
            pyatspi.Registry.generateKeyboardEvent(ord(character), None, pyatspi.KEY_SYM)
            time.sleep(0.05)

    def press_key(self, keysym):
        """Presses and lets go of one key, given by its X keysym (0xff0d Return...)."""
        pyatspi.Registry.generateKeyboardEvent(keysym, None, pyatspi.KEY_SYM)

    def send_to_emulator(self, line):
        """One command line for the emulator's control socket ("battery 35")."""
        import socket
        with socket.socket(socket.AF_UNIX) as control:
            control.connect(os.path.join(self.work, "kv.sock"))
            control.sendall((line + "\n").encode())
            return control.makefile().readline().strip()
