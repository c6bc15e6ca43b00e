// Small DOM helpers shared by the views.

export const $ = (id) => document.getElementById(id);

let toastTimer = 0;

// One message at a time at the bottom of the screen; errors stay longer.
export function toast(text, kind = 'info') {
  const el = $('toast');
  el.textContent = text;
  el.className = kind === 'error' ? 'toast error' : 'toast';
  el.hidden = false;
  clearTimeout(toastTimer);
  toastTimer = setTimeout(() => { el.hidden = true; }, kind === 'error' ? 4500 : 2500);
}

export function formatBytes(bytes) {
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${(bytes / 1024).toFixed(0)} KB`;
  return `${(bytes / 1024 / 1024).toFixed(1)} MB`;
}

// Radio-like button groups (colours, widths) marked with aria-checked.
export function radioGroup(container, attr, onPick) {
  container.addEventListener('click', (event) => {
    const button = event.target.closest(`[${attr}]`);
    if (!button) return;
    for (const b of container.querySelectorAll(`[${attr}]`)) b.setAttribute('aria-checked', String(b === button));
    onPick(button.getAttribute(attr));
  });
  const initial = container.querySelector('[aria-checked="true"]');
  if (initial) onPick(initial.getAttribute(attr));
}
