// The scripts the agent's tools run inside a page. Each is one expression;
// the placeholders in capitals are replaced before it is sent.
#include <fmt/format.h>

#include "workspace/browser/driving.hpp"

namespace workspace::browser {
namespace {

constexpr int max_elements = 250;
constexpr int max_text = 20000;

// Lists the visible interactive elements (never a field's value), keeps them
// in `window.__brivaneRefs` for the element numbers, and reads the page text.
constexpr std::string_view read_template = R"JS((() => {
  const selector = 'a[href],button,input,select,textarea,summary,[role=button],[role=link],[role=tab],' +
    '[role=menuitem],[role=checkbox],[contenteditable=""],[contenteditable=true],[onclick]';
  const kept = [];
  const entries = [];
  for (const el of document.querySelectorAll(selector)) {
    if (kept.length >= MAX_ELEMENTS) break;
    const box = el.getBoundingClientRect();
    if (box.width === 0 || box.height === 0) continue;
    if (getComputedStyle(el).visibility === 'hidden') continue;
    const tag = el.tagName.toLowerCase();
    const field = tag === 'input' || tag === 'select' || tag === 'textarea';
    const texts = [el.getAttribute('aria-label'), field ? '' : el.innerText,
      el.getAttribute('placeholder'), el.getAttribute('title'), el.getAttribute('name')];
    let name = '';
    for (const text of texts) {
      if (typeof text === 'string' && text.trim() !== '') { name = text; break; }
    }
    name = Array.from(name.trim().replace(/\s+/g, ' ')).slice(0, 80).join('');
    const role = el.getAttribute('role');
    const type = typeof el.type === 'string' ? el.type : '';
    const kind = role ? role : (type && tag !== 'a' ? tag + ':' + type : tag);
    entries.push('[' + kept.length + '] ' + kind + ' "' + name + '"');
    kept.push(el);
  }
  window.__brivaneRefs = kept;
  const body = document.body ? document.body.innerText : '';
  return {
    title: document.title,
    url: location.href,
    text: body.slice(0, MAX_TEXT),
    truncated: body.length > MAX_TEXT,
    elements: entries
  };
})())JS";

constexpr std::string_view aim_template = R"JS((() => {
  const refs = window.__brivaneRefs || [];
  const el = refs[INDEX];
  if (!el || !el.isConnected) return null;
  el.scrollIntoView({ block: 'center', inline: 'center' });
  const box = el.getBoundingClientRect();
  return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
})())JS";

// True for a field that takes a secret. It fails closed: focus inside a
// frame or plug-in cannot be seen from here, so it counts as a secret.
constexpr std::string_view secret_field = R"JS((() => {
  let el = document.activeElement;
  while (el && el.shadowRoot && el.shadowRoot.activeElement) el = el.shadowRoot.activeElement;
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'IFRAME' || tag === 'FRAME' || tag === 'OBJECT' || tag === 'EMBED') return true;
  if (tag !== 'INPUT') return false;
  if (String(el.type).toLowerCase() === 'password') return true;
  const secret = ['current-password', 'new-password', 'one-time-code', 'cc-number', 'cc-csc', 'cc-exp',
    'cc-exp-month', 'cc-exp-year'];
  const tokens = String(el.getAttribute('autocomplete') || '').toLowerCase().split(/\s+/);
  return tokens.some((token) => secret.includes(token));
})())JS";

std::string replace_all(std::string text, std::string_view placeholder, std::string_view value) {
  for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

}  // namespace

std::string read_script() {
  auto script = replace_all(std::string{read_template}, "MAX_ELEMENTS", std::to_string(max_elements));
  return replace_all(std::move(script), "MAX_TEXT", std::to_string(max_text));
}

std::string aim_script(std::uint64_t n) { return replace_all(std::string{aim_template}, "INDEX", std::to_string(n)); }

std::string secret_field_script() { return std::string{secret_field}; }

}  // namespace workspace::browser
