"""The Customize screen against a fake harness that serves a plugin
catalogue and skills: Public and Personal, grouping and search, switching a
plugin off, an install failure, a failed marketplace removal and update,
adding a marketplace, a plugin's page and the skills."""

import json
import os
import unittest

import rig
from app_env import AppFolders
from page_env import click, fill, press, ready_scenario, received, text, texts, wait_synced
from rig import AppTestCase


def plugin(pid, label, installed=False, category=None, **extra):
    ui = {"displayName": label, "shortDescription": f"About {label}"}
    if category:
        ui["category"] = category
    ui.update(extra.pop("interface", {}))
    record = {"id": pid, "name": pid.split("@")[0], "installed": installed, "enabled": installed,
              "installPolicy": "AVAILABLE", "availability": "AVAILABLE", "keywords": [], "interface": ui}
    record.update(extra)
    return record


def scenario(home):
    recon = plugin("recon@official", "Recon Kit", True, "osint", keywords=["nmap"], localVersion="1.2.0",
                   interface={"defaultPrompt": ["Scan my network"], "brandColor": "#4cc38a", "developerName": "Acme",
                              "longDescription": "Maps hosts and open ports.",
                              "websiteUrl": "https://example.invalid/recon", "privacyPolicyUrl": "javascript:alert(1)"})
    return ready_scenario(
        catalog={
            "marketplaces": [
                {"name": "official", "path": None, "interface": {"displayName": "Official"}, "plugins": [
                    recon,
                    plugin("lint@official", "Lint Helper", category="code_quality"),
                    plugin("broken@official", "Broken Tool"),
                    plugin("locked@official", "Locked", availability="DISABLED_BY_ADMIN"),
                ]},
                {"name": "synced", "path": os.path.join(home, ".tmp", "plugins", "synced"),
                 "interface": {"displayName": "Synced"}, "plugins": [plugin("notes@synced", "Notes", category="productivity")]},
                {"name": "mine", "path": "/srv/mine", "interface": {"displayName": "My tools"}, "plugins": [
                    plugin("helper@mine", "Helper", True), plugin("deploy@mine", "Deploy", True),
                    plugin("recon@official", "Recon Kit", True, "osint")]},
                {"name": "pulled", "path": os.path.join(home, ".tmp", "marketplaces", "pulled"),
                 "interface": {"displayName": "Pulled"}, "plugins": []},
            ],
            "featuredPluginIds": ["lint@official"],
            "marketplaceLoadErrors": [{"marketplacePath": "/srv/broken", "message": "catalog.json is not valid JSON"}],
        },
        pluginDetails={"recon": {
            "description": "Recon details", "mcpServers": ["recon-mcp"],
            "skills": [{"name": "ports", "shortDescription": "Scan ports", "enabled": True}],
            "hooks": [{"key": "pre-scan", "eventName": "SessionStart"}],
            "apps": [{"id": "a", "name": "Dashboard", "description": "Web dashboard", "installUrl": "https://example.invalid/c"}],
        }},
        installErrors={"broken": "node 20 is required (set BRIVANE_PLUGIN_PREREQS=skip to install anyway)."},
        uninstallErrors={"deploy@mine": "deploy is in use"},
        upgradeErrors={"pulled": [{"message": "merge conflict in catalog"}]},
        addErrors={"bad/repo": "repository not found"},
        skills=[
            {"skills": [
                {"name": "recon:ports", "path": "/p/recon/ports/SKILL.md", "description": "Port scanning",
                 "scope": "user", "enabled": True},
                {"name": "lint", "path": "/u/skills/lint/SKILL.md", "description": "House lint rules", "scope": "user",
                 "enabled": True, "interface": {"displayName": "Lint rules"}},
                {"name": "core", "path": "/sys/core/SKILL.md", "description": "Comes with the harness", "scope": "system",
                 "enabled": False},
            ], "errors": [{"path": "/bad/SKILL.md", "message": "missing front matter"}]},
            {"skills": [{"name": "lint", "path": "/u/skills/lint/SKILL.md", "description": "again", "scope": "user",
                         "enabled": True}], "errors": []},
        ],
    )


GROUPS = """
    return [...document.querySelectorAll('.marketplace')].map((m) => ({
        head: m.querySelector('.marketplace-title h2')?.textContent ?? null,
        groups: [...m.querySelectorAll('.plugin-group')].map((g) => [g.querySelector('h3').textContent,
            [...g.querySelectorAll('.plugin-row-name')].map((n) => n.textContent)])}));
"""

ALERT = "const a = document.querySelector('.error-alert-text'); return a ? a.textContent : null"


class CustomizeScreen(AppTestCase):
    executable_env = "BRIVANE_DESKTOP"
    folders = AppFolders("page-customize")
    env = folders.env

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(cls.folders.root, "scenario.json"), "w") as f:
            json.dump(scenario(cls.folders.harness_home()), f)
        cls.env = dict(cls.env, FAKE_BRIVANE_SCENARIO=os.path.join(cls.folders.root, "scenario.json"))
        super().setUpClass()
        wait_synced(cls.folders)
        cls.rig.execute("document.querySelector('.rail [aria-label=Customize]').click()")
        cls.rig.wait_for(lambda: text(cls.rig, ".screen-head h1") == "Plugins", "the Plugins page")

    def calls(self, method):
        return [p for m, p in received(self.folders) if m == method]

    def take_alert(self, expected):
        self.rig.wait_for(lambda: self.rig.execute(ALERT), "the alert")
        self.assertEqual(self.rig.execute(ALERT), expected)
        self.rig.execute("document.querySelector('.error-alert [aria-label=Dismiss]').click()")

    def tab(self, name):
        press(self.rig, name, ".tabs")
        self.rig.wait_for(lambda: text(self.rig, ".tab.on") == name, name)

    def test_a_public_grouped_with_the_sidebar(self):
        self.rig.wait_for(lambda: self.rig.execute(GROUPS), "the plugins")
        self.assertEqual(self.rig.execute(GROUPS), [
            {"head": None, "groups": [["Featured", ["Lint Helper"]], ["OSINT", ["Recon Kit"]],
                                      ["Other", ["Broken Tool", "Locked"]]]},
            {"head": None, "groups": [["Productivity", ["Notes"]]]},
        ])
        self.assertEqual(texts(self.rig, ".customize .warning"), ["Couldn't load /srv/broken: catalog.json is not valid JSON"])
        self.assertEqual(self.rig.execute("""
            return [...document.querySelectorAll('.plugin-row')].map((r) => {
                const side = r.querySelector('.plugin-row-side [aria-label]');
                return side ? side.getAttribute('aria-label') : null; });
        """), ["Install Lint Helper", "Recon Kit options", "Install Broken Tool", "Turned off by your admin", "Install Notes"])
        # The sidebar lists each installed plugin once.
        self.assertEqual(texts(self.rig, ".customize-sidebar [aria-label=Installed] .sidebar-link-text"),
                         ["Deploy", "Helper", "Recon Kit"])
        self.rig.screenshot("customize-public")

    def test_b_search(self):
        field = ".customize [aria-label='Search plugins']"
        cases = [("NMAP", [["OSINT", ["Recon Kit"]]], None), ("  zzz ", [], "No plugins match “zzz”."),
                 ("", None, None)]
        for query, groups, empty in cases:
            with self.subTest(query=query):
                fill(self.rig, field, query)
                shown = [g for m in self.rig.execute(GROUPS) for g in m["groups"]]
                if groups is not None:
                    self.assertEqual(shown, groups)
                self.assertEqual(text(self.rig, ".no-match"), empty)

    def test_c_turn_a_plugin_off(self):
        self.rig.execute("document.querySelector('[aria-label=\"Recon Kit options\"]').click()")
        self.assertEqual(texts(self.rig, ".menu .menu-item-label"), ["Try in a chat", "Turn off", "Uninstall"])
        press(self.rig, "Turn off", ".menu")
        self.rig.wait_for(lambda: "Off" in texts(self.rig, ".plugin-row-name .tag"), "the Off tag")
        self.assertIn({"keyPath": "plugins.recon@official", "value": {"enabled": False}, "mergeStrategy": "upsert"},
                      self.calls("config/value/write"))
        self.assertEqual(self.rig.execute(
            "return document.querySelector('.customize-sidebar [title=\"Recon Kit (off)\"]') !== null"), True)

    def test_d_install_failure_on_the_plugin_page(self):
        self.rig.execute("document.querySelector('[aria-label=\"Install Broken Tool\"]').click()")
        self.rig.wait_for(lambda: text(self.rig, ".plugin-problem"), "the problem")
        self.assertEqual(text(self.rig, ".plugin-hero h1"), "Broken Tool")
        self.assertEqual(text(self.rig, ".plugin-problem"), "Broken Tool couldn't be installed. node 20 is required")
        self.assertIn({"remoteMarketplaceName": "official", "pluginName": "broken"}, self.calls("plugin/install"))
        self.rig.screenshot("customize-install-failed")
        press(self.rig, "Plugins", ".plugin-page")
        self.rig.wait_for(lambda: text(self.rig, ".tab.on") == "Public", "back on Public")

    def test_e_personal_removal_and_update_fail(self):
        self.tab("Personal")
        self.assertEqual([m["head"] for m in self.rig.execute(GROUPS)], ["My tools", "Pulled"])
        self.assertEqual(texts(self.rig, ".marketplace-actions button"), ["Remove", "Update", "Remove"])
        press(self.rig, "Remove", ".marketplace")
        self.assertEqual(texts(self.rig, ".marketplace-confirm > *"), ["Also uninstalls Helper, Deploy", "Remove", "Keep"])
        self.rig.screenshot("customize-personal-confirm")
        press(self.rig, "Remove", ".marketplace-confirm")
        self.take_alert("deploy is in use")
        # The catalogue was read again: the plugin removed before the failure shows as removed.
        self.rig.wait_for(lambda: texts(self.rig, ".customize-sidebar [aria-label=Installed] .sidebar-link-text")
                          == ["Deploy", "Recon Kit"], "Helper to go")
        self.assertEqual([m["head"] for m in self.rig.execute(GROUPS)], ["My tools", "Pulled"])
        self.assertEqual(self.calls("plugin/uninstall"), [{"pluginId": "helper@mine"}, {"pluginId": "deploy@mine"}])
        self.assertEqual(self.calls("marketplace/remove"), [])

        press(self.rig, "Update")
        self.take_alert("merge conflict in catalog")
        self.assertEqual(self.calls("marketplace/upgrade"), [{"marketplaceName": "pulled"}])

    def test_f_add_a_marketplace(self):
        dialog = "[aria-label='Add marketplace']"
        press(self.rig, "Add", ".screen-head")
        self.rig.wait_for(lambda: text(self.rig, f"{dialog} h2") == "Add a marketplace", "the dialog")
        self.assertEqual(self.rig.execute("return document.activeElement.id"), "marketplace-source")
        fill(self.rig, "#marketplace-source", " bad/repo ")
        fill(self.rig, "#marketplace-ref", "  v2 ")
        press(self.rig, "Add", dialog)
        self.rig.wait_for(lambda: text(self.rig, ".dialog-error") == "repository not found", "the error in place")
        self.rig.screenshot("customize-add-marketplace")
        fill(self.rig, "#marketplace-source", "/srv/new-market")
        fill(self.rig, "#marketplace-ref", "")
        press(self.rig, "Add", dialog)
        self.rig.wait_for(lambda: self.rig.execute(f"return document.querySelector(\"{dialog}\") === null"), "the dialog to close")
        self.assertEqual(self.calls("marketplace/add"), [{"source": "bad/repo", "refName": "v2"}, {"source": "/srv/new-market"}])
        self.assertEqual(text(self.rig, ".tab.on"), "Personal")
        self.rig.wait_for(lambda: "new-market" in [m["head"] for m in self.rig.execute(GROUPS)], "the new marketplace")

    def test_g_a_plugins_page(self):
        self.rig.execute("document.querySelector('.customize-sidebar [title=\"Recon Kit (off)\"]').click()")
        self.rig.wait_for(lambda: text(self.rig, ".plugin-about"), "the details")
        self.assertEqual(text(self.rig, ".plugin-hero-text .dim"), "Acme · OSINT · v1.2.0")
        self.assertEqual(text(self.rig, ".plugin-about"), "Maps hosts and open ports.")
        self.assertEqual(texts(self.rig, ".plugin-section h3"), ["Skills", "MCP servers", "Hooks", "Apps"])
        self.assertEqual(texts(self.rig, ".plugin-foot button"), ["Website", "Uninstall"])
        self.assertEqual(self.calls("plugin/read")[-1], {"remoteMarketplaceName": "official", "pluginName": "recon"})
        # Turned on again, "Try asking" appears and the skill can be switched.
        self.rig.execute("document.querySelector('[aria-label=\"Enable Recon Kit\"]').click()")
        self.rig.wait_for(lambda: "Try asking" in texts(self.rig, ".plugin-section h3"), "Try asking")
        self.rig.screenshot("customize-plugin-page")
        press(self.rig, "Uninstall", ".plugin-foot")
        self.rig.wait_for(lambda: text(self.rig, "[aria-label='Uninstall plugin'] h2") == "Uninstall Recon Kit?", "the dialog")
        press(self.rig, "Keep", "[aria-label='Uninstall plugin']")
        self.assertIsNone(text(self.rig, "[aria-label='Uninstall plugin'] h2"))

    def test_h_skills(self):
        self.rig.execute("[...document.querySelectorAll('.customize-sidebar .sidebar-link')].find((b) => b.textContent === 'Skills').click()")
        self.rig.wait_for(lambda: texts(self.rig, ".skill-section h3"), "the skills")
        self.assertEqual(texts(self.rig, ".skill-section h3"), ["From plugins", "Yours", "Built in"])
        self.assertEqual(texts(self.rig, ".skill-row .detail-text > span:first-child"), ["recon:ports", "Lint rules", "core"])
        self.assertEqual(texts(self.rig, ".customize .warning"), ["Couldn't load /bad/SKILL.md: missing front matter"])
        self.assertEqual(self.calls("skills/list")[-1], {"forceReload": True})
        self.rig.screenshot("customize-skills")
        for label, sent in [("recon:ports", {"name": "recon:ports", "enabled": False}),
                            ("Lint rules", {"path": "/u/skills/lint/SKILL.md", "enabled": False})]:
            with self.subTest(label):
                self.rig.execute("document.querySelector(`[aria-label=\"Enable ${arguments[0]}\"]`).click()", label)
                self.rig.wait_for(lambda: sent in self.calls("skills/config/write"), "the switch")
                self.rig.wait_for(lambda: not self.rig.execute(
                    "return document.querySelector(`[aria-label=\"Enable ${arguments[0]}\"]`).checked", label), "unchecked")
        fill(self.rig, ".customize [aria-label='Search skills']", " nothing ")
        self.assertEqual(text(self.rig, ".no-match"), "No skills match “nothing”.")


if __name__ == "__main__":
    unittest.main()
