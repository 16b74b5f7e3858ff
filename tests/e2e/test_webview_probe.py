"""The web-view layer end to end, through the probe program: the application's
own windows, grants and policy, driven by WebDriver like the application."""

import json
import pathlib
import re
import unittest

from rig import AppTestCase, CommandError


def project_version():
    """The one place the version is written: the project line of the top CMakeLists.txt."""
    top = pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt"
    return re.search(r"project\(\S+ VERSION (\S+)", top.read_text()).group(1)


# The start of a script that records events with the number of the page's
# frame that saw them: `seen` for the records, `done` for the result.
COUNTING_FRAMES = """
    const done = arguments[arguments.length - 1];
    const seen = [];
    let frames = 0;
    const count = () => { frames++; requestAnimationFrame(count); };
    requestAnimationFrame(count);
"""


class WebViewProbe(AppTestCase):
    executable_env = "BRIVANE_WEBVIEW_PROBE"

    def test_page_loads_from_the_app_scheme_under_the_policy(self):
        rig = self.rig
        self.assertEqual(rig.execute("return location.href"), "brivane://app/index.html")
        self.assertEqual(rig.execute("return document.documentElement.dataset.loaded"), "yes")
        # The policy came with the page: its own module script ran, an inline
        # script did not.
        self.assertFalse(rig.execute("return window.__probe.inlineRan"))
        violations = rig.execute("return window.__probe.violations")
        self.assertTrue(violations and all(v.startswith("script-src") for v in violations), violations)
        self.assertTrue(rig.execute("return window.isSecureContext"))
        rig.screenshot("probe-main-view")

    def test_the_app_page_never_navigates_away_from_the_app(self):
        rig = self.rig
        # Neither a script's navigation nor a new window leaves our scheme
        # (none of these is a user's click, so none reaches the opener either).
        for script in ["location.href = 'https://example.invalid/'",
                       "location.href = 'file:///etc/passwd'",
                       "window.open('https://example.invalid/')",
                       "location.href = 'data:text/html,elsewhere'"]:
            with self.subTest(script=script):
                rig.execute(f"try {{ {script}; }} catch (error) {{}} return null;")
                # A round trip through the bridge orders this after the policy decision.
                rig.invoke("probe_echo", {"value": 1})
                self.assertEqual(rig.execute("return location.href"), "brivane://app/index.html")
                self.assertEqual(rig.execute("return document.documentElement.dataset.loaded"), "yes")

    def test_invoke_round_trip_and_rejections_are_plain_strings(self):
        rig = self.rig
        value = {"a": [1, "two", None, True], "nested": {"x": 1.5}, "text": "ünïcode \u2603"}
        self.assertEqual(rig.invoke("probe_echo", {"value": value}), value)
        cases = [
            ("probe_fail", {"text": "Enter an address."}, "Enter an address."),
            ("no_such_command", {}, "Command no_such_command not found"),
            ("Probe_echo", {}, "Command Probe_echo not found"),
            ("probe_echo ", {}, "Command probe_echo  not found"),
            ("plugin:nothing|here", {}, "Command plugin:nothing|here not found"),
            ("plugin:window|set_position", {"x": 1, "y": 2},
             'plugin:window|set_position not allowed on window "main"'),
            ("plugin:opener|open_url", {"url": "file:///etc/passwd"},
             "Not allowed to open file:///etc/passwd: only http, https, mailto and tel addresses open."),
        ]
        for cmd, args, text in cases:
            with self.subTest(cmd=cmd):
                with self.assertRaises(CommandError) as caught:
                    rig.invoke(cmd, args)
                self.assertEqual(caught.exception.text, text)
                self.assertEqual(caught.exception.kind, "string")

    def test_built_in_queries(self):
        rig = self.rig
        self.assertEqual(rig.invoke("plugin:app|name"), "Brivane")
        self.assertEqual(rig.invoke("plugin:app|version"), project_version())
        self.assertEqual(rig.invoke("plugin:window|inner_size"), {"width": 1440, "height": 900})
        self.assertEqual(rig.invoke("plugin:window|scale_factor"), 1)
        monitors = rig.invoke("plugin:window|available_monitors")
        self.assertEqual(len(monitors), 1)
        self.assertEqual(monitors[0]["size"], {"width": 1600, "height": 1000})
        self.assertEqual(rig.invoke("plugin:window|primary_monitor")["size"], {"width": 1600, "height": 1000})

    def test_events_from_a_worker_arrive_in_order_before_its_answer(self):
        rig = self.rig
        rig.listen("probe-tick")
        # Resolves only after the worker emitted all of them: the page must hold
        # every event, in order, by the time the answer arrives.
        got = rig.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__BRIVANE__.invoke('probe_emit', { event: 'probe-tick', count: 200 })
              .then(() => done(window.__rigEvents['probe-tick'].map((p) => p.n)), (e) => done(String(e)));
        """)
        self.assertEqual(got, list(range(200)))

    def test_batches_delivered_in_slices_keep_their_order_and_answers_wait(self):
        rig = self.rig
        # Listeners that cost 2 ms an event: the first batch needs several
        # slices, and the second, handed over while the first is still being
        # delivered, waits its turn. An answer that arrives meanwhile is
        # seen after both batches' events; so is the answer to a native
        # emitter's call, queued behind its events. An answer held for one
        # batch is seen before any event of a batch handed over after it
        # arrived.
        got = rig.execute_async(COUNTING_FRAMES + """
            const busy = (ms) => { const end = performance.now() + ms; while (performance.now() < end); };
            const batch = (from, to) => JSON.stringify(
              Array.from({ length: to - from }, (_, i) => ['probe-slice', { n: from + i }]));
            (async () => {
              await window.__BRIVANE__.listen('probe-slice', (m) => {
                busy(2);
                seen.push([m.payload.n, frames]);
              });
              const answered = window.__BRIVANE__.invoke('probe_echo', { value: 'late' })
                .then((value) => [value, seen.length]);
              const acknowledged = [window.__BRIVANE__.__deliver(batch(0, 40)), window.__BRIVANE__.__deliver(batch(40, 60))];
              const answer = await answered;
              await Promise.all(acknowledged);
              const emitted = await window.__BRIVANE__.invoke('probe_emit', { event: 'probe-slice', count: 30 })
                .then(() => seen.length);
              const held = window.__BRIVANE__.invoke('probe_echo', { value: 'held' }).then(() => seen.length);
              const first = window.__BRIVANE__.__deliver(batch(90, 131));
              await new Promise((resolve) => setTimeout(resolve, 50));
              await Promise.all([first, window.__BRIVANE__.__deliver(batch(131, 150))]);
              return {
                answer, emitted, held: await held,
                order: seen.map((s) => s[0]), frames: new Set(seen.map((s) => s[1])).size,
              };
            })().then(done, (e) => done(String(e)));
        """)
        self.assertEqual(got["answer"], ["late", 60])
        self.assertEqual(got["emitted"], 90)
        self.assertIn(got["held"], [131, 150])
        self.assertEqual(got["order"], list(range(60)) + list(range(30)) + list(range(90, 150)))
        self.assertGreater(got["frames"], 3)

    def test_two_batches_never_run_their_listeners_in_one_frame(self):
        rig = self.rig
        # Batches handed over back to back, from one task and from tasks
        # between two frames: each after the first waits for a frame of its
        # own, and every batch is acknowledged.
        got = rig.execute_async(COUNTING_FRAMES + """
            const batch = (n) => JSON.stringify([['probe-frame', { n }]]);
            (async () => {
              await window.__BRIVANE__.listen('probe-frame', (m) => seen.push([m.payload.n, frames]));
              await new Promise((resolve) => requestAnimationFrame(resolve));
              const acknowledged = [window.__BRIVANE__.__deliver(batch(0)), window.__BRIVANE__.__deliver(batch(1))];
              await new Promise((resolve) => setTimeout(resolve, 0));
              acknowledged.push(window.__BRIVANE__.__deliver(batch(2)));
              await Promise.all(acknowledged);
              return seen;
            })().then(done, (e) => done(String(e)));
        """)
        self.assertEqual([n for n, _ in got], [0, 1, 2])
        frames = [frame for _, frame in got]
        self.assertEqual(len(set(frames)), 3, got)

    def test_the_page_knows_when_more_events_are_on_their_way(self):
        rig = self.rig
        # Listeners see whether events are still to come: the rest of their
        # batch, a batch handed over behind it, or events that native code
        # said it holds behind the last batch it handed over.
        got = rig.execute_async(COUNTING_FRAMES + """
            const bridge = window.__BRIVANE__;
            const batch = (...ns) => JSON.stringify(ns.map((n) => ['probe-behind', { n }]));
            (async () => {
              await bridge.listen('probe-behind', (m) => seen.push([m.payload.n, bridge.eventsWaiting()]));
              await bridge.__deliver(batch(0, 1), 0);
              const acknowledged = [bridge.__deliver(batch(2), 3), bridge.__deliver(batch(3), 0)];
              const queued = bridge.eventsWaiting();
              await Promise.all(acknowledged);
              return { seen, queued, after: bridge.eventsWaiting() };
            })().then(done, (e) => done(String(e)));
        """)
        self.assertEqual(got, {"seen": [[0, True], [1, False], [2, True], [3, False]], "queued": True, "after": False})

    def test_unlisten_stops_delivery_and_emit_to_reaches_one_label(self):
        rig = self.rig
        got = rig.execute_async("""
            const done = arguments[arguments.length - 1];
            const seen = [];
            (async () => {
              const stop = await window.__BRIVANE__.listen('probe-once', (m) => seen.push(m.payload.n));
              await window.__BRIVANE__.invoke('probe_emit', { event: 'probe-once', count: 1 });
              stop();
              await window.__BRIVANE__.invoke('probe_emit', { event: 'probe-once', count: 3 });
              // An event for the pet only does not reach this page.
              await window.__BRIVANE__.listen('probe-pet', (m) => seen.push('pet'));
              await window.__BRIVANE__.invoke('probe_emit', { event: 'probe-pet', count: 1, target: 'pet' });
              await window.__BRIVANE__.emitTo('pet', 'probe-pet', { n: 9 });
              await window.__BRIVANE__.invoke('probe_emit', { event: 'probe-pet', count: 1, target: 'main' });
              return seen;
            })().then(done, (e) => done(String(e)));
        """)
        self.assertEqual(got, [0, "pet"])

    def test_page_emit_reaches_the_other_window(self):
        rig = self.rig
        # The pet page listens; the main page emits to it; the pet reports
        # what it saw through its own answer.
        listening = rig.invoke("probe_script", {"label": "pet", "body": """
            window.__seen = [];
            await window.__BRIVANE__.listen('pet-state', (m) => window.__seen.push(m.payload));
            return 'ok';
        """})
        self.assertEqual(listening, {"ok": True, "text": "ok"})
        rig.invoke("plugin:event|emit_to", {"target": "pet", "event": "pet-state", "payload": {"mood": "idle"}})
        rig.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__BRIVANE__.emit('pet-state', { mood: 'busy' }).then(() => done(null));
        """)
        seen = rig.wait_for(lambda: (lambda r: r["text"] if r["text"].count("mood") >= 2 else None)(
            rig.invoke("probe_script", {"label": "pet", "body": "return JSON.stringify(window.__seen);"})),
            "the pet page to see both events")
        self.assertEqual(json.loads(seen), [{"mood": "idle"}, {"mood": "busy"}])

    def test_only_the_injected_bridge_of_the_top_frame_is_heard(self):
        rig = self.rig
        # A subframe reaches the same message handler but lacks the bridge's
        # token; a page that bypasses the bridge does not know it either.
        got = rig.execute_async("""
            const done = arguments[arguments.length - 1];
            const frame = document.createElement('iframe');
            frame.src = '/overlay.html';
            frame.onload = async () => {
              const out = [typeof frame.contentWindow.__BRIVANE__];
              const sends = [
                frame.contentWindow.webkit.messageHandlers.brivane,
                window.webkit.messageHandlers.brivane,
              ];
              for (const channel of sends) {
                for (const token of [undefined, 'guess']) {
                  try {
                    const reply = await channel.postMessage(JSON.stringify({ cmd: 'probe_unheard', args: {}, token }));
                    out.push(JSON.parse(reply).error || 'answered');
                  } catch (error) { out.push(String(error && error.message !== undefined ? error.message : error)); }
                }
              }
              frame.remove();
              done(out);
            };
            document.body.appendChild(frame);
        """)
        self.assertEqual(got, ["undefined"] + ["Pages can't call the app."] * 4)
        self.assertNotIn("main probe_unheard", rig.invoke("probe_calls"))

    def test_grants_per_window(self):
        rig = self.rig
        for cmd, args in [("plugin:window|close", {}), ("plugin:window|minimize", {}),
                          ("plugin:window|toggle_maximize", {}), ("plugin:window|start_dragging", {})]:
            with self.subTest(cmd=cmd):
                answer = rig.invoke("probe_script", {"label": "pet", "body": f"""
                    try {{ await window.__BRIVANE__.invoke({json.dumps(cmd)}, {json.dumps(args)});
                           return 'allowed'; }}
                    catch (error) {{ return typeof error + ': ' + error; }}
                """})
                self.assertEqual(answer["text"], f'string: {cmd} not allowed on window "pet"')
        moved = rig.invoke("probe_script", {"label": "pet", "body": """
            await window.__BRIVANE__.invoke('plugin:window|set_position', { x: 300, y: 200 });
            return 'moved';
        """})
        self.assertEqual(moved["text"], "moved")

    def test_a_browser_tab_cannot_reach_the_app(self):
        rig = self.rig
        rig.invoke("probe_tab", {"url": "data:text/html,<title>tab</title><body style='background:%23fff'>tab"})
        rig.wait_for(lambda: rig.invoke("probe_script", {"label": "browser-1", "body": "return document.title;"})
                     ["text"] == "tab", "the tab to load")
        tried = rig.invoke("probe_script", {"label": "browser-1", "body": """
            const out = [typeof window.__BRIVANE__];
            for (const cmd of ['probe_echo', 'plugin:event|emit', 'plugin:app|name']) {
              try {
                await window.webkit.messageHandlers.brivane.postMessage(JSON.stringify({ cmd, args: { event: 'x' } }));
                out.push('answered');
              } catch (error) { out.push(String(error && error.message !== undefined ? error.message : error)); }
            }
            return JSON.stringify(out);
        """})
        self.assertTrue(tried["ok"], tried["text"])
        self.assertEqual(json.loads(tried["text"]), ["undefined"] + ["Pages can't call the app."] * 3)
        calls = rig.invoke("probe_calls")
        self.assertFalse([c for c in calls if c.startswith("browser-")], calls)
        # The tab shows over the page where it was placed (40, 80, 640 x 360).
        rig.wait_for(lambda: rig.screen().pixel(500, 300) == (255, 255, 255), "the tab to paint")
        path, screen = rig.screen_png("probe-with-tab")
        self.assertEqual(screen.pixel(30, 300), (0x16, 0x16, 0x16), path)
        self.assertEqual(screen.pixel(700, 300), (0x16, 0x16, 0x16), path)


class WebViewProbeWindows(AppTestCase):
    """The two windows as the X server sees them."""

    executable_env = "BRIVANE_WEBVIEW_PROBE"

    def test_main_and_pet_windows(self):
        rig = self.rig
        main = rig.window("main")
        self.assertEqual((main["width"], main["height"]), (1440, 900))
        self.assertEqual(main["min_size"], (960, 600))
        self.assertFalse(main["decorated"])
        self.assertTrue(main["mapped"])

        pet = rig.window("pet")
        self.assertFalse(pet["mapped"])
        self.assertEqual((pet["width"], pet["height"]), (360, 560))
        self.assertEqual(pet["depth"], 32)  # an RGBA visual: transparent where the page draws nothing
        self.assertFalse(pet["decorated"])

        # Nothing drawn by the page: the window's own #161616 shows.
        path, screen = rig.screen_png("probe-main-window")
        self.assertEqual(screen.pixel(main["x"] + 1000, main["y"] + 700), (0x16, 0x16, 0x16), path)
        rig.screenshot("probe-main-view-colour")

        rig.invoke("probe_show", {"label": "pet"})
        pet = rig.wait_for(lambda: (lambda w: w if w["mapped"] else None)(rig.window("pet")), "the pet to map")
        self.assertEqual((pet["width"], pet["height"]), (360, 560))
        for state in ("_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_ABOVE", "_NET_WM_STATE_STICKY"):
            self.assertIn(state, pet["states"])
        self.assertNotIn("_NET_WM_STATE_SKIP_TASKBAR", rig.window("main")["states"])
        # The pet page paints once shown (its disc at 20, 20, 120 x 120).
        rig.wait_for(lambda: rig.screen().pixel(pet["x"] + 80, pet["y"] + 80) == (0x6e, 0x8b, 0xff), "the pet to paint")
        rig.screen_png("probe-with-pet")


class WebViewProbeFrontEnd(AppTestCase):
    """The application's real pages, served by the layer under the real policy
    (the probe answers none of the application's commands)."""

    executable_env = "BRIVANE_WEBVIEW_PROBE"
    args = ("--frontend",)

    def test_real_pages_load_and_render_under_the_policy(self):
        rig = self.rig
        self.assertEqual(rig.execute("return location.href"), "brivane://app/index.html")
        rig.execute_async("""
            const done = arguments[arguments.length - 1];
            window.__violations = [];
            document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(e.blockedURI));
            done(null);
        """)
        rig.wait_for(lambda: rig.execute("return document.body.innerText.trim().length > 0"),
                     "the main page to render")
        sheets = rig.execute("return Array.from(document.styleSheets).map((s) => s.href)")
        self.assertTrue(any(h and h.startswith("brivane://app/assets/") for h in sheets), sheets)
        self.assertEqual(rig.execute("return window.__violations"), [])
        # What rendered also painted: the window is not one flat colour.
        main = rig.window("main")

        def colours():
            pixels = rig.screen().crop(main["x"], main["y"], 1440, 900).rgb
            return len({pixels[i:i + 3] for i in range(0, len(pixels), 3 * 97)})

        rig.wait_for(lambda: colours() > 1, "the main page to paint")
        rig.screenshot("frontend-main-view")
        # The pet page loads too (its window stays hidden), once the main page
        # has painted.
        def pet_page():
            pet = rig.invoke("probe_script", {"label": "pet", "body": "return location.href + ' ' + document.readyState;"})
            return pet["text"] == "brivane://app/overlay.html complete"

        rig.wait_for(pet_page, "the pet page to load")


if __name__ == "__main__":
    unittest.main()
