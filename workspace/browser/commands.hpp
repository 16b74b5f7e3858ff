// The page's nine browser commands: the pane opens, shows and hides the
// browser, the tab strip opens, selects and closes tabs, the address bar
// navigates and runs back, forward and reload, and the chat opens links.
// `browser_tab_select`, `browser_hide` and `browser_history` run on the GUI
// thread; the others are runtime tasks, so waiting for a tab never blocks it.
#pragma once

#include "platform/command/command.hpp"

namespace workspace::browser {

app::Commands browser_commands();

}  // namespace workspace::browser
