// The page bridge: the script that defines `window.__BRIVANE__`, the script
// message handler that receives page calls, the routing of each call to a
// built-in command or the program's handler, the answers, and native events.
#include <cassert>

#include <fmt/format.h>

#include "platform/webview/assets.hpp"
#include "platform/webview/detail/app_impl.hpp"
#include "platform/webview/detail/gui.hpp"
#include "platform/webview/facility.hpp"

namespace platform::webview {

using detail::post_to_gui;

namespace detail {

namespace {

std::string json_string(std::string_view text) {
  return json::Json(std::string{text}).dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

}  // namespace

// Injected at document start into the top frame of every app page. The page's
// whole interface to native code is the one frozen global it defines. Every
// answer arrives as a JSON envelope {ok, value} or {ok: false, error} so that a
// failure rejects with the error text itself, a plain string. Every message
// carries `token`: frames the script was not injected into (subframes) reach
// the same message handler but cannot know it.
std::string bridge_script(std::string_view token) {
  return R"JS((function (token) {
  'use strict';
  if (window.__BRIVANE__) return;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.brivane;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  var listeners = new Map();

  function invoke(cmd, args) {
    var text;
    try {
      text = JSON.stringify({ cmd: String(cmd), args: args === undefined ? {} : args, token: token });
    } catch (error) {
      return Promise.reject(String(error && error.message ? error.message : error));
    }
    return post(text).then(function (reply) {
      // Events emitted before the answer arrived before it; the answer waits
      // until their listeners have run.
      return afterDelivery().then(function () {
        var answer = JSON.parse(reply);
        if (answer.ok) return answer.value;
        throw answer.error;
      });
    }, function (error) {
      throw String(error && error.message ? error.message : error);
    });
  }

  function listen(event, handler) {
    event = String(event);
    if (typeof handler !== 'function') return Promise.reject('`handler` must be a function');
    var entry = { handler: handler };
    return invoke('plugin:event|listen', { event: event }).then(function () {
      var set = listeners.get(event);
      if (!set) { set = new Set(); listeners.set(event, set); }
      set.add(entry);
      var done = false;
      return function unlisten() {
        if (done) return;
        done = true;
        var current = listeners.get(event);
        if (current) {
          current.delete(entry);
          if (current.size === 0) listeners.delete(event);
        }
        invoke('plugin:event|unlisten', { event: event }).catch(function () {});
      };
    });
  }

  function emit(event, payload) {
    return invoke('plugin:event|emit', { event: String(event), payload: payload === undefined ? null : payload });
  }

  function emitTo(label, event, payload) {
    return invoke('plugin:event|emit_to', {
      target: String(label), event: String(event), payload: payload === undefined ? null : payload
    });
  }

  // Taken now, so that the page's own scripts cannot change how batches are
  // acknowledged.
  var frame = window.requestAnimationFrame.bind(window);
  var later = window.setTimeout.bind(window);
  var forget = window.clearTimeout.bind(window);
  // The longest a batch waits for a frame that a visible page does not run.
  var frameWaitMs = 500;

  // Settles in the page's next animation frame, so that at most one batch
  // lands per frame: batches handed over back to back would keep the page
  // from drawing at all. A hidden page runs no frames; it takes batches as
  // fast as they come.
  function nextFrame() {
    return new Promise(function (resolve) {
      if (document.visibilityState === 'hidden') { resolve(); return; }
      var timer = 0;
      var done = function () {
        if (!timer) return;
        forget(timer);
        timer = 0;
        document.removeEventListener('visibilitychange', done);
        resolve();
      };
      timer = later(done, frameWaitMs);
      document.addEventListener('visibilitychange', done);
      frame(done);
    });
  }

  // Listeners run in slices of about this long, with a frame between
  // slices, so that a large batch does not hold the page in one long task.
  var sliceMs = 8;
  var now = performance.now.bind(performance);
  // The batches whose listeners have not all run yet, oldest first: native
  // code may hand over a batch while the one before it is still being
  // delivered, and it waits its turn.
  var queue = [];
  // Whether listeners ran since the page's last frame: a batch that lands
  // then waits for the next frame, so that one frame never runs the
  // listeners of two batches (a page still drawing the one before would
  // otherwise take both in one long task, and draw them a frame late).
  var ranSinceFrame = false;
  function ran() {
    if (ranSinceFrame) return;
    ranSinceFrame = true;
    nextFrame().then(function () { ranSinceFrame = false; });
  }

  // Runs listeners for one slice, then comes back in the next frame while
  // anything is left. A batch never starts in the task that finished the
  // one before it: the answers held for that one, and what their callers
  // do with them (a listener added once `listen` is answered), come first.
  function pump() {
    var deadline = now() + sliceMs;
    while (queue.length > 0) {
      var head = queue[0];
      ran();
      while (head.next < head.batch.length) {
        var pair = head.batch[head.next++];
        var set = listeners.get(pair[0]);
        if (set) {
          var message = { event: pair[0], payload: pair[1], source: pair.length > 2 ? pair[2] : null };
          Array.from(set).forEach(function (entry) {
            try { entry.handler(message); } catch (error) { console.error(error); }
          });
        }
        if (now() >= deadline) break;
      }
      if (head.next < head.batch.length) {
        nextFrame().then(pump);
        return;
      }
      queue.shift();
      head.done();
      if (queue.length > 0) nextFrame().then(pump);
      return;
    }
  }

  // Whether native code said, with the last batch it handed over, that
  // more events wait behind it.
  var moreWaits = false;

  // Whether events are on their way to the listeners: the rest of the
  // batch being run, batches handed over after it, or more that native
  // code holds.
  function eventsWaiting() {
    if (moreWaits || queue.length > 1) return true;
    return queue.length === 1 && queue[0].next < queue[0].batch.length;
  }

  // Settles once the listeners of every batch handed over so far have run.
  function afterDelivery() {
    if (queue.length === 0) return Promise.resolve();
    return queue[queue.length - 1].delivered;
  }

  // Native code delivers events in batches, in the order they were emitted,
  // each batch as JSON text of [event, payload] pairs, with a third element,
  // the emitting page's label, when a page emitted the event. The returned
  // promise acknowledges the batch: it settles in the frame after the
  // batch's last listener ran. `behind` counts the events that native code
  // holds behind the batch.
  function deliver(text, behind) {
    moreWaits = behind > 0;
    var entry = { batch: JSON.parse(text), next: 0, done: null, delivered: null };
    entry.delivered = new Promise(function (resolve) { entry.done = resolve; });
    queue.push(entry);
    if (queue.length === 1) {
      if (ranSinceFrame) nextFrame().then(pump);
      else pump();
    }
    return entry.delivered.then(nextFrame);
  }

  Object.defineProperty(window, '__BRIVANE__', {
    value: Object.freeze({ invoke: invoke, listen: listen, emit: emit, emitTo: emitTo, eventsWaiting: eventsWaiting, __deliver: deliver }),
    writable: false, enumerable: false, configurable: false
  });

  // A primary click on a web link that asks for a new window (target _blank,
  // or Ctrl or Shift held) and that the page left alone opens in the system's
  // handler. Registered on window so that the page's own handlers run first.
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var start = event.target;
    if (start && start.nodeType !== 1) start = start.parentElement;
    var link = start && start.closest ? start.closest('a[href]') : null;
    if (!link) return;
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) return;
    var url;
    try { url = new URL(link.href, document.baseURI); } catch (error) { return; }
    if (['http:', 'https:', 'mailto:', 'tel:'].indexOf(url.protocol) < 0) return;
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})()JS" + json_string(token) + ");\n";
}

std::string not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

void on_message_received(WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply,
                         gpointer data) noexcept {
  auto* impl = static_cast<App::Impl*>(data);
  try {
    for (auto& [label, view] : impl->views) {
      if (view->content.get() == manager) {
        impl->on_message(*view, value, reply);
        return;
      }
    }
    webkit_script_message_reply_return_error_message(reply, std::string{tab_refusal}.c_str());
  } catch (const std::exception& e) {
    webkit_script_message_reply_return_error_message(reply, e.what());
  }
}

}  // namespace detail

void App::Impl::on_message(detail::View& view, JSCValue* value, WebKitScriptMessageReply* reply) {
  // Only the app's own pages in app views may call: a tab, or an app view that
  // somehow shows anything else, is answered with the refusal alone.
  const char* uri = webkit_web_view_get_uri(view.web_view.get());
  if (view.tab || !uri || !is_asset_url(uri)) {
    webkit_script_message_reply_return_error_message(reply, std::string{detail::tab_refusal}.c_str());
    return;
  }
  auto call_id = next_call_id++;
  view.replies.emplace(call_id, std::make_unique<detail::ReplyHolder>(reply, jsc_value_get_context(value)));
  std::weak_ptr<detail::AppCore> weak = core;
  auto responder = Responder::to([weak, view_id = view.id, call_id](bool ok, std::string text) {
    post_to_gui([weak, view_id, call_id, ok, text = std::move(text)] {
      auto core = weak.lock();
      if (core && core->app) core->app->impl().answer(view_id, call_id, ok, text);
    });
  });

  if (!jsc_value_is_string(value)) {
    responder.reject("the message is not text");
    return;
  }
  detail::GStr text{jsc_value_to_string(value)};
  auto parsed = json::parse(text.get() ? text.get() : "");
  auto message = parsed ? std::move(*parsed) : json::Json{};
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    responder.reject("the message is not a command");
    return;
  }
  if (!message.contains("token") || message["token"] != bridge_token) {
    responder.reject(std::string{detail::tab_refusal});
    return;
  }
  auto name = message["cmd"].get<std::string>();
  json::Json args = message.contains("args") ? message["args"] : json::Json::object();
  if (args.is_null()) args = json::Json::object();

  if (!ready) {
    early_calls.push_back(detail::EarlyCall{view.id, std::move(name), std::move(args), std::move(responder)});
    return;
  }
  dispatch(view, std::move(name), std::move(args), std::move(responder));
}

void App::Impl::run_early_calls() {
  auto calls = std::move(early_calls);
  early_calls.clear();
  for (auto& call : calls) {
    auto* view = view_by_id(call.view_id);
    if (!view) continue;  // its page is gone; the responder drops the call
    dispatch(*view, std::move(call.name), std::move(call.args), std::move(call.responder));
  }
}

void App::Impl::dispatch(detail::View& view, std::string name, json::Json args, Responder responder) {
  try {
    if (facility_commands().contains(name)) {
      if (!is_granted(context.grants, view.label, name)) {
        responder.reject(refusal_text(name, view.label));
        return;
      }
      run_facility(view, name, args, responder);
      return;
    }
    if (!command || name.starts_with(facility_prefix)) {
      responder.reject(detail::not_found_text(name));
      return;
    }
    bool known = command(Invocation{view.label, name, std::move(args), responder});
    if (!known) responder.reject(detail::not_found_text(name));
  } catch (const std::exception& e) {
    responder.reject(e.what());
  }
}

void App::Impl::answer(std::uint64_t view_id, std::uint64_t call_id, bool ok, const std::string& text) {
  auto* view = view_by_id(view_id);
  if (!view || !view->replies.contains(call_id)) return;
  auto reply = [this, view_id, call_id, ok, text] {
    auto* view = view_by_id(view_id);
    if (!view) return;
    auto found = view->replies.find(call_id);
    if (found == view->replies.end()) return;
    auto envelope = ok ? fmt::format(R"({{"ok":true,"value":{}}})", text)
                       : fmt::format(R"({{"ok":false,"error":{}}})", detail::json_string(text));
    auto& holder = *found->second;
    auto js = detail::GPtr<JSCValue>::adopt(jsc_value_new_string(holder.context(), envelope.c_str()));
    webkit_script_message_reply_return_value(holder.reply(), js.get());
    view->replies.erase(found);
  };
  // Events emitted before this answer reach the page before it.
  if (view->events.queue_after(reply)) {
    flush_events(*view);
  } else {
    reply();
  }
}

void App::Impl::queue_event(std::string_view label, std::string_view event, std::string payload,
                             std::string_view source) {
  auto deliver_to = [&](detail::View& view) {
    if (view.tab) return;  // native events never reach a tab
    auto listened = view.listening.find(event);
    if (listened == view.listening.end() || listened->second <= 0) return;
    view.events.push(event, payload, source);
    if (!view.events.ready()) return;
    // A whole batch goes at once. Posted, its hand-over would wait behind
    // every event already posted to this thread, thousands in a flood, while
    // the page sat idle for want of it.
    if (view.events.full()) {
      flush_events(view);
      return;
    }
    if (view.flush_posted) return;
    view.flush_posted = true;
    std::weak_ptr<detail::AppCore> weak = core;
    post_to_gui([weak, id = view.id] {
      auto core = weak.lock();
      if (!core || !core->app) return;
      auto& impl = core->app->impl();
      if (auto* view = impl.view_by_id(id)) impl.flush_events(*view);
    });
  };
  if (label.empty()) {
    for (auto& [view_label, view] : views) deliver_to(*view);
  } else if (auto* view = this->view(label)) {
    deliver_to(*view);
  }
}

namespace {

// Which batch finished; the view may be gone by then.
struct Delivery {
  std::weak_ptr<detail::AppCore> core;
  std::uint64_t view_id;
  std::uint64_t document;
};

void on_events_delivered(GObject* web_view, GAsyncResult* result, gpointer data) noexcept {
  std::unique_ptr<Delivery> delivery{static_cast<Delivery*>(data)};
  detail::GErrorPtr error;
  auto value = detail::GPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(web_view), result, error.out()));
  // The page acknowledged the batch from its next frame. A failed batch (the
  // page navigated away or its process ended) frees the slot all the same;
  // the next document starts afresh anyway.
  try {
    auto core = delivery->core.lock();
    if (!core || !core->app) return;
    auto& impl = core->app->impl();
    auto* view = impl.view_by_id(delivery->view_id);
    if (!view) return;
    view->events.finished(delivery->document);
    impl.flush_events(*view);
  } catch (const std::exception& e) {
    g_warning("delivering events failed: %s", e.what());
  }
}

// The floating {"batch": text, "behind": count} that the delivering function
// takes; the count goes as a double, since the arguments may only hold
// numbers, strings and dictionaries. Payloads come from the JSON writer and
// are valid UTF-8, which a GVariant string must be; anything else is
// repaired rather than dropped.
GVariant* batch_arguments(const std::string& text, std::size_t behind) {
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert_value(&arguments, "behind", g_variant_new_double(static_cast<double>(behind)));
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) {
    g_variant_dict_insert_value(&arguments, "batch", g_variant_new_string(text.c_str()));
  } else {
    g_variant_dict_insert_value(&arguments, "batch",
                                g_variant_new_take_string(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()))));
  }
  return g_variant_dict_end(&arguments);
}

}  // namespace

void App::Impl::flush_events(detail::View& view) {
  view.flush_posted = false;
  for (;;) {
    auto step = view.events.take();
    if (step.batch) {
      auto delivery = std::make_unique<Delivery>(Delivery{core, view.id, step.batch->document});
      // WebKit only reads the arguments, so the floating reference is ours to drop.
      g_autoptr(GVariant) arguments = g_variant_ref_sink(batch_arguments(step.batch->text, step.batch->behind));
      webkit_web_view_call_async_javascript_function(
          view.web_view.get(), EventOutbox::deliver_script.data(),
          static_cast<gssize>(EventOutbox::deliver_script.size()), arguments, nullptr, nullptr, nullptr,
          on_events_delivered, delivery.release());
    }
    for (auto& action : step.then) action();
    if (!step.batch) return;
  }
}

}  // namespace platform::webview
