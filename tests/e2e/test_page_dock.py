"""The activity panel and the workspace dock against the fake harness: real
/bin/sh terminals typed into through the widget and scrolled back with the
wheel after output, a reload that replays a history holding a terminal query,
Ctrl+` from inside the terminal, the Files pane on a temporary folder with an
agent's "workspace-open", the Changes tab on temporary git repositories with a
slow `git` first on PATH, and the Browser pane's native view on a loopback
page, read from the screen."""

import http.server
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

import rig
from app_env import AppFolders
from rig import AppTestCase
from test_page_shell import ready_harness

GREEN_PAGE = (b"<!doctype html><title>Green</title>"
              b"<body style='margin:0;background:#2a6;height:100vh'><h1 style='margin:0'>Green</h1></body>")

CTRL, ENTER = "\ue009", "\ue007"
# Runs before the real git: holds a working-tree read of the folder named in
# the file `hold` beside it at "ls-files", until the file `release` appears.
SLOW_GIT = """#!/bin/sh
dir=$(dirname "$0")
if [ -f "$dir/hold" ] && [ "$2" = "$(cat "$dir/hold")" ]; then
  case " $* " in
    *" ls-files "*)
      touch "$dir/held"
      while [ ! -f "$dir/release" ]; do sleep 0.05; done ;;
  esac
fi
exec {git} "$@"
"""


def git(cwd, *args):
    subprocess.run(["git", "-C", cwd, "-c", "user.name=t", "-c", "user.email=t@t", *args], check=True,
                   capture_output=True)


def make_workspace():
    """A folder with nested files, a repository on a detached checkout with one
    change and one untracked file, a plain folder, and the slow git."""
    root = tempfile.mkdtemp(prefix="e2e-dock-")
    files = os.path.join(root, "proj")
    os.makedirs(os.path.join(files, "src", "ui"))
    with open(os.path.join(files, "README.md"), "w") as f:
        f.write("# Project\n\nA temporary folder for the Files pane.\n")
    with open(os.path.join(files, "src", "ui", "app.tsx"), "w") as f:
        f.write("export function App() {\n\treturn <main>Hello</main>;\n}\n")
    repo = os.path.join(root, "repo")
    os.makedirs(repo)
    git(repo, "init", "-q")
    with open(os.path.join(repo, "notes.txt"), "w") as f:
        f.write("one\ntwo\n")
    git(repo, "add", "notes.txt")
    git(repo, "commit", "-q", "-m", "first")
    git(repo, "checkout", "-q", "--detach")
    with open(os.path.join(repo, "notes.txt"), "w") as f:
        f.write("one\n2\nthree\n")
    with open(os.path.join(repo, "new.txt"), "w") as f:
        f.write("new\n")
    plain = os.path.join(root, "plain")
    os.makedirs(plain)
    bin_dir = os.path.join(root, "bin")
    os.makedirs(bin_dir)
    with open(os.path.join(bin_dir, "git"), "w") as f:
        f.write(SLOW_GIT.format(git=shutil.which("git")))
    os.chmod(os.path.join(bin_dir, "git"), 0o755)
    return root, files, repo, plain, bin_dir


ROOT, FILES, REPO, PLAIN, BIN = make_workspace()


def press(app, *keys):
    """Real key presses through WebDriver: each key down then up, in order;
    a tuple is a chord held together."""
    actions = []
    for key in keys:
        chord = key if isinstance(key, tuple) else (key,)
        actions += [{"type": "keyDown", "value": k} for k in chord]
        actions += [{"type": "keyUp", "value": k} for k in reversed(chord)]
    app._session("POST", "/actions", {"actions": [{"type": "key", "id": "keyboard", "actions": actions}]})


def type_text(app, text):
    press(app, *[ENTER if c == "\n" else c for c in text])


def rows(app):
    """The visible terminal's rows as the widget drew them."""
    lines = app.execute("""
        const view = document.querySelector('.terminal-view:not([hidden])');
        return view ? [...view.querySelectorAll('.xterm-rows > div')].map((d) => d.textContent) : [];
    """)
    return [line.replace("\xa0", " ").rstrip() for line in lines]


def focus_terminal(app):
    app.execute("document.querySelector('.terminal-view:not([hidden]) .xterm-helper-textarea').focus();")


def text_of(app, selector):
    return app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null;", selector)


def click(app, selector):
    return app.execute("const e = document.querySelector(arguments[0]); if (e) e.click(); return !!e;", selector)


def page_started(app):
    """True once a page loaded after `reload` has drawn its frame and the
    harness is ready (no gate)."""
    try:
        return app.execute("""
            return window.__reloading === undefined && document.readyState === 'complete'
              && !!document.querySelector('.app') && !document.querySelector('.gate');
        """)
    except rig.RigError:
        return False


def reload(app):
    app.execute("window.__reloading = true; location.reload();")
    app.wait_for(lambda: page_started(app), "the page to start again")


def set_project(app, path):
    """Restarts the page with `path` as the chosen project and the other test
    folders in the recent list."""
    app.execute("""
        localStorage.setItem('project', arguments[0]);
        localStorage.setItem('projects', JSON.stringify(arguments[1]));
    """, path, [path] + [p for p in (FILES, REPO, PLAIN) if p != path])
    reload(app)


class Dock(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-dock", ready_harness())
    env = dict(folders.env, SHELL="/bin/sh", PATH=f"{BIN}:{os.environ.get('PATH', '/usr/bin:/bin')}", ENV="",
               PS1="$ ")

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.folders.wait_for_harness()
        set_project(cls.rig, FILES)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        shutil.rmtree(ROOT, ignore_errors=True)

    def open_terminal(self, prompt=True):
        app = self.rig
        if text_of(app, ".dock-slot:not([hidden]) section[aria-label='Terminal']:not([hidden])") is None:
            click(app, "button[aria-label='Terminal']")
        app.wait_for(lambda: app.execute("return !!document.querySelector('.terminal-view:not([hidden]) .xterm-rows')"),
                     "the terminal widget")
        if prompt:
            app.wait_for(lambda: any(line.startswith("$") for line in rows(app)), "the prompt")
        focus_terminal(app)

    def test_a_types_into_a_real_shell_and_reads_the_rows(self):
        app = self.rig
        self.open_terminal()
        tab = app.execute("return [...document.querySelectorAll('.terminal-pane [role=tab]')].map((t) => t.textContent)")
        self.assertEqual(tab, ["sh 1"])
        type_text(app, "echo typed-$((6*7)) && pwd\n")
        app.wait_for(lambda: "typed-42" in rows(app), "the command's output")
        self.assertIn(FILES, rows(app))
        app.screenshot("dock-terminal")

    def test_b_a_replayed_query_is_shown_once_and_never_answered_into_the_shell(self):
        app = self.rig
        self.open_terminal()
        captured = os.path.join(ROOT, "captured")
        # The device-attributes query is answered live (the reply is read
        # away here); then `cat` records whatever reaches the shell's input.
        type_text(app, "clear; stty -icanon -echo min 1; printf 'before-\\033[c-query\\n'; "
                       "dd bs=1 count=7 of=/dev/null 2>/dev/null; stty sane; echo once-$((1+1)); "
                       f"cat > {captured}\n")
        app.wait_for(lambda: "once-2" in rows(app), "the query to be answered live")
        reload(app)
        self.open_terminal(prompt=False)
        app.wait_for(lambda: "once-2" in rows(app), "the replayed history")
        self.assertEqual(rows(app).count("once-2"), 1)
        self.assertEqual(rows(app).count("before--query"), 1)
        type_text(app, "after\n")
        press(app, (CTRL, "d"))
        # The screen was cleared, so the only prompt is the one after `cat`.
        app.wait_for(lambda: any(line.startswith("$") for line in rows(app)), "cat to end")
        with open(captured, "rb") as f:
            self.assertEqual(f.read(), b"after\n")
        app.screenshot("dock-terminal-after-reload")

    def test_c_ctrl_backquote_from_inside_the_terminal_toggles_the_pane(self):
        app = self.rig
        self.open_terminal()
        press(app, (CTRL, "`"))
        app.wait_for(lambda: app.execute("return document.querySelector('.dock-slot').hidden"), "the dock to close")
        self.assertNotIn("`", "".join(rows(app)))
        press(app, (CTRL, "`"))
        app.wait_for(lambda: not app.execute("return document.querySelector('.dock-slot').hidden"), "the dock to open")
        self.assertEqual(app.execute("return document.activeElement.className"), "xterm-helper-textarea")

    def test_d_files_pane_and_an_agent_showing_a_nested_file(self):
        app = self.rig
        click(app, "button[aria-label='Files']")
        app.wait_for(lambda: text_of(app, "[role=treeitem][title$='README.md']"), "the folder's listing")
        self.assertEqual(text_of(app, ".files-pane .dock-bar-title"), "proj")
        self.assertEqual(app.execute("return [...document.querySelectorAll('.file-tree > div > [role=treeitem]')]"
                                     ".map((r) => r.textContent)"), ["src", "README.md"])
        path = os.path.join(FILES, "src", "ui", "app.tsx")
        click(app, "button[aria-label='Terminal']")
        app.execute("window.__BRIVANE__.emit('workspace-open', { pane: 'files', path: arguments[0] });", path)
        app.wait_for(lambda: text_of(app, ".file-text"), "the preview")
        self.assertEqual(app.execute("return [...document.querySelectorAll('[role=treeitem][aria-expanded=true]')]"
                                     ".map((r) => r.textContent)"), ["src", "ui"])
        self.assertIn("return <main>Hello</main>;", text_of(app, ".file-text"))
        self.assertEqual(text_of(app, ".file-preview-size"), "54 B")
        self.assertEqual(text_of(app, ".file-row.on"), "app.tsx")
        app.screenshot("dock-files")

    def test_e_changes_on_a_detached_checkout_and_outside_git(self):
        app = self.rig
        set_project(app, REPO)
        click(app, "button[aria-label='Toggle activity panel']")
        click(app, ".panel-tab:nth-child(2)")
        app.wait_for(lambda: text_of(app, ".tree-meta") == "detached · 1 changed · 1 untracked", "the working tree")
        self.assertEqual(text_of(app, ".file-diff-path"), "notes.txt")
        self.assertEqual(text_of(app, ".untracked-path"), "new.txt")
        app.screenshot("panel-changes")
        click(app, ".panel-tab:nth-child(3)")
        # The harness lists one subagent, which is all that runs.
        app.wait_for(lambda: text_of(app, ".panel-section h3") == "Subagents (1)", "the jobs tab")
        self.assertEqual(text_of(app, ".job-sub"), "idle")
        app.screenshot("panel-jobs")
        click(app, ".panel-tab:nth-child(1)")
        app.wait_for(lambda: text_of(app, ".panel-empty") == "Open a chat to follow what the harness is doing.",
                     "the activity tab")
        app.screenshot("panel-activity")

    def test_f_an_answer_for_a_folder_left_behind_is_dropped(self):
        app = self.rig
        for name in ("hold", "held", "release"):
            if os.path.exists(os.path.join(BIN, name)):
                os.remove(os.path.join(BIN, name))
        with open(os.path.join(BIN, "hold"), "w") as f:
            f.write(REPO)
        set_project(app, REPO)
        click(app, "button[aria-label='Toggle activity panel']")
        click(app, ".panel-tab:nth-child(2)")
        rig.wait_until(lambda: os.path.exists(os.path.join(BIN, "held")), "the slow git")
        self.assertIsNone(text_of(app, ".tree-meta"))
        # Another project while the first folder's read is still held.
        click(app, "button[aria-label='Choose project']")
        app.execute("[...document.querySelectorAll('[role=menuitem]')].find((m) => m.textContent.startsWith('plain'))"
                    ".click();")
        app.wait_for(lambda: text_of(app, ".panel-empty") == "plain is not a git repository.", "the new folder")
        open(os.path.join(BIN, "release"), "w").close()
        # The held read ends; a read of the same folder started after it
        # answers after it, so by then the page has had the stale answer.
        self.assertTrue(app.invoke("git_working_tree", {"cwd": REPO})["isRepo"])
        self.assertEqual(text_of(app, ".panel-empty"), "plain is not a git repository.")
        self.assertIsNone(text_of(app, ".tree-meta"))
        self.assertIsNone(app.execute("return document.querySelector('.error-alert')"))

    def test_g_after_output_the_wheel_still_scrolls_the_terminal(self):
        app = self.rig
        self.open_terminal()
        type_text(app, "clear; seq 1 300 | sed 's/^/n-/'; echo end-$((3*4))\n")

        def ended(lines):
            return "end-12" in lines and any(r.startswith("$") for r in lines[lines.index("end-12"):])

        app.wait_for(lambda: ended(rows(app)), "the output and the prompt after it")

        def wheel(delta):
            app.execute("""
                const target = document.querySelector('.terminal-view:not([hidden]) .xterm-scrollable-element');
                target.dispatchEvent(new WheelEvent('wheel', { deltaY: arguments[0], deltaMode: 0,
                                                              bubbles: true, cancelable: true }));
            """, delta)

        def slider_top():
            return app.execute("""
                const s = document.querySelector('.terminal-view:not([hidden]) .scrollbar.vertical .slider');
                return s ? s.offsetTop : null;
            """)

        # The scroll bar knows the output's length: its slider sits at the bottom.
        app.wait_for(lambda: (slider_top() or 0) > 0, "the scroll bar to follow the output")
        bottom = slider_top()
        wheel(-2000)
        app.wait_for(lambda: "end-12" not in rows(app) and any(r.startswith("n-") for r in rows(app)),
                     "the earlier lines")
        self.assertLess(slider_top(), bottom)
        wheel(100000)
        app.wait_for(lambda: "end-12" in rows(app), "the end of the output again")
        app.wait_for(lambda: slider_top() == bottom, "the slider back at the bottom")


class GreenPage(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(GREEN_PAGE)))
        self.end_headers()
        self.wfile.write(GREEN_PAGE)

    def log_message(self, *args):
        pass


class DockBrowser(AppTestCase):
    """The Browser pane over the native browser: a loopback page shows inside
    the pane's page area only, and gives way to an open menu and to the error
    alert."""

    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-dock-browser", ready_harness())
    env = folders.env

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), GreenPage)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        super().setUpClass()
        cls.folders.wait_for_harness()
        cls.rig.wait_for(lambda: page_started(cls.rig), "the page")

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.shutdown()

    def green_at(self, x, y):
        win = self.rig.window("main")
        r, g, b = self.rig.screen().pixel(win["x"] + x, win["y"] + y)
        return g > 150 and r < 100

    def test_page_shows_inside_the_pane_and_gives_way_to_menus_and_the_alert(self):
        app = self.rig
        click(app, "button[aria-label='Browser']")
        app.wait_for(lambda: text_of(app, ".browser-page .dock-empty") ==
                     "Enter an address, or ask Brivane to open a page.", "the blank tab")
        app.wait_for(lambda: app.execute("return document.activeElement.getAttribute('aria-label')") == "Address",
                     "the address field's focus")
        app.screenshot("dock-browser-blank")
        url = f"http://127.0.0.1:{self.server.server_address[1]}/green"
        type_text(app, url + "\n")
        app.wait_for(lambda: text_of(app, ".browser-tab.on .dock-tab-name") == "Green", "the page's title")
        self.assertEqual(app.execute("return document.querySelector('.browser-address').value"), url)
        area = app.execute("const r = document.querySelector('.browser-page').getBoundingClientRect();"
                           "return [Math.round(r.x), Math.round(r.y), Math.round(r.width), Math.round(r.height)];")
        x, y, width, height = area
        inside = (x + width // 2, y + height // 2)
        app.wait_for(lambda: self.green_at(*inside), "the page over the pane")
        path, _ = app.screen_png("dock-browser")
        self.assertFalse(self.green_at(x - 3, y + height // 2), path)
        self.assertTrue(self.green_at(x + 2, y + height // 2), path)

        # An open menu is drawn by the page: the native view gives way to it.
        click(app, "button[aria-label='Choose project']")
        app.wait_for(lambda: not self.green_at(*inside), "the page to give way to the menu")
        app.screen_png("dock-browser-under-menu")
        press(app, "\ue00c")  # Escape
        app.wait_for(lambda: self.green_at(*inside), "the page after the menu")

        # So does the error alert.
        # The field may still have the focus from the first address; typing
        # replaces its selected text.
        app.execute("const a = document.querySelector('.browser-address'); a.focus(); a.select();")
        type_text(app, "file:///etc/hosts\n")
        app.wait_for(lambda: text_of(app, ".error-alert-text") == "file: links can't be opened here.", "the alert")
        app.wait_for(lambda: not self.green_at(*inside), "the page to give way to the alert")
        app.screenshot("dock-browser-under-alert")
        click(app, ".error-alert [aria-label='Dismiss']")
        app.wait_for(lambda: self.green_at(*inside), "the page after the alert")

        # Another pane hides it.
        click(app, "button[aria-label='Files']")
        app.wait_for(lambda: not self.green_at(*inside), "the page to hide with its pane")


if __name__ == "__main__":
    unittest.main()
