"""The desktop pet in the real application against the fake harness: the
pet window appears once the harness is ready, mapped in its place from the
start, mirrors a pending command approval, shows only its drawn parts on a
screen without a compositor, and takes real clicks (xdotool) only on those
parts: Allow reaches the harness, a click beside the figure reaches the main
window below, a drag moves the window without opening anything, and a stored
position on no monitor gives the default place.
WebDriver drives both pages."""

import json
import unittest

import rig
from app_env import AppFolders
from rig import AppTestCase
from test_page_shell import MODELS, ready_harness, runs

APPROVAL_ID = 970
SCREEN = (1600, 1000)
PET_SIZE = (360, 560)
DEFAULT_PLACE = (SCREEN[0] - PET_SIZE[0] - 24, SCREEN[1] - PET_SIZE[1] - 56)

# Centre of the first element under `selector` whose text is `text` (any
# text when null), in CSS pixels of the page.
CENTRE = """
    const found = [...document.querySelectorAll(arguments[0])]
        .find((e) => arguments[1] === null || e.textContent === arguments[1]);
    if (!found) return null;
    const r = found.getBoundingClientRect();
    return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
"""


class Pet(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    # While the page syncs, the harness asks whether a command may run in a
    # chat; nothing answers it but the user.
    scenario = ready_harness(**{"model/list": [
        {"request": {"id": APPROVAL_ID, "method": "item/commandExecution/requestApproval", "params": {
            "threadId": "t-new", "turnId": "turn-1", "itemId": "c-1", "command": "npm test -- login",
            "cwd": "/srv/app"}}},
        {"result": MODELS},
    ]})
    folders = AppFolders("pet", scenario)
    env = folders.env

    # -- the two pages

    main_handle = None

    def handles(self):
        return self.rig._session("GET", "/window/handles")

    def use(self, label):
        """Points WebDriver at the page of `label`; the session starts on "main"."""
        if Pet.main_handle is None:
            Pet.main_handle = self.rig._session("GET", "/window")
        if label == "main":
            self.rig._session("POST", "/window", {"handle": Pet.main_handle})
            return
        for handle in self.handles():
            if handle == Pet.main_handle:
                continue
            self.rig._session("POST", "/window", {"handle": handle})
            if self.rig.execute("return document.title") == "Brivane pet":
                return
        self.use("main")
        raise rig.RigError(f"no page for {label}")

    def in_pet(self, script, *args):
        self.use("pet")
        try:
            return self.rig.execute(script, *args)
        finally:
            self.use("main")

    def pet_window(self):
        try:
            window = self.rig.window("pet")
        except rig.RigError:
            return None
        return window if window["mapped"] else None

    def on_screen(self, point):
        window = self.pet_window()
        return window["x"] + point[0], window["y"] + point[1]

    def xdotool(self, *argv):
        self.rig._x(["xdotool", *[str(a) for a in argv]])

    def answered(self):
        return [m for m in runs(self.folders)[0] if m.get("id") == APPROVAL_ID and "method" not in m]

    # -- the tests, in order

    def test_a_shows_and_answers_a_quick_approval(self):
        self.use("main")
        window = self.rig.wait_for(self.pet_window, "the pet window")
        self.assertEqual((window["width"], window["height"]), PET_SIZE)
        self.assertEqual(len(self.handles()), 2)
        # The pet's page places its window once it has loaded, and the window
        # first appears there: it never shows anywhere else first.
        rig.wait_until(lambda: (self.pet_window()["x"], self.pet_window()["y"]) == DEFAULT_PLACE, "the default place")
        self.assertEqual(self.rig.places("pet"), [DEFAULT_PLACE])

        self.use("pet")
        self.rig.wait_for(lambda: self.rig.execute(CENTRE, ".pet-actions button", "Allow"), "the Allow button")
        card = self.rig.execute("""
            const card = document.querySelector('.pet-card');
            return [card.className, card.querySelector('.pet-approval-title').textContent,
                    card.querySelector('.pet-detail').textContent,
                    [...card.querySelectorAll('.pet-actions button')].map((b) => b.textContent)];
        """)
        self.assertEqual(card, ["pet-card pet-panel waiting with-approval", "Run this command?", "npm test -- login",
                                ["Allow", "Decline"]])
        allow = self.rig.execute(CENTRE, ".pet-actions button", "Allow")
        self.use("main")
        rig.wait_until(lambda: self.rig.screen().pixel(*self.on_screen(allow)) != (0, 0, 0), "the card drawn")
        figure = self.on_screen(self.in_pet(CENTRE, ".pet-figure", None))
        rig.wait_until(lambda: self.red_near(*figure), "the figure drawn")
        # Nothing composites the test display: the stage's empty top left
        # shows the main window beneath, not the window's transparent black.
        self.assertNotEqual(self.rig.screen().pixel(*self.on_screen((20, 20))), (0, 0, 0))
        self.rig.screen_png("pet-approval")

        self.xdotool("mousemove", *self.on_screen(allow), "click", "1")
        answer, = rig.wait_until(self.answered, "the answer")
        self.assertEqual(answer["result"], {"decision": "accept"})

    def test_b_a_click_beside_the_figure_reaches_the_main_window(self):
        self.rig.execute("""
            window.__clicks = [];
            document.addEventListener('mousedown', (e) => window.__clicks.push([e.screenX, e.screenY]), true);
        """)
        # The stage's top left is transparent and not among the hit areas;
        # the main window lies beneath it.
        point = self.on_screen((20, 20))
        self.xdotool("mousemove", *point, "click", "1")
        clicks = rig.wait_until(lambda: self.rig.execute("return window.__clicks"), "the click in the main window")
        self.assertEqual(clicks, [list(point)])

    def test_c_a_drag_moves_the_pet_and_opens_nothing(self):
        self.rig.listen("pet-command")
        figure = self.in_pet(CENTRE, ".pet-figure", None)
        start = self.pet_window()
        x, y = self.on_screen(figure)
        self.xdotool("mousemove", x, y, "mousedown", "1")
        self.xdotool("mousemove", x + 3, y)
        self.xdotool("mousemove", x + 50, y)

        # The window follows from the next move on, once it knows where it
        # was at the press: each look nudges the pointer until it does.
        nudge = iter(range(1000))

        def following():
            self.xdotool("mousemove", x + 50 + next(nudge) % 2, y)
            return self.pet_window()["x"] != start["x"]
        rig.wait_until(following, "the window to follow the drag")
        self.xdotool("mousemove", x + 100, y)
        rig.wait_until(lambda: self.pet_window()["x"] == start["x"] + 100, "the window 100 px further")
        self.xdotool("mouseup", "1")
        moved = self.pet_window()
        self.assertEqual((moved["x"], moved["y"]), (start["x"] + 100, start["y"]))
        stored = rig.wait_until(
            lambda: self.in_pet("return localStorage.getItem('petPosition')") == json.dumps(
                {"x": moved["x"], "y": moved["y"]}, separators=(",", ":")), "the stored position")
        self.assertTrue(stored)
        self.rig.screen_png("pet-dragged")

        # A click on the figure opens the main window; it is the only
        # command, so the drag sent none.
        figure = self.on_screen(self.in_pet(CENTRE, ".pet-figure", None))
        self.xdotool("mousemove", *figure, "click", "1")
        commands = rig.wait_until(lambda: self.rig.events("pet-command"), "the open command")
        self.assertEqual(commands, [{"type": "open", "threadId": None}])

    def test_d_a_position_on_no_monitor_gives_the_default_place(self):
        self.assertNotEqual((self.pet_window()["x"], self.pet_window()["y"]), DEFAULT_PLACE)
        self.use("pet")
        self.rig.execute("""
            localStorage.setItem('petPosition', JSON.stringify({ x: 99999, y: 99999 }));
            localStorage.setItem('petOpensBelow', 'true');
            setTimeout(() => location.reload(), 0);
        """)
        self.use("main")
        rig.wait_until(lambda: (self.pet_window()["x"], self.pet_window()["y"]) == DEFAULT_PLACE, "the default place")
        self.rig.screen_png("pet-default-place")
        # The page as the engine draws it (the X screen shows what a window
        # without a compositor last presented).
        self.use("pet")
        try:
            self.rig.screenshot("pet-default-place-page")
        finally:
            self.use("main")

    def red_near(self, x, y):
        """Whether the robot's red shows within 40 pixels of (x, y)."""
        pixels = self.rig.screen().crop(x - 40, y - 40, 80, 80).rgb
        return any(pixels[i] > 150 and pixels[i + 1] < 60 and pixels[i + 2] < 60 for i in range(0, len(pixels), 3))


if __name__ == "__main__":
    unittest.main()
