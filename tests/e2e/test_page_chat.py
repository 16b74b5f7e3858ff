"""Whole conversations on the main page against the fake harness: a chat
opened from the sidebar with its history, a message sent into it that the
harness answers with streamed items, a question it withdraws, an approval the
user grants and a second message that steers the run, and new
chats started from the home screen under each access mode."""

import json
import re
import time
import unittest

import rig
from app_env import AppFolders
from rig import AppTestCase
from test_page_shell import NOW, THREADS, calls, click_button, ready_harness, runs

UUID = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$")

# Sets the message box's text the way typing does (React reads the value
# through its own setter) and presses Send.
SEND = """
    const box = document.querySelector(arguments[0] + ' textarea[aria-label="Message"]');
    Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, arguments[1]);
    box.dispatchEvent(new Event('input', {bubbles: true}));
    const send = document.querySelector(arguments[0] + ' [aria-label="Send"]');
    if (!send || send.disabled) return false;
    send.click();
    return true;
"""

# What the chat column shows: user bubbles, agent texts (with their bold
# words), request cards, the working line, and the title bar.
SHOWN = """
    const view = document.querySelector('.chat-view');
    if (!view) return null;
    const texts = (selector) => [...view.querySelectorAll(selector)].map((e) => e.textContent);
    return {
        title: document.querySelector('.titlebar-title').firstChild?.textContent ?? '',
        folder: document.querySelector('.titlebar-folder')?.textContent ?? null,
        users: texts('.user-bubble'),
        agents: texts('.timeline .markdown'),
        bold: texts('.timeline .markdown strong'),
        cards: texts('.request-card .request-title'),
        working: view.querySelector('.working-row') !== null,
    };
"""


def page_calls(folders, method, run=0):
    return [params for m, params in calls(runs(folders)[run]) if m == method]


def turn_notifications(thread, turn, *items):
    return [{"notify": {"method": method, "params": dict(params, threadId=thread, turnId=turn)}} for method, params in items]


# The message sent into the opened chat is answered with a stream: the user's
# message, an agent message built from deltas, then a question whether a
# command may run. Only the answer lets the turn go on.
OPENED = "t-new"
HISTORY = {"thread": {
    "id": OPENED, "name": "Fix the flaky login test", "cwd": "/srv/app", "updatedAt": NOW - 30,
    "status": {"type": "notLoaded"},
    "turns": [{"id": "h-1", "status": "completed", "error": None, "items": [
        {"type": "userMessage", "id": "h-1-u", "content": [{"type": "text", "text": "Why does the login test fail?"}]},
        {"type": "agentMessage", "id": "h-1-a", "text": "It waits on a **fixed** delay."},
    ]}],
}}
STREAM = [{"result": {"turn": {"id": "turn-9", "status": "inProgress", "items": []}}},
          {"notify": {"method": "thread/status/changed",
                      "params": {"threadId": OPENED, "status": {"type": "active", "activeFlags": []}}}},
          {"notify": {"method": "turn/started",
                      "params": {"threadId": OPENED, "turn": {"id": "turn-9", "status": "inProgress", "items": []}}}}
          ] + turn_notifications(
    OPENED, "turn-9",
    ("item/started", {"item": {"type": "userMessage", "id": "u-9",
                               "content": [{"type": "text", "text": "Make it wait for the form"}]}}),
    ("item/started", {"item": {"type": "agentMessage", "id": "a-9", "text": ""}}),
    ("item/agentMessage/delta", {"itemId": "a-9", "delta": "Waiting for the form "}),
    ("item/agentMessage/delta", {"itemId": "a-9", "delta": "instead of a **delay**."}),
) + [{"request": {"id": 959, "method": "item/fileChange/requestApproval", "params": {
    "threadId": OPENED, "turnId": "turn-9", "itemId": "f-9", "reason": "Edit the test"}}},
          {"notify": {"method": "serverRequest/resolved", "params": {"threadId": OPENED, "requestId": 959}}},
          {"request": {"id": 960, "method": "item/commandExecution/requestApproval", "params": {
    "threadId": OPENED, "turnId": "turn-9", "itemId": "c-9", "command": "npm test -- login",
    "cwd": "/srv/app", "reason": "Run the login test"}}}]
AFTER_ANSWER = turn_notifications(
    OPENED, "turn-9",
    ("item/completed", {"item": {"type": "agentMessage", "id": "a-9", "text": "Waiting for the form instead of a **delay**."}}),
    ("item/started", {"item": {"type": "userMessage", "id": "u-10",
                               "content": [{"type": "text", "text": "Also check the logout test"}]}}),
    ("item/started", {"item": {"type": "commandExecution", "id": "c-9", "command": "npm test -- login", "cwd": "/srv/app",
                               "status": "inProgress", "aggregatedOutput": "", "commandActions": []}}),
    ("item/commandExecution/outputDelta", {"itemId": "c-9", "delta": "1 passing\n"}),
    ("item/completed", {"item": {"type": "commandExecution", "id": "c-9", "command": "npm test -- login", "cwd": "/srv/app",
                                 "status": "completed", "exitCode": 0, "durationMs": 900,
                                 "aggregatedOutput": "1 passing\n", "commandActions": []}}),
    ("serverRequest/resolved", {"requestId": 960}),
) + [{"notify": {"method": "turn/completed", "params": {
    "threadId": OPENED, "turn": {"id": "turn-9", "status": "completed", "error": None, "items": [], "durationMs": 4000}}}},
     {"notify": {"method": "thread/status/changed", "params": {"threadId": OPENED, "status": {"type": "idle"}}}}]


class OpenedChat(AppTestCase):
    """A chat opened from the sidebar, then a message sent into it."""

    executable_env = "BRIVANE_DESKTOP"
    scenario = ready_harness(**{
        "model/list": [{"result": ready_harness()["methods"]["model/list"][-1]["result"]}],
        # Nothing is loaded in a harness that has just started.
        "thread/list": [{"result": {"data": [dict(t, status={"type": "notLoaded"}) for t in THREADS["data"]]}}],
        "thread/read": [{"result": HISTORY}],
        "thread/resume": [{"result": {"thread": dict(HISTORY["thread"], turns=[], status={"type": "idle"})}}],
        "turn/start": STREAM,
        "turn/steer": [{"result": {"turnId": "turn-9"}}],
    })
    scenario["responses"] = AFTER_ANSWER
    folders = AppFolders("page-chat-opened", scenario)
    env = folders.env

    def shown(self):
        return self.rig.execute(SHOWN)

    def test_a_opens_with_its_history(self):
        self.rig.wait_for(lambda: self.rig.execute("return document.querySelectorAll('.chat-row').length") == 2,
                          "the chat list")
        self.assertTrue(click_button(self.rig, "Fix the flaky login test", ".sidebar"))
        self.rig.wait_for(lambda: (self.shown() or {}).get("agents"), "the history")
        self.assertEqual(page_calls(self.folders, "thread/read"), [{"threadId": OPENED, "includeTurns": True}])
        self.assertEqual(self.shown(), {
            "title": "Fix the flaky login test", "folder": "app",
            "users": ["Why does the login test fail?"], "agents": ["It waits on a fixed delay."], "bold": ["fixed"],
            "cards": [], "working": False})
        self.assertEqual(self.rig.execute("return document.querySelector('.chat-row.on .chat-row-open').textContent"),
                         "Fix the flaky login test")
        self.rig.screenshot("page-chat-history")

    def test_b_a_message_streams_asks_and_finishes(self):
        self.rig.wait_for(lambda: (self.shown() or {}).get("agents"), "the opened chat")
        self.assertTrue(self.rig.execute(SEND, ".chat-view", "Make it wait for the form"))

        # The chat was not loaded in this harness: it is resumed first.
        self.rig.wait_for(lambda: page_calls(self.folders, "turn/start"), "the turn")
        self.assertEqual(page_calls(self.folders, "thread/resume"), [
            {"threadId": OPENED, "model": "gpt-5", "approvalPolicy": "on-request", "sandbox": "workspace-write"}])
        start, = page_calls(self.folders, "turn/start")
        self.assertRegex(start.pop("clientUserMessageId"), UUID)
        # The resume carried the sandbox, so the turn does not repeat it.
        self.assertEqual(start, {"threadId": OPENED, "input": [{"type": "text", "text": "Make it wait for the form"}],
                                 "model": "gpt-5", "effort": "medium", "approvalPolicy": "on-request"})

        # The question is shown at once; the notifications before it are
        # applied with their batch, a moment later, and the reply's deltas
        # reach the timeline in the frames after that.
        replied = "Waiting for the form instead of a delay."
        # The question the harness withdraws may show for a frame first.
        self.rig.wait_for(lambda: (lambda s: s["cards"] == ["Run this command?"] and s["agents"][-1:] == [replied]
                                   and s["bold"][-1:] == ["delay"])(self.shown()),
                          "the approval card and the whole reply, drawn as Markdown")
        asking = self.shown()
        self.assertEqual(asking["users"], ["Why does the login test fail?", "Make it wait for the form"])
        self.assertEqual(asking["agents"], ["It waits on a fixed delay.", replied])
        self.assertEqual(asking["bold"], ["fixed", "delay"])
        self.assertEqual(asking["cards"], ["Run this command?"])
        card = self.rig.execute("""
            const card = document.querySelector('.request-card');
            return [card.querySelector('pre').textContent, [...card.querySelectorAll('button')].map((b) => b.textContent)];
        """)
        self.assertEqual(card, ["npm test -- login", ["Allow", "Allow for this session", "Decline", "Decline and stop"]])
        self.assertEqual(self.rig.execute(
            "return document.querySelector('.chat-row.on .chat-row-status [aria-label]').getAttribute('aria-label')"),
            "Needs you")
        self.rig.screenshot("page-chat-approval")

        # A message sent while the turn runs steers it and waits as queued.
        self.assertTrue(self.rig.execute(SEND, ".chat-view", "Also check the logout test"))
        self.rig.wait_for(lambda: page_calls(self.folders, "turn/steer"), "the steer")
        steer, = page_calls(self.folders, "turn/steer")
        self.assertRegex(steer.pop("clientUserMessageId"), UUID)
        self.assertEqual(steer, {"threadId": OPENED, "input": [{"type": "text", "text": "Also check the logout test"}],
                                 "expectedTurnId": "turn-9"})
        self.rig.wait_for(lambda: self.rig.execute("return document.querySelector('.queued-row') !== null"), "the queue")
        self.assertEqual(self.shown()["users"][-1], "Also check the logout test")

        self.assertTrue(click_button(self.rig, "Allow", ".request-card"))
        rig.wait_until(lambda: any(m.get("id") == 960 for m in runs(self.folders)[0] if "method" not in m), "the answer")
        answer, = [m for m in runs(self.folders)[0] if m.get("id") == 960 and "method" not in m]
        self.assertEqual(answer["result"], {"decision": "accept"})
        self.assertNotIn("error", answer)

        timeline = "return document.querySelector('.chat-view .timeline').innerText"
        self.rig.wait_for(lambda: "Worked for 4s" in self.rig.execute(timeline), "the turn to end")
        self.assertIn("npm test -- login", self.rig.execute(timeline))
        done = self.shown()
        self.assertFalse(done["working"])
        self.assertEqual(done["cards"], [])
        self.assertEqual(done["users"], ["Why does the login test fail?", "Make it wait for the form",
                                         "Also check the logout test"])
        # The request the harness withdrew was never answered.
        self.assertEqual([m["id"] for m in runs(self.folders)[0] if "method" not in m and "id" in m and m["id"] >= 900],
                         [960])
        self.assertEqual(done["agents"], ["It waits on a fixed delay.", "Waiting for the form instead of a delay."])
        self.rig.screenshot("page-chat-answered")


class NewChats(AppTestCase):
    """New chats from the home screen under each access mode: the policies the
    harness receives with the thread and its first turn."""

    executable_env = "BRIVANE_DESKTOP"
    scenario = ready_harness(**{"model/list": [{"result": ready_harness()["methods"]["model/list"][-1]["result"]}]})
    # The built-in thread and turn answer every start with these two items.
    scenario["turn"] = [{"type": "userMessage", "content": [{"type": "text", "text": "Fix the login test"}]},
                        {"type": "agentMessage", "text": "All **three** tests pass now."}]
    folders = AppFolders("page-chat-new", scenario)
    env = folders.env

    def quietly(self, script):
        """A script run while the page may be reloading: a call the unload cut
        short counts as not yet."""
        try:
            return self.rig.execute(script)
        except rig.RigError:
            return None

    def page_thread_starts(self):
        return [p for p in page_calls(self.folders, "thread/start") if p.get("serviceName") == "brivane_desktop"]

    def test_policies_by_access_mode(self):
        cases = [
            ("workspace-write", "on-request", "workspace-write"),
            ("read-only", "on-request", "read-only"),
            # Nothing to ask about with full access and computer use off.
            ("danger-full-access", "never", "danger-full-access"),
        ]
        for n, (access, approval, sandbox) in enumerate(cases):
            with self.subTest(access=access):
                # The store reads the access mode once, when the page loads.
                self.rig.execute("""
                    localStorage.setItem('access', arguments[0]);
                    window.__reloading = true;
                    setTimeout(() => location.reload(), 0);
                """, access)
                self.rig.wait_for(lambda: self.quietly(
                    "return !window.__reloading && document.readyState === 'complete' && !document.querySelector('.gate') &&"
                    " document.querySelector('.home-composer') !== null &&"
                    " document.querySelector('.composer-bar').textContent.includes('GPT-5')"), "the home screen")
                self.assertTrue(self.rig.execute(SEND, ".home-composer", "Fix the login test"))
                self.rig.wait_for(lambda: (self.rig.execute(SHOWN) or {}).get("bold") == ["three"], "the answer")
                shown = self.rig.execute(SHOWN)
                self.assertEqual(shown["title"], "Fix the login test")
                self.assertEqual(shown["users"], ["Fix the login test"])
                self.assertEqual(shown["agents"], ["All three tests pass now."])

                starts = self.page_thread_starts()
                self.assertEqual(len(starts), n + 1)
                self.assertEqual(starts[-1], {"model": "gpt-5", "approvalPolicy": approval, "sandbox": sandbox,
                                              "cwd": "/srv/app", "serviceName": "brivane_desktop"})
                turn = [p for p in page_calls(self.folders, "turn/start") if "clientUserMessageId" in p][-1]
                self.assertRegex(turn.pop("clientUserMessageId"), UUID)
                thread_id = turn.pop("threadId")
                # The thread was started with the sandbox: the first turn
                # does not send it again.
                self.assertEqual(turn, {"input": [{"type": "text", "text": "Fix the login test"}],
                                        "model": "gpt-5", "effort": "medium", "approvalPolicy": approval})
                row = self.rig.execute("return document.querySelector('.chat-row.on .chat-row-open').textContent")
                self.assertEqual(row, "Fix the login test")
                self.assertTrue(thread_id.startswith("thread-"))
                if n == 0:
                    self.rig.screenshot("page-chat-new")


if __name__ == "__main__":
    unittest.main()
