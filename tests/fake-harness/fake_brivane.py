#!/usr/bin/python3
"""A stand-in for the Brivane harness executable, for tests.

Serves `app-server` (JSON lines on stdin/stdout, diagnostics on stderr),
`login` and `logout`. Everything it sees is appended, one JSON object per
line, to the file named by FAKE_BRIVANE_LOG (when set):

    {"event": "start", "argv": [...], "env": {...}, "cwd": "...", "pid": N}
    {"event": "received", "line": "<the raw line as text>"}

What it does is read from the JSON file named by FAKE_BRIVANE_SCENARIO (when
set); without one it behaves as a quiet, healthy harness. Scenario keys:

    "home", "userAgent"   what "initialize" reports (null leaves the member out)
    "start"               actions run before the first line is read
    "methods"             {method: [actions]} replaces the built-in answer
    "notifications"       {method: [actions]} run when the client sends it
    "responses"           [actions] run when the client answers or refuses a
                          server request (default: tell the client, see below)
    "login", "logout"     see run_login / run_logout

Actions, run in order (each an object with one key):

    {"result": value}             answer the current request
    {"error": value}              answer it with this "error" member
    {"reply": object}             write this object with the request's id added
    {"notify": {"method", "params"?}}
    {"request": {"id", "method", "params"?}}   a server request
    {"stdout": text}              one raw line as given
    {"stdout_hex": hex}           raw bytes, newline included if wanted (invalid UTF-8)
    {"stderr": text}              one line on standard error
    {"stderr_lines": {"count": n, "prefix": text}}   lines "<prefix><i>" for i in 1..n
    {"flood": {"count": n, "method": text, "size": bytes}}   n notifications
    {"sleep": seconds}
    {"stop_reading": true}        never read standard input again (stay alive)
    {"exit": code}                end the process now

An empty action list means "no answer at all". By default every answer or
refusal the client writes is told back as the notification
{"method": "fake/received", "params": {"line": "<the raw line>"}}, so a test
can wait for it on the bus instead of polling the log.

Built-in methods (the table METHODS grows as the client learns new ones):
"initialize", "fake/echo" (result = params), "fake/environment" (argv and env).
Anything else is refused with code -32601.
"""

import json
import os
import sys
import time

OUT = sys.stdout.buffer
ERR = sys.stderr.buffer


def log(entry):
    path = os.environ.get("FAKE_BRIVANE_LOG")
    if not path:
        return
    with open(path, "a", encoding="utf-8") as f:
        f.write(json.dumps(entry, sort_keys=True) + "\n")


def load_scenario():
    path = os.environ.get("FAKE_BRIVANE_SCENARIO")
    if not path:
        return {}
    with open(path, encoding="utf-8") as f:
        return json.load(f)


def write_line(message):
    OUT.write(json.dumps(message, separators=(",", ":"), ensure_ascii=False).encode("utf-8") + b"\n")
    OUT.flush()


def write_err(text):
    ERR.write(text.encode("utf-8") + b"\n")
    ERR.flush()


# --- built-in answers: method -> function(scenario, params) -> result ---------

def initialize(scenario, params):
    result = {}
    home = scenario.get("home", os.path.join(os.environ.get("HOME", "/"), ".brivane"))
    agent = scenario.get("userAgent", "fake-brivane/0.0.1")
    if home is not None:
        result["quarnHome"] = home
    if agent is not None:
        result["userAgent"] = agent
    return result


def echo(scenario, params):
    return params


def environment(scenario, params):
    return {"argv": sys.argv, "env": dict(os.environ)}


METHODS = {
    "initialize": initialize,
    "fake/echo": echo,
    "fake/environment": environment,
}


class Stop(Exception):
    """Raised by the action that stops reading standard input."""


def run_actions(actions, request=None):
    for action in actions:
        (kind, value), = action.items()
        if kind == "result":
            write_line({"id": request["id"], "result": value})
        elif kind == "error":
            write_line({"id": request["id"], "error": value})
        elif kind == "reply":
            write_line(dict(value, id=request["id"]))
        elif kind == "notify":
            write_line(value)
        elif kind == "request":
            write_line(value)
        elif kind == "stdout":
            OUT.write(value.encode("utf-8") + b"\n")
            OUT.flush()
        elif kind == "stdout_hex":
            OUT.write(bytes.fromhex(value))
            OUT.flush()
        elif kind == "stderr":
            write_err(value)
        elif kind == "stderr_lines":
            for i in range(1, value["count"] + 1):
                write_err(f"{value.get('prefix', 'line ')}{i}")
        elif kind == "flood":
            flood(value)
        elif kind == "sleep":
            time.sleep(value)
        elif kind == "stop_reading":
            raise Stop()
        elif kind == "exit":
            OUT.flush()
            ERR.flush()
            os._exit(value)
        else:
            raise ValueError(f"unknown action {kind}")


def flood(spec):
    method = spec.get("method", "fake/flood")
    size = spec.get("size", 300)
    count = spec["count"]
    head = '{"method":"%s","params":{"n":' % method
    chunk = []
    for n in range(count):
        line = head + str(n) + ',"pad":"'
        pad = max(0, size - len(line) - 3)
        chunk.append(line + "x" * pad + '"}}\n')
        if len(chunk) == 1000:
            OUT.write("".join(chunk).encode("ascii"))
            chunk = []
    OUT.write("".join(chunk).encode("ascii"))
    OUT.flush()


def run_app_server(scenario):
    methods = scenario.get("methods", {})
    notifications = scenario.get("notifications", {})
    responses = scenario.get("responses")
    try:
        run_actions(scenario.get("start", []))
        for raw in sys.stdin.buffer:
            text = raw.decode("utf-8", errors="replace").rstrip("\n")
            log({"event": "received", "line": text})
            try:
                message = json.loads(text)
            except ValueError:
                continue
            if not isinstance(message, dict):
                continue
            method = message.get("method")
            if isinstance(method, str) and "id" in message:
                if method in methods:
                    run_actions(methods[method], message)
                elif method in METHODS:
                    write_line({"id": message["id"], "result": METHODS[method](scenario, message.get("params"))})
                else:
                    write_line({"id": message["id"],
                                "error": {"code": -32601, "message": f"unknown method {method}"}})
            elif isinstance(method, str):
                run_actions(notifications.get(method, []))
            elif responses is None:
                write_line({"method": "fake/received", "params": {"line": text}})
            else:
                run_actions(responses)
    except Stop:
        while True:
            time.sleep(3600)
    except BrokenPipeError:
        pass
    return 0


def auth_file():
    home = os.environ.get("BRIVANE_HOME") or os.path.join(os.environ.get("HOME", "/"), ".brivane")
    return os.path.join(home, "auth.json")


def run_login(scenario):
    """Prints the sign-in address (on stdout unless "stream" is "stderr"),
    writes auth.json under the harness home and exits 0; "exit" and "stderr"
    turn it into a failure, "delay" waits before finishing."""
    spec = scenario.get("login", {})
    url = spec.get("url", "http://127.0.0.1:9/oauth/authorize?client=fake")
    line = f"Open this address to sign in: {url}"
    if spec.get("stream") == "stderr":
        write_err(line)
    else:
        OUT.write(line.encode("utf-8") + b"\n")
        OUT.flush()
    time.sleep(spec.get("delay", 0))
    if "stderr" in spec:
        write_err(spec["stderr"])
    code = spec.get("exit", 0)
    if code == 0:
        path = auth_file()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"VELMOR_API_KEY": spec.get("token", "fake-token")}, f)
    return code


def run_logout(scenario):
    spec = scenario.get("logout", {})
    code = spec.get("exit", 0)
    if code == 0:
        try:
            os.remove(auth_file())
        except FileNotFoundError:
            pass
    else:
        write_err(spec.get("stderr", "not signed in"))
    return code


COMMANDS = {
    "app-server": run_app_server,
    "login": run_login,
    "logout": run_logout,
}


def main():
    log({"event": "start", "argv": sys.argv[1:], "env": dict(os.environ), "cwd": os.getcwd(), "pid": os.getpid()})
    scenario = load_scenario()
    command = sys.argv[1] if len(sys.argv) > 1 else ""
    if command not in COMMANDS:
        write_err(f"fake brivane: unknown command {command!r}")
        return 2
    return COMMANDS[command](scenario)


if __name__ == "__main__":
    sys.exit(main())
