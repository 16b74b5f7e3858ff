"""The embedded browser end to end: the page's nine browser commands on
pages a loopback server gives, "browser-state", a tab page that tries to call
the app, a placed tab clicked with a real pointer (xdotool), and the agent's
browser tools through a real `--workspace-mcp` process with the approval
cards answered in the page."""

import http.server
import os
import subprocess
import threading
import unittest

import rig
from app_env import AppFolders
from rig import AppTestCase, CommandError
from test_page_shell import click_button, ready_harness
from test_workspace import CARDS, ToolServer, text

PAGES = {
    "/one": "<!doctype html><title>One</title><body style='margin:0;background:#2a6'>"
            "<button id=b style='width:100vw;height:100vh;font-size:40px;background:#2a6;color:#fff;border:0'"
            " onclick=\"document.title='Clicked'\">Click me</button></body>",
    "/two": "<!doctype html><title>Two</title><body style='background:#fc3'><h1>Two</h1></body>",
    "/call": "<!doctype html><title>Calling</title><script>"
             "const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brivane;"
             "Promise.resolve(h ? h.postMessage(JSON.stringify({cmd: 'server_status', args: {}})) : 'no handler')"
             ".then((r) => { document.title = 'answered ' + r; }, (e) => { document.title = String(e.message || e); });"
             "</script>",
}


class Pages(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = PAGES.get(self.path.split("?")[0])
        if body is None:
            self.send_error(404)
            return
        data = body.encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_message(self, *args):
        pass


class Browser(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("browser")
    env = folders.env

    @classmethod
    def setUpClass(cls):
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        super().setUpClass()
        cls.rig.listen("browser-state")

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.server.shutdown()

    def url(self, path):
        return f"http://127.0.0.1:{self.server.server_address[1]}{path}"

    def state(self):
        states = self.rig.events("browser-state")
        return states[-1] if states else None

    def wait_state(self, condition, what):
        return self.rig.wait_for(lambda: self.state() is not None and condition(self.state()), what)

    def active(self, state):
        return next(t for t in state["tabs"] if t["id"] == state["active"])

    def test_commands_on_loopback_pages(self):
        app = self.rig
        state = app.invoke("browser_open")
        self.assertEqual(state, {"tabs": [{"id": 1, "url": "about:blank", "title": "", "loading": False}], "active": 1})
        self.assertEqual(app.invoke("browser_open"), state)

        # Refusals pass through unchanged.
        for url, error in [("  ", "Enter an address."),
                           ("http://app/", "http://app/ can't be opened in the browser."),
                           ("file:///etc/hosts", "file: links can't be opened here.")]:
            with self.subTest(url=url):
                with self.assertRaises(CommandError) as raised:
                    app.invoke("browser_navigate", {"url": url})
                self.assertEqual(str(raised.exception), error)
        with self.assertRaises(CommandError) as raised:
            app.invoke("browser_show", {"bounds": {"x": 0, "y": 0, "width": 10}})
        self.assertIn("missing field `height`", str(raised.exception))
        with self.assertRaises(CommandError) as raised:
            app.invoke("browser_history", {"action": "Back"})
        self.assertEqual(str(raised.exception), "Unknown browser action `Back`.")

        self.assertIsNone(app.invoke("browser_navigate", {"url": self.url("/one")}))
        self.wait_state(lambda s: self.active(s)["title"] == "One" and not self.active(s)["loading"], "page one")

        shown = app.invoke("browser_show", {"bounds": {"x": 200.4, "y": 120, "width": 640, "height": 400}})
        self.assertEqual(shown["active"], 1)
        win = app.window("main")

        def green_at(x, y):
            r, g, b = app.screen().pixel(win["x"] + x, win["y"] + y)
            return g > 150 and r < 100

        # The page's green shows exactly where the pane is.
        app.wait_for(lambda: green_at(200 + 320, 120 + 40), "the tab over the pane")
        path, _ = app.screen_png("browser-shown")
        self.assertFalse(green_at(195, 120 + 40), path)
        self.assertFalse(green_at(200 + 320, 115), path)
        # Exactly the pane's size, whatever size the page asks for.
        self.assertTrue(green_at(200 + 636, 120 + 396), path)
        self.assertFalse(green_at(200 + 646, 120 + 200), path)
        self.assertFalse(green_at(200 + 320, 120 + 406), path)

        # A real pointer click lands on the tab's page.
        subprocess.run(["xdotool", "mousemove", str(win["x"] + 200 + 320), str(win["y"] + 120 + 200), "click", "1"],
                       env=app.env, check=True, timeout=rig.PATIENCE)
        self.wait_state(lambda s: self.active(s)["title"] == "Clicked", "the click")

        # A page in a tab cannot call the app.
        app.invoke("browser_navigate", {"url": self.url("/call")})
        self.wait_state(lambda s: self.active(s)["title"] == "Pages can't call the app.", "the refusal")

        # Back, forward, reload.
        app.invoke("browser_history", {"action": "back"})
        self.wait_state(lambda s: self.active(s)["url"] == self.url("/one") and not self.active(s)["loading"], "back")
        app.invoke("browser_history", {"action": "forward"})
        self.wait_state(lambda s: self.active(s)["url"] == self.url("/call") and not self.active(s)["loading"],
                        "forward")
        app.invoke("browser_history", {"action": "reload"})

        # A chat link keeps the open page and opens a new tab.
        self.assertIsNone(app.invoke("browser_open_link", {"url": self.url("/two")}))
        self.wait_state(lambda s: len(s["tabs"]) == 2 and s["active"] == 2 and self.active(s)["title"] == "Two",
                        "the link's tab")
        app.invoke("browser_show", {"bounds": {"x": 200, "y": 120, "width": 640, "height": 400}})

        def yellow_at(x, y):
            r, g, b = app.screen().pixel(win["x"] + x, win["y"] + y)
            return r > 200 and g > 150 and b < 120

        app.wait_for(lambda: yellow_at(200 + 320, 120 + 200), "the second tab over the pane")
        path, _ = app.screen_png("browser-second-tab")
        self.assertFalse(green_at(200 + 320, 120 + 200), path)

        self.assertEqual(app.invoke("browser_tab_new"), 3)
        self.assertIsNone(app.invoke("browser_tab_select", {"id": 1}))
        self.assertIsNone(app.invoke("browser_tab_select", {"id": 99}))
        self.assertEqual(self.state()["active"], 1)
        self.assertIsNone(app.invoke("browser_hide"))
        app.wait_for(lambda: not yellow_at(200 + 320, 120 + 200) and not green_at(200 + 320, 120 + 200),
                     "no tab over the pane")
        app.screen_png("browser-hidden")
        for tab in (1, 2, 3):
            self.assertIsNone(app.invoke("browser_tab_close", {"id": tab}))
        self.wait_state(lambda s: [t["id"] for t in s["tabs"]] == [4] and s["active"] == 4, "a fresh blank tab")


class BrowserTools(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("browser-tools", ready_harness())
    env = folders.env

    @classmethod
    def setUpClass(cls):
        cls.pages = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Pages)
        threading.Thread(target=cls.pages.serve_forever, daemon=True).start()
        super().setUpClass()
        start = cls.folders.wait_for_harness()
        cls.server = ToolServer(os.environ["BRIVANE_DESKTOP"], start["env"]["BRIVANE_WORKSPACE_BRIDGE"],
                                start["env"]["BRIVANE_WORKSPACE_TOKEN"])
        rig.wait_until(lambda: not cls.server.call("terminal_list", {})["isError"], "the workspace tools to be on")

    @classmethod
    def tearDownClass(cls):
        code, errors = cls.server.close()
        super().tearDownClass()
        cls.pages.shutdown()
        assert code == 0 and errors == b"", (code, errors)

    def cards(self):
        return self.rig.execute(CARDS)

    def answer(self, call, button):
        cards = self.rig.wait_for(lambda: self.cards() or None, "an approval card")
        self.assertTrue(click_button(self.rig, button, ".approval-strip"), cards)
        call.join()
        self.rig.wait_for(lambda: self.cards() == [], "the card to close")
        return cards, call.result

    def test_tools_through_the_tool_server(self):
        linux = "Driving the browser is only available on Windows for now."
        self.assertEqual(self.server.call("browser_read", {}),
                         {"content": [{"text": "No page is open. Use browser_navigate first.", "type": "text"}],
                          "isError": True})
        # No card for the blank page, nor for the page tools there.
        self.assertEqual(text(self.server.call("browser_navigate", {"url": "about:blank"})), "Loaded. Now at about:blank")
        self.assertEqual(text(self.server.call("browser_scroll", {})), linux)
        self.assertEqual(self.cards(), [])

        port = self.pages.server_address[1]
        url = f"http://127.0.0.1:{port}/two"
        call = self.server.call_later("browser_navigate", {"url": url})
        cards = self.rig.wait_for(lambda: self.cards() or None, "the site's card")
        self.assertEqual(cards, [{"label": "Open this page", "title": "Brivane wants to: Open this page",
                                  "detail": url,
                                  "buttons": ["Allow once", f"Allow 127.0.0.1:{port} this session", "Deny"]}])
        self.rig.screenshot("browser-tool-card")
        cards, result = self.answer(call, "Allow once")
        self.assertEqual(result, {"content": [{"text": f"Loaded. Now at {url}", "type": "text"}], "isError": False})

        cards, result = self.answer(self.server.call_later("browser_read", {}), "Deny")
        self.assertEqual((cards[0]["title"], cards[0]["detail"]), ("Brivane wants to: Read this page", url))
        self.assertEqual(text(result), "The user declined this. Don't try it another way; ask them what to do.")

        cards, result = self.answer(self.server.call_later("browser_click", {"x": 10}),
                                    f"Allow 127.0.0.1:{port} this session")
        self.assertEqual(cards[0]["detail"], "At (10, null)")
        self.assertEqual(text(result), "Give an `element` number, or `x` and `y`.")
        # The site is allowed for the rest of the run: no more cards.
        self.assertEqual(text(self.server.call("browser_press", {"key": "F5"})), "Unknown key `F5`.")
        self.assertEqual(text(self.server.call("browser_type", {"text": "hi", "element": 0})), linux)
        self.assertEqual(self.cards(), [])


if __name__ == "__main__":
    unittest.main()
