#include "workspace/bridge/approvals.hpp"

#include "platform/runtime/timeout.hpp"
#include "workspace/bridge/workspace.hpp"

namespace workspace {

using platform::json::Json;
using platform::json::Record;

Approval terminal_approval(std::optional<std::uint32_t> terminal, std::string detail) {
  return Approval{
      .id = platform::text::random_uuid(),
      .title = terminal ? "Run in terminal " + std::to_string(*terminal) : std::string{"Run in a new terminal"},
      .detail = std::move(detail),
      .session_label = "Allow terminal commands this session",
      .key = "terminal",
  };
}

Approval browser_approval(std::string_view origin, std::string title, std::string detail) {
  std::string_view host = origin;
  if (auto scheme_end = host.find("://"); scheme_end != std::string_view::npos) {
    host.remove_prefix(scheme_end + 3);
    if (auto second = host.find("://"); second != std::string_view::npos) host = host.substr(0, second);
  }
  return Approval{
      .id = platform::text::random_uuid(),
      .title = std::move(title),
      .detail = std::move(detail),
      .session_label = "Allow " + std::string{host} + " this session",
      .key = "browser:" + std::string{origin},
  };
}

Record to_record(const Approval& approval) {
  return Record{{"id", approval.id},
                {"title", approval.title},
                {"detail", approval.detail},
                {"sessionLabel", approval.session_label}};
}

tl::expected<Decision, std::string> from_json(const Json& value, app::Decode<Decision>) {
  if (!value.is_string())
    return tl::unexpected("invalid type: " + app::detail::describe(value) + ", expected string or map");
  const auto& text = value.get_ref<const std::string&>();
  if (text == "once") return Decision::once;
  if (text == "session") return Decision::session;
  if (text == "deny") return Decision::deny;
  return tl::unexpected("unknown variant `" + text + "`, expected one of `once`, `session`, `deny`");
}

asio::awaitable<tl::expected<void, std::string>> Workspace::gate(Approval approval) {
  {
    std::lock_guard lock{session_lock_};
    if (session_.contains(approval.key)) co_return tl::expected<void, std::string>{};
  }
  auto [sender, receiver] = platform::runtime::Oneshot<Decision>::make();
  {
    std::lock_guard lock{pending_lock_};
    pending_.insert_or_assign(approval.id, std::move(sender));
  }
  app_.emit_to("main", "workspace-approval", to_record(approval));
  app_.request_attention("main");

  auto answer = co_await platform::runtime::with_timeout(receiver.recv(), approval_limit_);

  // Whatever the outcome, the question is closed exactly once.
  {
    std::lock_guard lock{pending_lock_};
    pending_.erase(approval.id);
  }
  app_.emit_to("main", "workspace-approval-closed", Json(approval.id));

  if (!answer || !*answer) co_return tl::unexpected(std::string{unanswered_text});
  switch (**answer) {
    case Decision::once:
      break;
    case Decision::session: {
      std::lock_guard lock{session_lock_};
      session_.insert(std::move(approval.key));
      break;
    }
    case Decision::deny:
      co_return tl::unexpected(std::string{declined_text});
  }
  co_return tl::expected<void, std::string>{};
}

void Workspace::decide(const std::string& id, Decision decision) {
  std::optional<platform::runtime::Oneshot<Decision>::Sender> sender;
  {
    std::lock_guard lock{pending_lock_};
    auto found = pending_.find(id);
    if (found == pending_.end()) return;
    sender.emplace(std::move(found->second));
    pending_.erase(found);
  }
  // A waiter that already gave up simply never reads it.
  sender->send(decision);
}

}  // namespace workspace
