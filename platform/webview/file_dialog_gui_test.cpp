// The page's open and save dialogs, driven on a private X server through the
// toolkit's own chooser (no portal): the filters a page names are the
// dialog's, their extensions match in either case, and the page gets the
// chosen path, the chosen paths, or null when the user cancels.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/json/json.hpp"
#include "platform/webview/app.hpp"
#include "platform/webview/detail/gobject.hpp"
#include "platform/webview/gui_steps.hpp"
#include "platform/webview/test_display.hpp"

extern "C" void webview_probe_register_resource(void);

namespace platform::webview {
namespace {

namespace fs = std::filesystem;
using json::Json;
using testing::run_script;
using testing::ScriptResult;
using testing::Steps;

constexpr auto patience = std::chrono::seconds{60};

Context one_window() {
  webview_probe_register_resource();
  Context context;
  context.product = Product{"Dialog test", "0.0.1", "", "dev.brivane.dialog-test", "dialog-test"};
  WindowDecl main;
  main.label = "main";
  main.page = "index.html";
  main.title = "main";
  main.inner_size = {600, 400};
  context.windows = {main};
  context.grants = {{"main", {"plugin:dialog|open", "plugin:dialog|save"}}};
  context.assets_root = "/dev/brivane/desktop/probe";
  return context;
}

std::string invoke(const std::string& command, const Json& args) {
  return "return JSON.stringify(await window.__BRIVANE__.invoke('" + command + "', " + args.dump() + "));";
}

// The visible chooser the toolkit shows for a native dialog titled `title`.
GtkFileChooser* shown_chooser(const std::string& title) {
  GtkFileChooser* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* item = windows; item; item = item->next) {
    auto* window = GTK_WINDOW(item->data);
    const char* shown = gtk_window_get_title(window);
    if (GTK_IS_FILE_CHOOSER_DIALOG(window) && gtk_widget_get_visible(GTK_WIDGET(window)) && shown && title == shown) {
      found = GTK_FILE_CHOOSER(window);
    }
  }
  g_list_free(windows);
  return found;
}

// What a chooser offers: each filter's name with the file names it lets through.
std::vector<std::string> offered(GtkFileChooser* chooser, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  GSList* filters = gtk_file_chooser_list_filters(chooser);
  for (GSList* item = filters; item; item = item->next) {
    auto* filter = GTK_FILE_FILTER(item->data);
    std::string line = gtk_file_filter_get_name(filter);
    for (const auto& name : names) {
      GtkFileFilterInfo info{};
      info.contains = GTK_FILE_FILTER_DISPLAY_NAME;
      info.display_name = name.c_str();
      if (gtk_file_filter_filter(filter, &info)) line += " " + name;
    }
    out.push_back(line);
  }
  g_slist_free(filters);
  return out;
}

std::string chosen(GtkFileChooser* chooser) {
  detail::GStr file{gtk_file_chooser_get_filename(chooser)};
  return file ? file.str() : std::string{};
}

TEST(FileDialogs, FiltersReachTheChooserAndTheChoiceReachesThePage) {
  testing::TestDisplay display;
  ::unsetenv("GTK_USE_PORTAL");
  auto root = fs::temp_directory_path() / ("dialog-test-" + std::to_string(::getpid()));
  auto folder = root / "pictures";
  fs::create_directories(folder);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);  // the chooser records recent files there
  const std::vector<std::string> names{"photo.PNG", "scan.jpeg", "notes.txt", "out.md"};
  for (const auto& name : {"photo.PNG", "scan.jpeg", "notes.txt"}) std::ofstream{folder / name} << "x";
  const auto photo = (folder / "photo.PNG").string();

  auto opened = std::make_shared<ScriptResult>();
  auto saved = std::make_shared<ScriptResult>();
  auto cancelled = std::make_shared<ScriptResult>();
  std::vector<std::string> open_filters, save_filters;
  std::string save_name, save_folder, failure;

  auto deadline = std::chrono::steady_clock::now() + patience;
  auto late = [&](const std::string& what) {
    if (failure.empty() && std::chrono::steady_clock::now() > deadline) failure = "gave up waiting for " + what;
    return !failure.empty();
  };
  auto page_ready = std::make_shared<ScriptResult>();
  auto bridge = [&, asked = false](App& app) mutable {
    if (!asked || (page_ready->done && page_ready->text != "object")) {
      *page_ready = {};
      run_script(app, "main", "return typeof window.__BRIVANE__;", page_ready);
      asked = true;
    }
    return (page_ready->done && page_ready->text == "object") || late("the page's bridge");
  };
  // Once the chooser titled `title` shows, `act` answers it.
  auto answer = [&](const std::string& title, std::function<bool(GtkFileChooser*)> act) -> testing::Step {
    return [&, title, act](App&) {
      auto* chooser = shown_chooser(title);
      return (chooser && act(chooser)) || late("the dialog " + title);
    };
  };
  auto done = [&](const std::shared_ptr<ScriptResult>& result, const std::string& what) -> testing::Step {
    return [&, result, what](App&) { return result->done || late(what); };
  };

  Steps steps;
  steps.then(bridge)
      .then_do([&](App& app) {
        Json images = Json::array({Json{{"name", "Images"}, {"extensions", {"png", "jpg", "jpeg", "webp", "gif"}}},
                                   Json{{"name", "Text"}, {"extensions", {"txt"}}}});
        run_script(app, "main",
                   invoke("plugin:dialog|open", Json{{"multiple", true},
                                                     {"title", "Attach images"},
                                                     {"defaultPath", folder.string()},
                                                     {"filters", images}}),
                   opened);
      })
      .then(answer("Attach images",
                   [&, selected = false](GtkFileChooser* chooser) mutable {
                     if (!selected) {
                       open_filters = offered(chooser, names);
                       gtk_file_chooser_select_filename(chooser, photo.c_str());
                       selected = true;
                     }
                     // The folder loads in the background; the photo is selectable once it is listed.
                     if (chosen(chooser) != photo) return false;
                     gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                     return true;
                   }))
      .then(done(opened, "the open dialog's answer"))
      .then_do([&](App& app) {
        run_script(app, "main",
                   invoke("plugin:dialog|save",
                          Json{{"title", "Export"},
                               {"defaultPath", (folder / "out.md").string()},
                               {"filters", Json::array({Json{{"name", "Markdown"}, {"extensions", {"md"}}}})}}),
                   saved);
      })
      .then(answer("Export",
                   [&](GtkFileChooser* chooser) {
                     save_filters = offered(chooser, names);
                     detail::GStr name{gtk_file_chooser_get_current_name(chooser)};
                     detail::GStr current{gtk_file_chooser_get_current_folder(chooser)};
                     save_name = name.str();
                     save_folder = current.str();
                     // The folder is set in the background, and a save answers only once it is.
                     if (save_folder != folder.string()) return false;
                     gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                     return true;
                   }))
      .then(done(saved, "the save dialog's answer"))
      .then_do([&](App& app) { run_script(app, "main", invoke("plugin:dialog|save", Json::object()), cancelled); })
      .then(answer("Save file",
                   [](GtkFileChooser* chooser) {
                     gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
                     return true;
                   }))
      .then(done(cancelled, "the cancelled dialog's answer"));

  auto run = testing::run_steps(one_window(), std::move(steps));
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(failure, "");

  EXPECT_EQ(open_filters, (std::vector<std::string>{"Images photo.PNG scan.jpeg", "Text notes.txt"}));
  EXPECT_TRUE(opened->ok) << opened->text;
  EXPECT_EQ(opened->text, Json::array({photo}).dump());

  EXPECT_EQ(save_filters, (std::vector<std::string>{"Markdown out.md"}));
  EXPECT_EQ(save_name, "out.md");
  EXPECT_EQ(save_folder, folder.string());
  EXPECT_TRUE(saved->ok) << saved->text;
  EXPECT_EQ(saved->text, Json((folder / "out.md").string()).dump());

  EXPECT_TRUE(cancelled->ok) << cancelled->text;
  EXPECT_EQ(cancelled->text, "null");

  fs::remove_all(root);
}

}  // namespace
}  // namespace platform::webview
