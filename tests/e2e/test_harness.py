"""The harness connection end to end: the desktop application with the fake
harness, driven from its main page through `invoke` and the events the page
hears. The start and its failures, the relay of requests, answers,
notifications and server requests both ways, restarts; then the installer,
rollout traces, chat titles and the account against a loopback service."""

import http.server
import json
import os
import shutil
import stat
import threading
import time
import unittest
from collections import namedtuple

import rig
from app_env import AppFolders, pid_alive
from rig import AppTestCase

FAKE = os.environ.get("BRIVANE_FAKE_HARNESS", "")
EXITED = "The Brivane harness exited unexpectedly."
NOT_RUNNING = "the Brivane harness is not running"
# Every event the page hears that these tests look at.
EVENTS = ("server-status", "rpc-notification", "rpc-request", "install-log", "login-url")

Outcome = namedtuple("Outcome", "ok text")


def text(value):
    """A JSON value written as the page's JSON.stringify writes it, so that
    member order is compared too."""
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def ok(value):
    return Outcome(True, text(value))


def failed(message):
    return Outcome(False, message)


def write_json(path, value):
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f)


class HarnessPage(AppTestCase):
    """One application per class; the scenario file is rewritten between
    starts, which each harness start reads afresh."""

    executable_env = "BRIVANE_DESKTOP"
    folders = None

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for event in EVENTS:
            cls.rig.listen(event)

    # -- calls that outlive WebDriver's script limit

    def start_call(self, cmd, args=None):
        """Starts one `invoke` in the page and returns at once; `outcome`
        waits for it. Boots may take longer than a WebDriver script may."""
        key = f"call-{time.monotonic_ns()}"
        self.rig.execute("""
            const [key, cmd, args] = arguments;
            window.__relayCalls = window.__relayCalls || {};
            window.__BRIVANE__.invoke(cmd, args).then(
              (v) => { window.__relayCalls[key] = { ok: true, text: JSON.stringify(v === undefined ? null : v) }; },
              (e) => { window.__relayCalls[key] = { ok: false, text: typeof e === 'string' ? e : 'not a string: ' + String(e) }; });
            return true;
        """, key, cmd, {} if args is None else args)
        return key

    def done(self, key):
        return self.rig.execute("return (window.__relayCalls || {})[arguments[0]] || null;", key)

    def outcome(self, key):
        got = self.rig.wait_for(lambda: self.done(key), f"the answer to {key}")
        return Outcome(got["ok"], got["text"])

    def call(self, cmd, args=None):
        return self.outcome(self.start_call(cmd, args))

    def value(self, cmd, args=None):
        got = self.call(cmd, args)
        self.assertTrue(got.ok, got.text)
        return json.loads(got.text)

    # -- what the page heard

    def heard(self, event, since=0):
        return self.rig.events(event)[since:]

    def mark(self):
        """How many of each event the page has heard so far."""
        return {event: len(self.rig.events(event)) for event in EVENTS}

    def wait_heard(self, event, condition, since=0, what=None):
        """Waits until `condition` holds for the events heard since `since`; returns them."""
        self.rig.wait_for(lambda: condition(self.heard(event, since)), what or f"{event} events")
        return self.heard(event, since)

    def received_after(self, known):
        """JSON lines the harness (every start) received after `known` log entries."""
        return [json.loads(entry["line"]) for entry in self.folders.harness_log()[known:]
                if entry["event"] == "received"]

    def requests_after(self, known, method):
        return [m for m in self.received_after(known) if m.get("method") == method and "id" in m]

    def wait_for_line(self, line, known):
        """Waits until the fake harness says it received exactly `line`."""
        return self.wait_heard(
            "rpc-notification",
            lambda got: any(n["method"] == "fake/received" and n["params"]["line"] == line for n in got),
            since=known, what=line)

    # -- starting

    def scenario(self, value):
        write_json(self.folders.env["FAKE_BRIVANE_SCENARIO"], value)

    def restart(self, scenario, path=None):
        """A fresh start with `scenario`, through the path setting (which
        awaits the start); returns the status it ended in."""
        self.scenario(scenario)
        self.assertEqual(self.call("set_brivane_path", {"path": path or FAKE}), ok(None))
        return self.value("server_status")


class HarnessConnection(HarnessPage):
    folders = AppFolders("harness-connection", scenario={})
    env = folders.env
    home = os.path.join(folders.root, "harness home")
    write_json(env["FAKE_BRIVANE_SCENARIO"], {"home": home, "userAgent": "fake-brivane/9.9 ✓"})

    def wait_ready(self):
        return self.rig.wait_for(lambda: self.value("server_status")["state"] == "ready", "the harness")

    def test_a_starts_with_its_environment_and_handshake(self):
        start = self.folders.wait_for_harness()
        self.wait_ready()
        self.assertEqual(self.call("server_status"), ok({
            "state": "ready", "binary": FAKE, "home": self.home, "userAgent": "fake-brivane/9.9 ✓"}))
        self.assertEqual(start["argv"], ["app-server"])
        self.assertEqual(start["env"]["BRIVANE_DESKTOP_SESSION"], "1")
        self.assertEqual(start["env"]["BRIVANE_PLUGIN_PREREQS"], "check")
        lines = [e["line"] for e in self.folders.harness_log() if e["event"] == "received"]
        self.assertRegex(lines[0], r'^\{"id":\d+,"method":"initialize","params":\{"capabilities":\{"experimentalApi":true\},'
                                   r'"clientInfo":\{"name":"brivane_desktop","title":"Brivane Desktop",'
                                   r'"version":"\d+\.\d+\.\d+"\}\}\}$')
        self.assertEqual(lines[1], '{"method":"initialized"}')
        self.rig.screenshot("harness-ready")

    def test_b_failed_starts_report_their_exact_texts(self):
        self.assertEqual(self.restart({})["state"], "ready")
        no_exec = os.path.join(self.folders.root, "no exec", "brivane")
        os.makedirs(os.path.dirname(no_exec))
        shutil.copy(FAKE, no_exec)
        os.chmod(no_exec, stat.S_IRUSR | stat.S_IWUSR)
        missing = os.path.join(self.folders.root, "nowhere", "brivane")
        starting = {"state": "starting"}

        # (what, path, scenario, statuses the page hears, whether a child starts)
        cases = [
            ("no executable: the running harness stays", missing, {},
             [{"state": "missingBinary"}], False),
            ("not executable", no_exec, {},
             [starting, {"state": "stopped", "message": f"could not start {no_exec}: Permission denied"}], False),
            ("an error answer", FAKE, {"methods": {"initialize": [{"error": {"code": -32000, "message": "config is broken"}}]}},
             [starting, {"state": "stopped", "message": "config is broken"}], True),
            ("an error without a text message", FAKE, {"methods": {"initialize": [{"error": {"message": 4, "code": 3}}]}},
             [starting, {"state": "stopped", "message": '{"code":3,"message":4}'}], True),
            ("no answer within the limit", FAKE, {"methods": {"initialize": []}},
             [starting, {"state": "stopped", "message": "app-server did not answer initialize"}], True),
            ("no home, no user agent", FAKE, {"home": None, "userAgent": None},
             [starting, {"state": "ready", "binary": FAKE, "home": "", "userAgent": ""}], True),
        ]
        for what, path, scenario, statuses, starts in cases:
            with self.subTest(what):
                known = len(self.folders.harness_starts())
                seen = self.mark()["server-status"]
                self.scenario(scenario)
                self.assertEqual(self.call("set_brivane_path", {"path": path}), ok(None))
                with open(os.path.join(self.folders.config, "dev.brivane.desktop", "settings.json"), "rb") as f:
                    self.assertEqual(f.read(), b'{\n  "brivanePath": ' + text(path).encode() + b"\n}")
                self.assertEqual(self.heard("server-status", seen), statuses)
                self.assertEqual(self.value("server_status"), statuses[-1])
                children = self.folders.harness_starts()[known:]
                self.assertEqual(len(children), int(starts))
                if statuses[-1]["state"] == "stopped" and starts:
                    self.assertFalse(pid_alive(children[0]["pid"]), "a child that failed its start is killed")
                if statuses[-1]["state"] == "missingBinary":
                    # The harness that was running goes on answering.
                    self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": [1]}), ok([1]))

    def test_c_commands_while_not_running(self):
        self.assertEqual(self.restart({"methods": {"initialize": [{"error": {"code": 1, "message": "no"}}]}})["state"],
                         "stopped")
        cases = [
            ("rpc", {"method": "fake/echo", "params": {}}, failed(NOT_RUNNING)),
            ("rpc_respond", {"id": 1, "result": {}}, failed(NOT_RUNNING)),
            ("rpc_respond_error", {"id": 1, "code": -32601, "message": "no"}, failed(NOT_RUNNING)),
            ("thread_generate_title", {"threadId": "t", "text": "hi", "model": None, "effort": None}, failed(NOT_RUNNING)),
            ("account_info", {}, failed(NOT_RUNNING)),
            ("thread_trace", {"path": os.path.join(self.home, "t.jsonl")},
             failed(f"not a session file: {os.path.join(self.home, 't.jsonl')}")),
        ]
        for cmd, args, outcome in cases:
            with self.subTest(cmd):
                self.assertEqual(self.call(cmd, args), outcome)

    def test_d_an_exit_reports_the_last_forty_lines_of_standard_error(self):
        for count in (0, 2, 50):
            with self.subTest(lines=count):
                die = [{"stderr_lines": {"count": count, "prefix": "diagnostic "}}, {"exit": 3}]
                self.assertEqual(self.restart({"methods": {"fake/die": die}})["state"], "ready")
                seen = self.mark()["server-status"]
                self.assertEqual(self.call("rpc", {"method": "fake/die", "params": None}), failed("app-server exited"))
                tail = [f"diagnostic {i}" for i in range(max(1, count - 39), count + 1)] if count else []
                stopped = {"state": "stopped", "message": "\n".join([EXITED] + tail)}
                self.wait_heard("server-status", lambda got: got, since=seen)
                self.assertEqual(self.heard("server-status", seen), [stopped])
                self.assertEqual(self.value("server_status"), stopped)
                self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": 1}), failed(NOT_RUNNING))

    def test_e_a_restart_ignores_the_old_childs_late_end(self):
        # The old child leaves a process behind that holds its output open
        # until after the new child is ready, then writes one more line.
        hang = [{"linger": {"seconds": 3, "stdout": '{"method":"fake/late"}'}}]
        ready = self.restart({"methods": {"fake/hang": hang}})
        self.assertEqual(ready["state"], "ready")
        known = len(self.folders.harness_log())
        old = self.folders.harness_starts()[-1]["pid"]
        waiting = self.start_call("rpc", {"method": "fake/hang", "params": {}})
        rig.wait_until(lambda: self.requests_after(known, "fake/hang"), "the harness to get the request")
        seen = self.mark()

        self.assertEqual(self.call("restart_server"), ok(None))
        self.assertEqual(self.outcome(waiting), failed("app-server stopped"))
        self.assertFalse(pid_alive(old))
        self.wait_heard("rpc-notification", lambda got: any(n["method"] == "fake/late" for n in got),
                        since=seen["rpc-notification"])
        rig.wait_until(lambda: any(e["event"] == "linger-end" for e in self.folders.harness_log()), "the left-over process")
        time.sleep(1)  # the old reader's end is handled now; give it the chance to go wrong
        new = self.folders.harness_starts()[-1]
        self.assertEqual(self.heard("server-status", seen["server-status"]), [{"state": "starting"}, ready])
        self.assertEqual(self.value("server_status")["state"], "ready")
        self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": "new child"}), ok("new child"))
        self.assertTrue(pid_alive(new["pid"]))
        # Ids go on counting across children.
        first_ids = [m["id"] for m in self.requests_after(0, "initialize")]
        self.assertEqual(first_ids, sorted(set(first_ids)))
        self.assertGreater(first_ids[-1], 1)

    def test_f_relays_both_ways(self):
        talk = [
            {"notify": {"method": "fake/one", "params": {"a": 1, "text": "é ✓"}}},
            {"notify": {"method": "fake/two"}},
            {"request": {"id": "srv-1", "method": "item/commandExecution/requestApproval",
                         "params": {"threadId": "t-visible", "command": "ls"}, "zeta": True}},
            {"request": {"id": None, "method": "item/fileChange/requestApproval", "params": {"threadId": "t-visible"}}},
            {"notify": {"method": "thread/started", "params": {"thread": {"id": "t-hidden", "ephemeral": True}}}},
            {"notify": {"method": "item/started", "params": {"threadId": "t-hidden", "item": {"type": "agentMessage"}}}},
            {"request": {"id": 77, "method": "item/commandExecution/requestApproval", "params": {"threadId": "t-hidden"}}},
            {"notify": {"method": "fake/three", "params": {"threadId": "t-other", "thread": {"id": "t-hidden"}}}},
            {"result": {"talked": True}},
        ]
        methods = {
            "fake/talk": talk,
            "fake/odd": [{"error": {"data": [1], "code": 5}}],
            "fake/bare": [{"reply": {}}],
            "fake/null-error": [{"reply": {"result": 1, "error": None}}],
        }
        self.assertEqual(self.restart({"methods": methods})["state"], "ready")
        known = len(self.folders.harness_log())
        seen = self.mark()

        params = {"text": "héllo ✓", "nested": {"b": [1, 2, None], "a": "\"quoted\"\n"}}
        cases = [
            ("fake/echo", params, ok({"nested": {"a": "\"quoted\"\n", "b": [1, 2, None]}, "text": "héllo ✓"})),
            ("fake/nothing", {}, failed("unknown method fake/nothing")),
            ("fake/odd", None, failed('{"code":5,"data":[1]}')),
            ("fake/bare", {}, ok(None)),
            ("fake/null-error", {}, failed("null")),
            ("fake/talk", {}, ok({"talked": True})),
        ]
        for method, args, outcome in cases:
            with self.subTest(method):
                self.assertEqual(self.call("rpc", {"method": method, "params": args}), outcome)
        # Sorted keys, no blanks, non-ASCII as it is.
        echo = self.requests_after(known, "fake/echo")[0]
        self.assertEqual(self.raw_line(known, echo["id"]),
                         '{"id":%d,"method":"fake/echo","params":{"nested":{"a":"\\"quoted\\"\\n","b":[1,2,null]},'
                         '"text":"héllo ✓"}}' % echo["id"])

        # What the page heard of the talk: the hidden thread stays away.
        notified = [n for n in self.heard("rpc-notification", seen["rpc-notification"]) if n["method"] != "fake/received"]
        self.assertEqual(notified, [
            {"method": "fake/one", "params": {"a": 1, "text": "é ✓"}},
            {"method": "fake/two", "params": None},
            {"method": "fake/three", "params": {"threadId": "t-other", "thread": {"id": "t-hidden"}}},
        ])
        self.assertEqual(self.heard("rpc-request", seen["rpc-request"]), [talk[2]["request"], talk[3]["request"]])
        since = seen["rpc-notification"]
        self.wait_for_line('{"error":{"code":-32601,"message":"A background thread cannot use '
                           'item/commandExecution/requestApproval"},"id":77}', since)

        # The page's answers reach the harness as written.
        answers = [
            ("rpc_respond", {"id": "srv-1", "result": {"note": "ok ✓", "decision": "accept"}},
             '{"id":"srv-1","result":{"decision":"accept","note":"ok ✓"}}'),
            ("rpc_respond_error", {"id": None, "code": -32000, "message": "declined"},
             '{"error":{"code":-32000,"message":"declined"},"id":null}'),
            ("rpc_respond", {"id": 12.5, "result": None}, '{"id":12.5,"result":null}'),
        ]
        for cmd, args, line in answers:
            with self.subTest(cmd, args=args):
                self.assertEqual(self.call(cmd, args), ok(None))
                self.wait_for_line(line, since)

    def raw_line(self, known, request_id):
        for entry in self.folders.harness_log()[known:]:
            if entry["event"] == "received" and entry["line"].startswith(f'{{"id":{request_id},'):
                return entry["line"]
        return None


class AccountService:
    """The account service on loopback: answers per path from `routes`
    ({path: (status, headers, body)}) and keeps every request it got."""

    def __init__(self):
        self.routes = {}
        self.requests = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                service.requests.append((self.path, dict(self.headers.items())))
                status, headers, body = service.routes.get(self.path, (404, {}, b"{}"))
                self.send_response(status)
                for name, value in headers.items():
                    self.send_header(name, value)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def answer(self, path, status, body, headers=None):
        data = body if isinstance(body, bytes) else json.dumps(body).encode()
        self.routes[f"/api/cli/v1/{path}"] = (status, dict({"Content-Type": "application/json"}, **(headers or {})), data)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


TITLE_SCENARIO = {
    "config": {"mcp_servers": {"workspace": {"command": "x"}, "computer": {"command": "y"}}, "model": "gpt-e2e"},
    "reply": "Title: \u201cFix the login form.\u201d",
    "methods": {"fake/mark": [{"notify": {"method": "fake/mark"}}, {"result": None}]},
}
TITLE_OVERRIDES = dict(
    {f"features.{name}": False for name in ("apps", "browser_bridge", "goals", "hooks", "image_generation",
                                             "multi_agent", "plugins", "tool_suggest")},
    **{key: False for key in ("include_apps_instructions", "include_environment_context",
                              "include_permissions_instructions", "orchestrator.mcp.enabled",
                              "orchestrator.skills.enabled", "skills.bundled.enabled", "skills.include_instructions",
                              "tools.experimental_request_user_input.enabled",
                              "mcp_servers.computer.enabled", "mcp_servers.workspace.enabled")},
    project_doc_max_bytes=0, web_search="disabled")


class HarnessTools(HarnessPage):
    folders = AppFolders("harness-tools", scenario={})
    bin = os.path.join(folders.root, "bin")
    install_script = os.path.join(folders.root, "install.sh")
    curl_args = os.path.join(folders.root, "curl-args")
    service = None

    @classmethod
    def setUpClass(cls):
        cls.service = AccountService()
        # A `curl` first on PATH that "downloads" the test's script: no network.
        os.makedirs(cls.bin)
        with open(os.path.join(cls.bin, "curl"), "w") as f:
            f.write("#!/bin/sh\n"
                    f"printf '%s\\n' \"$@\" > '{cls.curl_args}'\n"
                    'while [ $# -gt 0 ]; do [ "$1" = -o ] && out=$2; shift; done\n'
                    f"cp '{cls.install_script}' \"$out\"\n")
        os.chmod(os.path.join(cls.bin, "curl"), 0o755)
        cls.env = dict(cls.folders.env,
                       PATH=cls.bin + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
                       # Blanks and trailing slashes are dropped; plain http
                       # is taken only on loopback.
                       BRIVANE_BASE_URL=f"  http://127.0.0.1:{cls.service.port}// ",
                       BRIVANE_PLUGIN_PREREQS="")
        try:
            super().setUpClass()
        except BaseException:
            cls.service.close()
            raise

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.service.close()

    def harness_home(self):
        return self.folders.harness_home()

    def setUp(self):
        self.rig.wait_for(lambda: self.value("server_status")["state"] != "starting", "the first start")

    # -- rollout traces

    def test_a_trace_of_a_rollout_log(self):
        self.assertEqual(self.restart({})["state"], "ready")
        self.assertEqual(self.folders.harness_starts()[0]["env"]["BRIVANE_PLUGIN_PREREQS"], "")
        sessions = os.path.join(self.harness_home(), "sessions", "2025")
        os.makedirs(sessions, exist_ok=True)
        log = os.path.join(sessions, "rollout-1.jsonl")
        call = lambda name, args, call_id: {"type": "response_item", "payload": {
            "type": "function_call", "name": name, "arguments": args, "call_id": call_id}}
        output = lambda call_id, out: {"type": "response_item", "payload": {
            "type": "function_call_output", "call_id": call_id, "output": out}}
        started = lambda turn: {"type": "event_msg", "payload": {"type": "task_started", "turn_id": turn}}
        reasoning = lambda summary, content: {"type": "response_item", "payload": {
            "type": "reasoning", "summary": summary, "content": content}}
        long_output = "a" * 70000
        lines = [
            call("shell", '{"command":["ls"]}', "early"),              # before any turn: dropped
            {"type": "event_msg", "payload": {"type": "agent_message"}},
            {"type": "session_meta", "payload": {}},
            started("turn-1"),
            call("shell", '{"command":["bash","-lc","ls"]}', "c1"),
            {"type": "event_msg", "payload": {"type": "agent_reasoning"}},
            reasoning([{"text": "Looking"}, {"no": 1}], [{"text": "around"}]),
            output("c1", "Exit code: 0\nWall time: 1.2345 seconds\nOutput:\nhello\n"),
            call("apply_patch", "{}", "skipped-1"),
            call("mcp__files__read", "{}", "skipped-2"),
            call("notes_lookup", '{"q":"x"}', "c2"),
            output("c2", {"ok": True}),
            "garbage{",
            call("exec_command", "not json", "c3"),
            reasoning([], []),
            started("turn-2"),
            output("c3", "late"),                                     # only the last turn is searched
            call("shell", '{"cmd":"make test"}', "c4"),
            output("c4", "Exit code: 2\nsomething else\n"),
            {"type": "response_item", "payload": {"type": "function_call"}},
            call("fetch", "{}", "c5"),
            output("c5", long_output),
            reasoning([{"text": "Done"}], None),
        ]
        with open(log, "wb") as f:
            for line in lines:
                f.write((line if isinstance(line, str) else json.dumps(line)).encode() + b"\n")
            f.write(b'\xff{"type":"event_msg"}\n')  # not UTF-8: reading stops here
            f.write(json.dumps(started("turn-3")).encode() + b"\n")

        command = lambda i, cmd, out, code, ms: {"kind": "command", "id": i, "command": cmd, "output": out,
                                                 "exitCode": code, "durationMs": ms}
        tool = lambda i, name, args, out: {"kind": "tool", "id": i, "tool": name, "arguments": args, "output": out}
        self.assertEqual(self.call("thread_trace", {"path": log}), ok([
            {"turnId": "turn-1", "entries": [
                command("c1", "bash -lc ls", "hello\n", 0, 1235),
                {"kind": "anchor"},
                {"kind": "reasoning", "id": "rollout-reasoning-1", "text": "Looking\n\naround"},
                tool("c2", "notes_lookup", {"q": "x"}, '{"ok":true}'),
                command("c3", "null", None, None, None),
            ]},
            {"turnId": "turn-2", "entries": [
                command("c4", "make test", "Exit code: 2\nsomething else\n", 2, None),
                tool("", "", None, None),
                tool("c5", "fetch", {}, long_output[:65536] + "\n\u2026 output truncated"),
                {"kind": "reasoning", "id": "rollout-reasoning-2", "text": "Done"},
            ]},
        ]))

        home = self.harness_home()
        missing = os.path.join(home, "sessions", "missing.jsonl")
        refused = [
            os.path.join(home, "sessions", "rollout-1.json"),
            os.path.join(home + "-old", "rollout-1.jsonl"),
            os.path.join(home, "sessions", "..", "sessions", "2025", "rollout-1.jsonl"),
            "sessions/2025/rollout-1.jsonl",
            "/etc/passwd.jsonl",
        ]
        for path in refused:
            with self.subTest(path=path):
                self.assertEqual(self.call("thread_trace", {"path": path}), failed(f"not a session file: {path}"))
        self.assertEqual(self.call("thread_trace", {"path": missing}),
                         failed(f"{missing}: No such file or directory"))

    # -- chat titles

    def title(self, thread_id, text="Please fix the login form", model=None, effort=None):
        return self.call("thread_generate_title", {"threadId": thread_id, "text": text, "model": model, "effort": effort})

    def test_b_a_new_chat_is_named_through_a_hidden_thread(self):
        self.assertEqual(self.restart(TITLE_SCENARIO)["state"], "ready")
        known = len(self.folders.harness_log())
        seen = self.mark()
        message = "x" * 2500
        self.assertEqual(self.title("chat-1", message, "gpt-e2e", "low"), ok(None))
        self.assertEqual(self.value("rpc", {"method": "thread/read", "params": {"threadId": "chat-1"}})["thread"]["name"],
                         "Fix the login form")

        start = self.requests_after(known, "thread/start")[0]["params"]
        instructions = start.pop("baseInstructions")
        self.assertTrue(instructions.startswith("You name chat conversations.") and len(instructions) == 396)
        self.assertEqual(start, {
            "approvalPolicy": "on-request", "config": TITLE_OVERRIDES, "cwd": self.harness_home(),
            "environments": [], "ephemeral": True, "model": "gpt-e2e", "personality": "none",
            "sandbox": "read-only", "serviceName": "brivane_desktop_title"})
        thread = "thread-1"
        self.assertEqual([m["params"] for m in self.requests_after(known, "turn/start")],
                         [{"effort": "low", "input": [{"text": "x" * 2000, "type": "text"}], "threadId": thread}])
        self.assertEqual([m["params"] for m in self.requests_after(known, "thread/name/set")],
                         [{"name": "Fix the login form", "threadId": "chat-1"}])
        self.assertEqual([m["params"] for m in self.requests_after(known, "thread/unsubscribe")], [{"threadId": thread}])
        self.assertEqual(self.requests_after(known, "turn/interrupt"), [])

        # Nothing of the hidden thread reaches the page: everything the
        # harness wrote before the mark has been heard once the mark is.
        self.assertEqual(self.call("rpc", {"method": "fake/mark", "params": None}), ok(None))
        self.wait_heard("rpc-notification", lambda got: any(n["method"] == "fake/mark" for n in got),
                        since=seen["rpc-notification"])
        self.assertEqual([n["method"] for n in self.heard("rpc-notification", seen["rpc-notification"])], ["fake/mark"])

    def test_c_title_failures(self):
        named = dict(TITLE_SCENARIO, names={"chat-named": "Kept by the user"})
        cases = [
            ("a refusal", dict(TITLE_SCENARIO, reply="I'm sorry, I can't help"), "chat-2",
             failed("unusable title: I'm sorry, I can't help"), False),
            ("a tool in the title turn", dict(TITLE_SCENARIO, turn=[{"type": "commandExecution"}]), "chat-3",
             failed('title turn tried to act: "commandExecution"'), True),
            ("an interrupted turn", dict(TITLE_SCENARIO, turnStatus="interrupted"), "chat-4",
             failed('title turn ended as Some("interrupted")'), False),
            ("a chat named already", named, "chat-named", ok(None), False),
        ]
        for what, scenario, chat, outcome, interrupted in cases:
            with self.subTest(what):
                self.assertEqual(self.restart(scenario)["state"], "ready")
                known = len(self.folders.harness_log())
                self.assertEqual(self.title(chat), outcome)
                self.assertEqual(self.requests_after(known, "thread/name/set"), [])
                self.assertEqual(len(self.requests_after(known, "thread/unsubscribe")), 1)
                interrupts = [m["params"] for m in self.requests_after(known, "turn/interrupt")]
                self.assertEqual(interrupts, [{"threadId": "thread-1", "turnId": "turn-1"}] if interrupted else [])
        self.assertEqual(self.value("rpc", {"method": "thread/read", "params": {"threadId": "chat-named"}})["thread"]["name"],
                         "Kept by the user")

    # -- account, sign-in and sign-out

    def account(self, **changes):
        base = f"http://127.0.0.1:{self.service.port}"
        info = {"token": "missing", "name": None, "email": None, "plan": None, "cliAccess": False,
                "paymentFailed": False, "billingUrl": f"{base}/dashboard/billing/portal", "quota": None}
        info.update(changes)
        return ok(info)

    def paths_after(self, known):
        return [path for path, _ in self.service.requests[known:]]

    def login(self, scenario):
        self.scenario(scenario)
        return self.start_call("account_login")

    def test_d_account_sign_in_and_sign_out(self):
        self.assertEqual(self.restart({})["state"], "ready")
        # The page's own start-up sync fails at once against this harness
        # (it knows no "model/list"), so it never asks the service itself.
        auth = os.path.join(self.harness_home(), "auth.json")
        self.assertFalse(os.path.exists(auth))
        self.assertEqual(self.call("account_info"), self.account())
        os.makedirs(self.harness_home(), exist_ok=True)
        for token in ("", "brvsk", "sk-brvsk_1"):
            write_json(auth, {"VELMOR_API_KEY": token})
            self.assertEqual(self.call("account_info"), self.account())
        self.assertEqual(self.service.requests, [])
        os.remove(auth)

        # Sign in: the address goes to the page, the harness restarts.
        starts = len(self.folders.harness_starts())
        seen = self.mark()
        login = {"token": "brvsk_e2e-token", "lines": [
            {"stream": "stdout", "text": "Starting local login server on http://localhost:1455/auth/callback."},
            {"stream": "stdout", "text": "Open http://127.0.0.1:1455/x https://auth.example.test/authorize?client=e2e "
                                         "https://second.example.test/"},
            {"stream": "stderr", "text": "htt or http"},
        ]}
        self.assertEqual(self.outcome(self.login({"login": login})), ok(None))
        self.wait_heard("login-url", lambda got: len(got) == 2, since=seen["login-url"])
        self.assertEqual(sorted(self.heard("login-url", seen["login-url"])),
                         ["http", "https://auth.example.test/authorize?client=e2e"])
        self.assertEqual([s["argv"] for s in self.folders.harness_starts()[starts:]], [["login"], ["app-server"]])
        self.assertEqual(self.heard("server-status", seen["server-status"])[-1]["state"], "ready")

        # The account as the service tells it, with the token just stored.
        self.service.answer("whoami", 200, {"name": "Ada Lovelace", "email": None, "plan": "Team", "cli_access": "yes",
                                            "payment_failed": True, "billing_url": ""})
        self.service.answer("usage", 500, {"account": {"plan_name": "Pro"},
                                           "quota": {"unit": "credits", "limit": 100, "used": 40, "remaining": 60}})
        self.assertEqual(self.call("account_info"), self.account(
            token="valid", name="Ada Lovelace", plan="Pro", paymentFailed=True, billingUrl="",
            quota={"unit": "credits", "limit": 100, "used": 40, "remaining": 60, "resetAt": None}))
        self.assertEqual(self.paths_after(0), ["/api/cli/v1/whoami", "/api/cli/v1/usage"])
        for _, headers in self.service.requests:
            self.assertEqual(headers.get("Authorization"), "Bearer brvsk_e2e-token")
            self.assertEqual(headers.get("Accept"), "application/json")
            self.assertNotIn("User-Agent", headers)

        whoami = {"name": "Ada", "plan": "Team"}
        cases = [
            ("rejected", (401, {"error": "no"}, None), self.account(token="rejected"), ["whoami"]),
            ("unavailable", (503, {}, None), failed("Brivane answered 503 Service Unavailable"), ["whoami"]),
            ("a redirect is not followed with the token",
             (302, {}, {"Location": "/api/cli/v1/elsewhere"}), failed("Brivane answered 302 Found"), ["whoami"]),
            ("a quota that is no quota", (200, whoami, None),
             self.account(token="valid", name="Ada", plan="Team"), ["whoami", "usage"]),
        ]
        self.service.answer("usage", 200, {"quota": {"unit": "credits", "limit": 12.5, "used": 1, "remaining": 1}})
        for what, (status, body, headers), outcome, paths in cases:
            with self.subTest(what):
                known = len(self.service.requests)
                self.service.answer("whoami", status, body, headers)
                self.assertEqual(self.call("account_info"), outcome)
                self.assertEqual(self.paths_after(known), [f"/api/cli/v1/{p}" for p in paths])
        with self.subTest("not JSON"):
            self.service.answer("whoami", 200, b"<html>")
            got = self.call("account_info")
            self.assertFalse(got.ok)
            self.assertTrue(got.text.startswith("error decoding response body: "), got.text)

        # Sign-ins that end without success leave the harness alone.
        cases = [
            ("the sign-in fails", {"exit": 1, "stderr": "denied"}, None, failed("Sign-in did not finish.")),
            ("the page cancels", {"delay": 120}, "cancel", failed("Sign-in cancelled.")),
        ]
        for what, spec, action, outcome in cases:
            with self.subTest(what):
                starts = len(self.folders.harness_starts())
                seen = self.mark()
                waiting = self.login({"login": spec})
                if action == "cancel":
                    self.wait_heard("login-url", lambda got: got, since=seen["login-url"])
                    self.assertEqual(self.call("account_login_cancel"), ok(None))
                self.assertEqual(self.outcome(waiting), outcome)
                children = self.folders.harness_starts()[starts:]
                self.assertEqual([c["argv"] for c in children], [["login"]])
                self.assertFalse(pid_alive(children[0]["pid"]))
                self.assertEqual(self.heard("server-status", seen["server-status"]), [])
        self.assertEqual(self.call("account_login_cancel"), ok(None))

        # Sign out: refused, then done, with a restart.
        starts = len(self.folders.harness_starts())
        self.scenario({"logout": {"exit": 1, "stderr": "  not signed in \t"}})
        self.assertEqual(self.call("account_logout"), failed("not signed in"))
        self.assertTrue(os.path.exists(auth))
        self.scenario({})
        self.assertEqual(self.call("account_logout"), ok(None))
        self.assertFalse(os.path.exists(auth))
        self.assertEqual([s["argv"] for s in self.folders.harness_starts()[starts:]],
                         [["logout"], ["logout"], ["app-server"]])
        self.assertEqual(self.call("account_info"), self.account())

    # -- the installer (last: it leaves the harness where the script put it)

    def install(self, script):
        with open(self.install_script, "w") as f:
            f.write(script)
        return self.call("install_brivane")

    def test_z_a_missing_harness_is_installed(self):
        missing = os.path.join(self.folders.root, "gone", "brivane")
        self.assertEqual(self.restart({}, path=missing), {"state": "missingBinary"})
        seen = self.mark()
        lines = "".join(f"echo 'out {i}'; echo 'err {i}' >&2; " for i in range(1, 51))
        failure = self.install(f"{lines}printf 'crlf\\r\\n'; printf 'no newline'; exit 3\n")
        self.assertFalse(failure.ok)
        logged = self.wait_heard("install-log", lambda got: len(got) == 102, since=seen["install-log"])
        stdout = lambda lines: [line for line in lines if not line.startswith("err ")]
        stderr = lambda lines: [line for line in lines if line.startswith("err ")]
        self.assertEqual(stdout(logged), [f"out {i}" for i in range(1, 51)] + ["crlf", "no newline"])
        self.assertEqual(stderr(logged), [f"err {i}" for i in range(1, 51)])
        # The last 30 lines of both pipes, each pipe's in its own order.
        heading, *tail = failure.text.split("\n")
        self.assertEqual(heading, "The installer failed (exit status: 3).")
        self.assertEqual(len(tail), 30)
        for pipe in (stdout, stderr):
            kept = pipe(tail)
            self.assertEqual(kept, pipe(logged)[len(pipe(logged)) - len(kept):])
        with open(self.curl_args) as f:
            args = f.read().splitlines()
        self.assertEqual(args[:6] + args[7:], ["--proto", "=https", "--proto-redir", "=https", "-fsSL", "-o",
                                               "https://brivane.dev/install.sh"])

        cases = [
            ("a script that installs nothing", "echo \"non-interactive: $BRIVANE_NON_INTERACTIVE\"\n",
             failed("The installer finished, but brivane was not found where it installs to."),
             ["non-interactive: 1"], {"state": "missingBinary"}),
        ]
        installed = os.path.join(self.folders.home, ".local", "bin", "brivane")
        cases.append(("a script that installs the harness",
                      f"mkdir -p '{os.path.dirname(installed)}' && cp '{FAKE}' '{installed}' && echo installed\n",
                      ok(None), ["installed"],
                      {"state": "ready", "binary": installed, "home": self.harness_home(),
                       "userAgent": "fake-brivane/0.0.1"}))
        for what, script, outcome, log, status in cases:
            with self.subTest(what):
                seen = self.mark()
                self.assertEqual(self.install(script), outcome)
                self.wait_heard("install-log", lambda got: len(got) == len(log), since=seen["install-log"])
                self.assertEqual(self.heard("install-log", seen["install-log"]), log)
                self.assertEqual(self.value("server_status"), status)
        self.assertEqual(self.call("rpc", {"method": "fake/echo", "params": "installed"}), ok("installed"))


if __name__ == "__main__":
    unittest.main()
