// The probe page: proves that a module script loads from the app's scheme
// under the pages' policy, and records what the policy refuses.
const probe = { violations: [], inlineRan: false };
window.__probe = probe;

document.addEventListener('securitypolicyviolation', (event) => {
  probe.violations.push(event.effectiveDirective || event.violatedDirective);
});

// The policy allows only the page's own scripts: an inline one must not run.
const inline = document.createElement('script');
inline.textContent = 'window.__probe.inlineRan = true;';
document.head.appendChild(inline);

function ready() {
  const root = document.getElementById('root');
  if (root && !document.body.classList.contains('pet')) root.textContent = 'webview probe: ' + location.href;
  document.documentElement.dataset.loaded = 'yes';
}
if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', ready);
else ready();
