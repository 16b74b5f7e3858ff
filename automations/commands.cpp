#include "automations/commands.hpp"

#include "automations/scheduler.hpp"

namespace automations {

// The `status` argument, found by the argument decoder through the argument type.
tl::expected<AutomationStatus, std::string> from_json(const app::Json& value, app::Decode<AutomationStatus>) {
  return automation_status_from_json(value);
}

namespace {

using app::Args;
using app::CommandResult;
using app::Context;
using platform::webview::JsonText;

tl::expected<std::shared_ptr<scheduler::Scheduler>, std::string> scheduler_of(const Context& ctx) {
  auto found = ctx.app.state<scheduler::Scheduler>();
  // The setup step puts the scheduler in place before any page can call.
  if (!found) return tl::unexpected(std::string("the scheduler is not set up"));
  return found;
}

CommandResult list(const Args&, const Context& ctx) {
  auto scheduler = scheduler_of(ctx);
  if (!scheduler) return tl::unexpected(scheduler.error());
  return (*scheduler)->views().map([](platform::json::Record views) { return JsonText{views}; });
}

CommandResult save(const Args& args, const Context& ctx) {
  auto automation = args.get<app::Json>("automation");
  if (!automation) return tl::unexpected(automation.error());
  auto scheduler = scheduler_of(ctx);
  if (!scheduler) return tl::unexpected(scheduler.error());
  return (*scheduler)->save(*automation).map([](const Automation& saved) { return JsonText{to_json(saved)}; });
}

CommandResult set_status(const Args& args, const Context& ctx) {
  auto id = args.get<std::string>("id");
  if (!id) return tl::unexpected(id.error());
  auto status = args.get<AutomationStatus>("status");
  if (!status) return tl::unexpected(status.error());
  auto scheduler = scheduler_of(ctx);
  if (!scheduler) return tl::unexpected(scheduler.error());
  return (*scheduler)->set_status(*id, *status).map([] { return JsonText{nullptr}; });
}

CommandResult remove(const Args& args, const Context& ctx) {
  auto id = args.get<std::string>("id");
  if (!id) return tl::unexpected(id.error());
  auto scheduler = scheduler_of(ctx);
  if (!scheduler) return tl::unexpected(scheduler.error());
  return (*scheduler)->remove(*id).map([] { return JsonText{nullptr}; });
}

asio::awaitable<CommandResult> run_now(Args args, Context ctx) {
  auto id = args.get<std::string>("id");
  if (!id) co_return tl::unexpected(id.error());
  auto scheduler = scheduler_of(ctx);
  if (!scheduler) co_return tl::unexpected(scheduler.error());
  auto run = co_await (*scheduler)->run_now(std::move(*id));
  if (!run) co_return tl::unexpected(run.error());
  co_return JsonText{to_json(*run)};
}

}  // namespace

app::Commands automation_commands() {
  return {
      {"automation_list", app::SyncBody{list}},
      {"automation_save", app::SyncBody{save}},
      {"automation_set_status", app::SyncBody{set_status}},
      {"automation_delete", app::SyncBody{remove}},
      {"automation_run_now", app::AsyncBody{run_now}},
  };
}

}  // namespace automations
