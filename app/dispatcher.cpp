#include "app/dispatcher.hpp"

#include <cassert>
#include <exception>

namespace app {

namespace {

constexpr std::string_view browser_prefix = "browser-";

// A command body that throws is a bug, but the page still gets its one answer.
std::string failure_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "the command failed";
  }
}

asio::awaitable<void> run_async(AsyncBody body, Args args, Context context, Answer answer) {
  CommandResult result;
  try {
    result = co_await body(std::move(args), std::move(context));
  } catch (...) {
    result = tl::unexpected(failure_text(std::current_exception()));
  }
  answer(std::move(result));
}

}  // namespace

Dispatcher::Dispatcher(Commands commands, platform::runtime::Runtime& runtime) : runtime_(runtime) {
  for (auto& command : commands) {
    auto name = command.name;
    [[maybe_unused]] auto inserted = table_.emplace(std::move(name), std::move(command)).second;
    assert(inserted && "a command name stands twice in the table");
  }
}

bool Dispatcher::dispatch(const AppHandle& app, std::string label, const std::string& name, Json args,
                          Answer answer) const {
  if (label.size() >= browser_prefix.size() && label.starts_with(browser_prefix)) {
    answer(tl::unexpected(std::string{"Pages can't call the app."}));
    return true;
  }
  auto found = table_.find(name);
  if (found == table_.end()) return false;

  Args call_args{name, std::move(args)};
  Context context{app, std::move(label), next_seq_++};
  if (const auto* sync = std::get_if<SyncBody>(&found->second.body)) {
    CommandResult result;
    try {
      result = (*sync)(call_args, context);
    } catch (...) {
      result = tl::unexpected(failure_text(std::current_exception()));
    }
    answer(std::move(result));
    return true;
  }
  const auto& body = std::get<AsyncBody>(found->second.body);
  runtime_.spawn("command " + name, run_async(body, std::move(call_args), std::move(context), std::move(answer)));
  return true;
}

}  // namespace app
