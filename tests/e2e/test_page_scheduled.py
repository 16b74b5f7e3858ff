"""The Scheduled screen against the real automation commands and the fake
harness: the editor with the native side's refusals, rules read the way the
native parser reads them, pause, run now, a failed run and delete. Times are
compared with what the page itself formats."""

import json
import os
import time
import unittest

import rig
from app_env import AppFolders
from page_env import click, fill, press, ready_scenario, text, texts, wait_synced
from rig import AppTestCase

CARD = ".schedule-card"


class ScheduledScreen(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-scheduled", ready_scenario())
    env = folders.env

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        wait_synced(cls.folders)
        cls.rig.execute("document.querySelector('.rail [aria-label=Scheduled]').click()")
        cls.rig.wait_for(lambda: text(cls.rig, ".screen-head h1") == "Scheduled", "the Scheduled screen")

    # -- helpers

    def root(self):
        return os.path.join(self.folders.harness_home(), "automations")

    def stored(self):
        """The records on disk, by name."""
        out = {}
        if not os.path.isdir(self.root()):
            return out
        for entry in os.listdir(self.root()):
            path = os.path.join(self.root(), entry, "automation.toml")
            if os.path.exists(path):
                with open(path) as f:
                    body = f.read()
                name = next(line.split("=", 1)[1].strip().strip('"') for line in body.splitlines()
                            if line.startswith("name"))
                out[name] = (entry, body)
        return out

    def save(self, name, rrule, **extra):
        record = {"version": 1, "id": "", "kind": "cron", "name": name, "prompt": f"Prompt of {name}",
                  "status": "ACTIVE", "rrule": rrule, "model": None, "reasoning_effort": None,
                  "access": "workspace-write", "cwds": [], "created_at": 0, "updated_at": 0}
        record.update(extra)
        return self.rig.invoke("automation_save", {"automation": record})

    def card(self, name):
        """What the card of `name` shows, or None."""
        return self.rig.execute("""
            const card = [...document.querySelectorAll('.schedule-card')].find(
                (c) => c.querySelector('.schedule-name').textContent === arguments[0]);
            if (!card) return null;
            const all = (s) => [...card.querySelectorAll(s)].map((e) => e.textContent);
            return {facts: all('.schedule-facts > span'), buttons: all('.schedule-actions button'),
                    icons: [...card.querySelectorAll('.schedule-actions [aria-label]')].map((b) => b.getAttribute('aria-label')),
                    prompt: card.querySelector('.schedule-prompt').textContent,
                    foot: all('.schedule-foot > *'),
                    runs: [...card.querySelectorAll('.run-row')].map((r) => ({
                        text: [...r.querySelectorAll('.run-row-open > span:not(.status-dot)')].map((e) => e.textContent),
                        disabled: r.querySelector('.run-row-open').disabled,
                        error: r.querySelector('.run-row-error')?.textContent ?? null}))};
        """, name)

    def in_card(self, name, button):
        ok = self.rig.execute("""
            const card = [...document.querySelectorAll('.schedule-card')].find(
                (c) => c.querySelector('.schedule-name').textContent === arguments[0]);
            const b = card && [...card.querySelectorAll('button')].find(
                (b) => b.textContent.trim() === arguments[1] || b.getAttribute('aria-label') === arguments[1]);
            if (b) b.click();
            return !!b;
        """, name, button)
        self.assertTrue(ok, f"{button} on {name}")

    def page_time(self, h, m):
        return self.rig.execute("return new Date(2000, 0, 1, arguments[0], arguments[1])"
                                ".toLocaleTimeString(undefined, {hour: 'numeric', minute: '2-digit'})", h, m)

    def page_datetime(self, ms):
        return self.rig.execute("return new Date(arguments[0]).toLocaleString(undefined,"
                                " {month: 'short', day: 'numeric', hour: 'numeric', minute: '2-digit'})", ms)

    def editor(self):
        return self.rig.execute("""
            const d = document.querySelector('.schedule-editor');
            if (!d) return null;
            return {label: d.getAttribute('aria-label'),
                    fields: [...d.querySelectorAll('label, .form-label')].map((l) => l.textContent),
                    error: d.querySelector('.schedule-error')?.textContent ?? null,
                    submit: d.querySelector('button[type=submit]').textContent,
                    repeat: d.querySelector('#schedule-repeat').value,
                    rrule: d.querySelector('#schedule-rrule')?.value ?? null};
        """)

    def submit_and_wait_error(self, error):
        self.rig.execute("document.querySelector('.schedule-editor button[type=submit]').click()")
        self.rig.wait_for(lambda: (self.editor() or {}).get("error") == error, error)

    # -- cases

    def test_a_create_through_the_editor(self):
        self.rig.wait_for(lambda: text(self.rig, ".screen-empty h2") == "No schedules yet", "the empty state")
        self.assertEqual(texts(self.rig, ".screen-empty p"), ["Set one up to run recon, audits or reports on a timer."])
        self.rig.screenshot("scheduled-empty")

        press(self.rig, "New schedule")
        self.rig.wait_for(self.editor, "the editor")
        shown = self.editor()
        self.assertEqual(shown["label"], "New schedule")
        self.assertEqual(shown["fields"], ["Name", "Prompt", "Project", "Repeat", "Time", "Model", "Effort", "Access"])
        self.assertEqual(shown["submit"], "Create schedule")
        self.assertEqual(shown["repeat"], "daily")
        self.assertEqual(self.rig.execute("return document.activeElement.id"), "schedule-name")

        # Neither Escape nor a press beside the dialog closes it.
        self.rig.execute("""
            document.activeElement.dispatchEvent(new KeyboardEvent('keydown', {key: 'Escape', bubbles: true}));
            document.querySelector('.modal-backdrop').click();
        """)
        self.assertIsNotNone(self.editor())

        # A blank name passes the form's own check; the native side refuses it.
        fill(self.rig, "#schedule-name", "   ")
        fill(self.rig, "#schedule-prompt", "Audit the dependencies.")
        self.submit_and_wait_error("An automation needs a name and a prompt.")
        fill(self.rig, "#schedule-name", "Nightly audit")
        fill(self.rig, "#schedule-repeat", "custom")
        fill(self.rig, "#schedule-rrule", "FREQ=YEARLY")
        self.submit_and_wait_error("unsupported FREQ `YEARLY`")
        self.assertEqual(self.stored(), {})
        self.rig.screenshot("scheduled-editor-error")

        fill(self.rig, "#schedule-repeat", "weekly")
        fill(self.rig, "#schedule-day", "FR")
        fill(self.rig, "#schedule-time", "07:05")
        fill(self.rig, "#schedule-access", "read-only")
        self.rig.screenshot("scheduled-editor")
        self.rig.execute("document.querySelector('.schedule-editor button[type=submit]').click()")
        self.rig.wait_for(lambda: self.editor() is None, "the editor to close")
        self.rig.wait_for(lambda: self.card("Nightly audit"), "the new card")
        self.assertEqual(self.card("Nightly audit")["facts"],
                         [f"Fridays at {self.page_time(7, 5)}", "Read only", "gpt-5"])
        _, body = self.stored()["Nightly audit"]
        self.assertIn('rrule = "FREQ=WEEKLY;BYDAY=FR;BYHOUR=7;BYMINUTE=5"', body)
        self.assertIn('access = "read-only"', body)
        self.assertIn('reasoning_effort = "medium"', body)

    def test_b_rules_read_as_the_native_side_reads_them(self):
        cases = [
            ("Weekday hours", "FREQ=HOURLY;BYDAY=MO,TU,WE,TH,FR;BYMINUTE=0", None),
            ("Spaced", "FREQ=HOURLY; BYMINUTE=30", "Every hour at :30"),
            ("Prefixed", "RRULE:FREQ=DAILY;BYHOUR=7;BYMINUTE=30", "Daily at {7:30}"),
            ("Seconds", "FREQ=DAILY;BYHOUR=9;BYMINUTE=0;BYSECOND=0", None),
        ]
        for name, rule, _ in cases:
            self.save(name, rule, cwds=["/srv/app"])
        for name, rule, summary in cases:
            with self.subTest(name):
                self.rig.wait_for(lambda: self.card(name), name)
                expected = rule if summary is None else summary.replace("{7:30}", self.page_time(7, 30))
                self.assertEqual(self.card(name)["facts"], [expected, "app", "Workspace"])

        # Saved from the editor, a rule no preset expresses stays as it was.
        self.in_card("Weekday hours", "Edit")
        self.rig.wait_for(self.editor, "the editor")
        shown = self.editor()
        self.assertEqual((shown["label"], shown["submit"], shown["repeat"], shown["rrule"]),
                         ("Edit schedule", "Save", "custom", cases[0][1]))
        click(self.rig, "Save", ".schedule-editor")
        self.rig.wait_for(lambda: self.editor() is None, "the editor to close")
        _, body = self.stored()["Weekday hours"]
        self.assertIn(f'rrule = "{cases[0][1]}"', body)

    def test_c_pause_run_now_and_runs(self):
        saved = self.save("Paused run", "FREQ=DAILY;BYHOUR=3;BYMINUTE=0")
        self.rig.wait_for(lambda: self.card("Paused run"), "the card")
        self.assertTrue(self.card("Paused run")["foot"][0].startswith("Next run "))
        self.in_card("Paused run", "Pause")
        self.rig.wait_for(lambda: self.card("Paused run")["foot"] == ["Paused"], "paused")
        self.assertEqual(self.card("Paused run")["buttons"], ["Run now", "Resume", "Edit", ""])
        self.assertIn('status = "PAUSED"', self.stored()["Paused run"][1])

        # A paused schedule still runs on demand; the fake harness completes the turn.
        self.in_card("Paused run", "Run now")
        self.rig.wait_for(lambda: (self.card("Paused run")["foot"] + [""])[1].startswith("Last run completed"), "the run")
        runs = next(a for a in self.rig.invoke("automation_list") if a["id"] == saved["id"])["runs"]
        self.assertEqual(self.card("Paused run")["foot"],
                         ["Paused", f"Last run completed {self.page_datetime(runs[0]['startedAt'])}", "1 run"])
        self.in_card("Paused run", "1 run")
        self.rig.wait_for(lambda: self.card("Paused run")["runs"], "the run list")
        row = self.card("Paused run")["runs"][0]
        self.assertEqual(row["text"][:3], ["Completed", self.page_datetime(runs[0]["startedAt"]), "manual"])
        self.assertFalse(row["disabled"])
        self.assertIn("Hide runs", self.card("Paused run")["foot"])

        # A failed run without a thread, seeded on disk.
        failed = self.save("Failed run", "FREQ=DAILY;BYHOUR=4;BYMINUTE=0")
        started = int(time.time() * 1000) - 3_905_000
        with open(os.path.join(self.root(), failed["id"], "runs.json"), "w") as f:
            json.dump([{"id": "run-1", "threadId": None, "trigger": "schedule", "status": "failed",
                        "startedAt": started, "finishedAt": started + 61_000,
                        "error": "The Brivane harness stopped during this run."}], f)
        self.rig.invoke("automation_set_status", {"id": failed["id"], "status": "ACTIVE"})
        self.rig.wait_for(lambda: "1 run" in self.card("Failed run")["foot"], "the seeded run")
        self.assertEqual(self.card("Failed run")["foot"][1], f"Last run failed {self.page_datetime(started)}")
        self.in_card("Failed run", "1 run")
        self.rig.wait_for(lambda: self.card("Failed run")["runs"], "the run list")
        self.assertEqual(self.card("Failed run")["runs"], [{
            "text": ["Failed", self.page_datetime(started), "scheduled", "1m 1s"], "disabled": True,
            "error": "The Brivane harness stopped during this run."}])
        self.rig.screenshot("scheduled-list")

    def test_d_delete_after_keep(self):
        saved = self.save("Throwaway", "FREQ=DAILY;BYHOUR=5;BYMINUTE=0")
        self.rig.wait_for(lambda: self.card("Throwaway"), "the card")
        self.in_card("Throwaway", "Delete")
        self.assertEqual(self.card("Throwaway")["buttons"], ["Run now", "Pause", "Edit", "Delete", "Keep"])
        self.in_card("Throwaway", "Keep")
        self.assertEqual(self.card("Throwaway")["icons"], ["Delete"])
        self.in_card("Throwaway", "Delete")
        self.in_card("Throwaway", "Delete")
        self.rig.wait_for(lambda: self.card("Throwaway") is None, "the card to go")
        self.assertFalse(os.path.exists(os.path.join(self.root(), saved["id"])))


if __name__ == "__main__":
    unittest.main()
