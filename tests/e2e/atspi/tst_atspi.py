"""What a screen reader or a UI-automation tool finds through AT-SPI in the
running program: the font list names itself, lists its items and opens by its
action; the date picker gives its date as text, with no number."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

EXE = None
TIMEOUT = 30.0


def wait_for(what, probe, timeout=TIMEOUT):
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.1)


def find(node, role, name, depth=0):
    """The first accessible below node with this role and name; lists are
    not entered, their items are many and of no interest here."""
    if depth > 30:
        return None
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        if child.get_role() == role and child.get_name() == name:
            return child
        if child.get_role() not in (Atspi.Role.LIST, Atspi.Role.COMBO_BOX, Atspi.Role.TABLE):
            found = find(child, role, name, depth + 1)
            if found is not None:
                return found
    return None


class TestAtspi(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp()
        exe = os.path.join(cls.dir, "soramine")
        shutil.copy2(EXE, exe)
        # The window lives in the module the executable starts it from.
        window = os.path.join(os.path.dirname(EXE), "soramine_window.so")
        shutil.copy2(window, os.path.join(cls.dir, "soramine_window.so"))
        runtime = os.path.join(cls.dir, "runtime")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ)
        env.pop("QT_QPA_PLATFORM", None)
        env.pop("LC_ALL", None)
        env.update(LANG="C.UTF-8", XDG_RUNTIME_DIR=runtime, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        Atspi.init()
        cls.process = subprocess.Popen([exe], cwd=cls.dir, env=env)

        def application():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == cls.process.pid:
                    return app
            return None

        cls.app = wait_for("the program on the accessibility bus", application)

    @classmethod
    def tearDownClass(cls):
        # The program saves its files and ends on SIGTERM.
        cls.process.send_signal(signal.SIGTERM)
        try:
            cls.process.wait(TIMEOUT)
        except subprocess.TimeoutExpired:
            cls.process.kill()
            cls.process.wait()
        shutil.rmtree(cls.dir, ignore_errors=True)

    def test_font_list_lists_its_items_and_opens_by_its_action(self):
        fonts = wait_for("the font list", lambda: find(self.app, Atspi.Role.COMBO_BOX, "フォント"))
        self.assertEqual(fonts.get_child_count(), 1)
        items = fonts.get_child_at_index(0)
        self.assertEqual(items.get_role(), Atspi.Role.LIST)
        names = [items.get_child_at_index(i).get_name() for i in range(items.get_child_count())]
        self.assertIn("Default", names)
        self.assertIn("DejaVu Sans", names)
        self.assertEqual(len(names), len(set(names)), names)

        self.assertIn("Action", fonts.get_interfaces(), "the font list has no actions")
        actions = [Atspi.Action.get_action_name(fonts, i) for i in range(Atspi.Action.get_n_actions(fonts))]
        self.assertIn("ShowMenu", actions)
        self.assertFalse(items.get_state_set().contains(Atspi.StateType.SHOWING))
        Atspi.Action.do_action(fonts, actions.index("ShowMenu"))
        wait_for("the opened list", lambda: items.get_state_set().contains(Atspi.StateType.SHOWING))
        Atspi.Action.do_action(fonts, actions.index("ShowMenu"))
        wait_for("the closed list", lambda: not items.get_state_set().contains(Atspi.StateType.SHOWING))

    def test_date_picker_gives_its_date_as_text_only(self):
        picker = wait_for("the date picker", lambda: find(self.app, Atspi.Role.SPIN_BUTTON, "日付"))
        interfaces = picker.get_interfaces()
        self.assertNotIn("Value", interfaces)
        self.assertIn("Text", interfaces)
        shown = Atspi.Text.get_text(picker, 0, Atspi.Text.get_character_count(picker))
        today = time.localtime()
        self.assertIn(str(today.tm_year), shown)
        self.assertIn(str(today.tm_mday), shown)


if __name__ == "__main__":
    EXE = os.path.abspath(sys.argv.pop(1))
    unittest.main(verbosity=2)
