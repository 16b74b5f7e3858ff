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
    {"stderr_hex": hex}           raw bytes on standard error, in one write
    {"stderr_lines": {"count": n, "prefix": text}}   lines "<prefix><i>" for i in 1..n
    {"flood": {"count": n, "method": text, "size": bytes}}   n notifications
    {"stream": {"method", "params"?, "interval"?, "seconds"?, "count"?,
                "size"?, "log"?}}   from a thread of its own, so requests
                                  are still answered: notifications whose
                                  params are "params" plus "n" (0, 1, ...) and
                                  "delta" ("<n> "), padded to about "size"
                                  bytes, one every "interval" seconds (0: as
                                  fast as the pipe takes them) until "count"
                                  were written or "seconds" passed (neither:
                                  until the process ends); with "log" each
                                  written one is logged as {"event":
                                  "streamed", "method", "params", "n"};
                                  "stream-start" and "stream-end" are logged
    {"sleep": seconds}
    {"stop_reading": true}        never read standard input again (stay alive)
    {"linger": {"seconds", "stdout"?}}   leave a process behind that holds the
                                  output pipes for that long, then writes the
                                  line "stdout" (if given) and logs "linger-end"
    {"exit": code}                end the process now

An empty action list means "no answer at all". By default every answer or
refusal the client writes is told back as the notification
{"method": "fake/received", "params": {"line": "<the raw line>"}}, so a test
can wait for it on the bus instead of polling the log.

Built-in methods (the table METHODS grows as the client learns new ones):
"initialize", "fake/echo" (result = params), "fake/environment" (argv and env),
and a small thread model for the client's own threads:

    "config/read"         {"config": scenario "config" (default {})}
    "thread/start"        a thread "thread-<n>", announced by "thread/started"
    "turn/start"          a turn "turn-<n>" that plays scenario "turn" (below)
    "thread/read"         {"thread": {"id", "name"}} from the names set so far
                          (scenario "names" gives the starting ones)
    "thread/name/set"     remembers the name, unless scenario "nameless" is true
    "turn/interrupt", "thread/unsubscribe"   answered with {}

A small plugin and skill model (its state starts from the scenario and
changes with the client's calls; scenario keys in brackets):

    "plugin/list"         the catalogue ["catalog": {"marketplaces", ...}]
    "plugin/read"         {"plugin": ["pluginDetails"][pluginName]} (default {})
    "plugin/install"      marks the plugin installed and enabled, or fails with
                          ["installErrors"][pluginName]
    "plugin/uninstall"    marks it uninstalled, or fails with ["uninstallErrors"][pluginId]
    "config/value/write"  on "plugins.<id>" sets the plugin's "enabled"
    "marketplace/add"     adds a marketplace named after the source's last part
                          (with the source as path when it is absolute), or
                          fails with ["addErrors"][source]
    "marketplace/upgrade" {"errors": ["upgradeErrors"][marketplaceName] or []}
    "marketplace/remove"  drops the marketplace
    "skills/list"         {"data": ["skills"]}
    "skills/config/write" sets "enabled" of the skills with that name or path

And a small configuration and chat list:

    "config/batchWrite"   applies the edits to "config" (null removes), slowed
                          or refused by ["configWrite"] {"delay", "error"}
    "config/mcpServer/reload"   {}
    "mcpServerStatus/list"      {"data": ["mcpStatus"]}
    "mcpServer/oauth/login"     {"authorizationUrl": ["oauthUrl"]}, then the
                          notification "mcpServer/oauthLogin/completed"
    "thread/list"         {"data": ["threads"]}, or ["archived"] with archived true
    "thread/unarchive"    moves the thread from ["archived"] to ["threads"]

Scenario "turn" is a list of items ({"type", "text"?}) each sent as
"item/started" then "item/completed" for the turn's thread and turn, followed by
"turn/completed" with status scenario "turnStatus" (default "completed");
the default list is a user message and an agent message whose text is
scenario "reply". With "turn": "hang" nothing follows the answer; with
"turn": "stream" an agent message starts and its deltas stream, logged, every
scenario "streamInterval" seconds (default 0.005) until the process ends.
Anything else is refused with code -32601.
"""

import json
import os
import sys
import threading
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


STATE = {"threads": 0, "turns": 0, "names": None}


def names(scenario):
    if STATE["names"] is None:
        STATE["names"] = dict(scenario.get("names", {}))
    return STATE["names"]


def config_read(scenario, params):
    return {"config": scenario.get("config", {})}


def thread_start(scenario, params):
    STATE["threads"] += 1
    thread = {"id": f"thread-{STATE['threads']}", "ephemeral": bool((params or {}).get("ephemeral"))}
    return {"thread": thread}, [{"method": "thread/started", "params": {"thread": thread}}]


def turn_start(scenario, params):
    STATE["turns"] += 1
    thread_id = (params or {}).get("threadId")
    turn = {"id": f"turn-{STATE['turns']}", "status": "inProgress"}
    items = scenario.get("turn", [{"type": "userMessage"},
                                  {"type": "agentMessage", "text": scenario.get("reply", "Fix the login form")}])
    if items == "hang":
        return {"turn": turn}, []
    if items == "stream":
        where = {"threadId": thread_id, "turnId": turn["id"]}
        item = {"type": "agentMessage", "id": f"item-{turn['id']}", "text": ""}
        return {"turn": turn}, [
            {"method": "item/started", "params": dict(where, item=item)},
            {"stream": {"method": "item/agentMessage/delta", "params": dict(where, itemId=item["id"]),
                        "interval": scenario.get("streamInterval", 0.005), "log": True}}]
    later = []
    for n, item in enumerate(items):
        item = dict(item, id=f"item-{n}")
        later.append({"method": "item/started", "params": {"threadId": thread_id, "turnId": turn["id"], "item": item}})
        later.append({"method": "item/completed", "params": {"threadId": thread_id, "turnId": turn["id"], "item": item}})
    done = dict(turn, status=scenario.get("turnStatus", "completed"))
    later.append({"method": "turn/completed", "params": {"threadId": thread_id, "turn": done}})
    return {"turn": turn}, later


def thread_read(scenario, params):
    thread_id = (params or {}).get("threadId")
    return {"thread": {"id": thread_id, "name": names(scenario).get(thread_id)}}


def thread_name_set(scenario, params):
    if not scenario.get("nameless"):
        names(scenario)[params["threadId"]] = params["name"]
    return {}


def empty(scenario, params):
    return {}


# --- plugins, marketplaces and skills ------------------------------------------

class Refused(Exception):
    """A built-in answer that is an error: {"code": -32000, "message": text}."""


def with_params(answer):
    """The answer given an object of parameters even when the call has none."""
    return lambda scenario, params: answer(scenario, params or {})


def catalog(scenario):
    if "catalog" not in STATE:
        STATE["catalog"] = json.loads(json.dumps(scenario.get("catalog", {"marketplaces": []})))
    return STATE["catalog"]


def all_plugins(scenario):
    return [p for m in catalog(scenario)["marketplaces"] for p in m.get("plugins", [])]


def plugin_list(scenario, params):
    return catalog(scenario)


def plugin_read(scenario, params):
    return {"plugin": scenario.get("pluginDetails", {}).get(params.get("pluginName"), {})}


def plugin_install(scenario, params):
    name = params.get("pluginName")
    if name in scenario.get("installErrors", {}):
        raise Refused(scenario["installErrors"][name])
    where = params.get("marketplacePath") or params.get("remoteMarketplaceName")
    for market in catalog(scenario)["marketplaces"]:
        if where in (market.get("path"), market.get("name")):
            for plugin in market.get("plugins", []):
                if plugin["name"] == name:
                    set_plugin(scenario, plugin["id"], installed=True, enabled=True)
                    return {}
    raise Refused(f"no plugin {name} in {where}")


def set_plugin(scenario, plugin_id, **fields):
    for plugin in all_plugins(scenario):
        if plugin["id"] == plugin_id:
            plugin.update(fields)


def plugin_uninstall(scenario, params):
    plugin_id = params.get("pluginId")
    if plugin_id in scenario.get("uninstallErrors", {}):
        raise Refused(scenario["uninstallErrors"][plugin_id])
    set_plugin(scenario, plugin_id, installed=False, enabled=False)
    return {}


def config_value_write(scenario, params):
    key = params.get("keyPath", "")
    if key.startswith("plugins."):
        set_plugin(scenario, key[len("plugins."):], enabled=bool(params.get("value", {}).get("enabled")))
    return {}


def marketplace_add(scenario, params):
    source = params.get("source", "")
    if source in scenario.get("addErrors", {}):
        raise Refused(scenario["addErrors"][source])
    name = source.rstrip("/").rsplit("/", 1)[-1]
    catalog(scenario)["marketplaces"].append({
        "name": name, "path": source if source.startswith("/") else None,
        "interface": {"displayName": name}, "plugins": []})
    return {}


def marketplace_upgrade(scenario, params):
    return {"errors": scenario.get("upgradeErrors", {}).get(params.get("marketplaceName"), [])}


def marketplace_remove(scenario, params):
    name = params.get("marketplaceName")
    markets = catalog(scenario)["marketplaces"]
    markets[:] = [m for m in markets if m.get("name") != name]
    return {}


def skills(scenario):
    if "skills" not in STATE:
        STATE["skills"] = json.loads(json.dumps(scenario.get("skills", [])))
    return STATE["skills"]


def skills_list(scenario, params):
    return {"data": skills(scenario)}


def skills_config_write(scenario, params):
    for entry in skills(scenario):
        for skill in entry.get("skills", []):
            if ("name" in params and skill.get("name") == params["name"]) or \
                    ("path" in params and skill.get("path") == params["path"]):
                skill["enabled"] = bool(params.get("enabled"))
    return {}


# --- configuration, tool servers and archived chats -------------------------------

def config_batch_write(scenario, params):
    """Applies each edit to the scenario's "config" at its dotted key path (a
    null value removes the key); ["configWrite"] {"delay": seconds, "error":
    text} slows or refuses the write."""
    spec = scenario.get("configWrite", {})
    time.sleep(spec.get("delay", 0))
    if "error" in spec:
        raise Refused(spec["error"])
    config = scenario.setdefault("config", {})
    for edit in params.get("edits", []):
        *parents, last = edit["keyPath"].split(".")
        node = config
        for key in parents:
            if not isinstance(node.get(key), dict):
                node[key] = {}
            node = node[key]
        if edit.get("value") is None:
            node.pop(last, None)
        else:
            node[last] = edit["value"]
    return {}


def mcp_status_list(scenario, params):
    return {"data": scenario.get("mcpStatus", [])}


def oauth_login(scenario, params):
    """The sign-in address ["oauthUrl"], then the completion notification."""
    url = scenario.get("oauthUrl", "http://127.0.0.1:9/authorize")
    done = {"method": "mcpServer/oauthLogin/completed", "params": {"name": params.get("name"), "success": True}}
    return {"authorizationUrl": url}, [done]


def thread_list(scenario, params):
    """["threads"], or ["archived"] when asked for archived chats."""
    return {"data": scenario.setdefault("archived" if params.get("archived") else "threads", [])}


def thread_unarchive(scenario, params):
    archived = scenario.setdefault("archived", [])
    moved = [t for t in archived if t.get("id") == params.get("threadId")]
    scenario["archived"] = [t for t in archived if t not in moved]
    scenario.setdefault("threads", []).extend(moved)
    return {}


# method -> function(scenario, params) -> result, or (result, [notifications sent after it])
METHODS = {
    "initialize": initialize,
    "fake/echo": echo,
    "fake/environment": environment,
    "config/read": config_read,
    "thread/start": thread_start,
    "turn/start": turn_start,
    "thread/read": thread_read,
    "thread/name/set": thread_name_set,
    "turn/interrupt": empty,
    "thread/unsubscribe": empty,
    "plugin/list": with_params(plugin_list),
    "plugin/read": with_params(plugin_read),
    "plugin/install": with_params(plugin_install),
    "plugin/uninstall": with_params(plugin_uninstall),
    "config/value/write": with_params(config_value_write),
    "marketplace/add": with_params(marketplace_add),
    "marketplace/upgrade": with_params(marketplace_upgrade),
    "marketplace/remove": with_params(marketplace_remove),
    "skills/list": with_params(skills_list),
    "skills/config/write": with_params(skills_config_write),
    "config/batchWrite": with_params(config_batch_write),
    "config/mcpServer/reload": empty,
    "mcpServerStatus/list": with_params(mcp_status_list),
    "mcpServer/oauth/login": with_params(oauth_login),
    "thread/list": with_params(thread_list),
    "thread/unarchive": with_params(thread_unarchive),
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
        elif kind == "stderr_hex":
            ERR.write(bytes.fromhex(value))
            ERR.flush()
        elif kind == "stderr_lines":
            for i in range(1, value["count"] + 1):
                write_err(f"{value.get('prefix', 'line ')}{i}")
        elif kind == "flood":
            flood(value)
        elif kind == "stream":
            threading.Thread(target=stream, args=(value,), daemon=True).start()
        elif kind == "sleep":
            time.sleep(value)
        elif kind == "stop_reading":
            raise Stop()
        elif kind == "linger":
            linger(value)
        elif kind == "exit":
            OUT.flush()
            ERR.flush()
            os._exit(value)
        else:
            raise ValueError(f"unknown action {kind}")


def linger(spec):
    """A left-behind process (as a harness's helper may be): the pipes stay
    open after the harness itself is killed."""
    if os.fork() != 0:
        return
    try:
        time.sleep(spec["seconds"])
        if "stdout" in spec:
            OUT.write(spec["stdout"].encode("utf-8") + b"\n")
            OUT.flush()
        log({"event": "linger-end", "pid": os.getpid()})
    finally:
        os._exit(0)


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


def stream(spec):
    method, params = spec["method"], spec.get("params", {})
    interval, size, logged = spec.get("interval", 0), spec.get("size", 0), spec.get("log", False)
    count = spec.get("count", float("inf"))
    ends = time.monotonic() + spec.get("seconds", float("inf"))
    # Unlogged and unpaced, lines go out a thousand at a time.
    batch = 1 if interval or logged else 1000
    log({"event": "stream-start", "method": method})
    n = 0
    while n < count and time.monotonic() < ends:
        lines = []
        for i in range(n, int(min(n + batch, count))):
            line = json.dumps({"method": method, "params": dict(params, n=i, delta=f"{i} ")}, separators=(",", ":"))
            if size > len(line):
                line = line[:-2] + ',"pad":"' + "x" * max(0, size - len(line) - 9) + '"}}'
            lines.append(line + "\n")
        n += len(lines)
        try:
            OUT.write("".join(lines).encode("utf-8"))
            OUT.flush()
        except BrokenPipeError:
            return
        if logged:
            log({"event": "streamed", "method": method, "params": params, "n": n - 1})
        time.sleep(interval)
    log({"event": "stream-end", "method": method, "count": n})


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
                    try:
                        answer = METHODS[method](scenario, message.get("params"))
                    except Refused as refusal:
                        write_line({"id": message["id"], "error": {"code": -32000, "message": str(refusal)}})
                        continue
                    result, later = answer if isinstance(answer, tuple) else (answer, [])
                    write_line({"id": message["id"], "result": result})
                    for notification in later:
                        if "method" in notification:
                            write_line(notification)
                        else:
                            run_actions([notification])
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
    """Prints scenario "lines" (each {"stream": "stdout"|"stderr", "text"}; by
    default one line on stdout holding "url"), waits "delay" seconds, writes
    "stderr" if given, then exits with "exit" (default 0); on success it first
    writes auth.json under the harness home with "token"."""
    spec = scenario.get("login", {})
    url = spec.get("url", "https://auth.example.invalid/oauth/authorize?client=fake")
    lines = spec.get("lines", [{"stream": "stdout", "text": f"Open this address to sign in: {url}"}])
    for line in lines:
        data = bytes.fromhex(line["hex"]) if "hex" in line else line["text"].encode("utf-8") + b"\n"
        stream = ERR if line.get("stream") == "stderr" else OUT
        stream.write(data)
        stream.flush()
    time.sleep(spec.get("delay", 0))
    if "stderr" in spec:
        write_err(spec["stderr"])
    code = spec.get("exit", 0)
    if code == 0:
        path = auth_file()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            json.dump({"VELMOR_API_KEY": spec.get("token", "brvsk_fake-token")}, f)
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
