"""What the screen tests share: a signed-in harness that answers the page's
start-up sync, and small page actions (press a button by its text, type
into a field as a user would)."""

import json

import rig

MODELS = {"data": [
    {"id": "gpt-5", "model": "gpt-5", "displayName": "GPT-5", "isDefault": True, "inputModalities": ["text"],
     "supportedReasoningEfforts": [{"reasoningEffort": "low"}, {"reasoningEffort": "medium"}],
     "defaultReasoningEffort": "medium"},
]}


def ready_scenario(**extra):
    """A ready, signed-in harness without chats; `extra` adds scenario keys."""
    scenario = {
        "config": {"model": "gpt-5"},
        "methods": {
            "model/list": [{"result": MODELS}],
            "account/read": [{"result": {"account": {"type": "apiKey"}}}],
            "thread/list": [{"result": {"data": []}}],
            "thread/loaded/list": [{"result": {"data": []}}],
            "config/batchWrite": [{"result": {}}],
            "config/mcpServer/reload": [{"result": {}}],
        },
    }
    scenario.update(extra)
    return scenario


def received(folders):
    """The harness calls of every start so far, as (method, params)."""
    out = []
    for entry in folders.harness_log():
        if entry["event"] == "received":
            message = json.loads(entry["line"])
            if "method" in message and "id" in message:
                out.append((message["method"], message.get("params")))
    return out


def wait_synced(folders):
    """Until the page's start-up sync has asked for the plugin catalogue, its
    last step."""
    rig.wait_until(lambda: any(m == "plugin/list" for m, _ in received(folders)), "the start-up sync")


def click(app, text, within="document"):
    """Clicks the first button under `within` (a selector) whose text, trimmed,
    is `text`; returns whether there was one."""
    return app.execute("""
        const root = arguments[1] === 'document' ? document : document.querySelector(arguments[1]);
        const b = root && [...root.querySelectorAll('button')].find((b) => b.textContent.trim() === arguments[0]);
        if (b) b.click();
        return !!b;
    """, text, within)


def press(app, text, within="document"):
    """`click`, waiting for the button to be there."""
    app.wait_for(lambda: click(app, text, within), f'the button "{text}"')


def fill(app, selector, value):
    """Sets an input, text area or drop-down the way typing or choosing
    does, so the page's own handlers see the change."""
    ok = app.execute("""
        const field = document.querySelector(arguments[0]);
        if (!field) return false;
        const proto = Object.getPrototypeOf(field);
        Object.getOwnPropertyDescriptor(proto, 'value').set.call(field, arguments[1]);
        field.dispatchEvent(new Event(field.tagName === 'SELECT' ? 'change' : 'input', {bubbles: true}));
        return true;
    """, selector, value)
    if not ok:
        raise AssertionError(f"no field {selector}")


def texts(app, selector):
    return app.execute("return [...document.querySelectorAll(arguments[0])].map((e) => e.textContent)", selector)


def text(app, selector):
    return app.execute("const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)
