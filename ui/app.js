'use strict';

// Shows what the backend answers to the start-up calls. The page reaches the backend only
// through window.korvel, which the window shell injects at document start.
const STARTUP_CALLS = [
  'default_korvel_base_url',
  'default_korvel_model',
  'saved_korvel_model',
  'saved_ui_language',
  'saved_korvel_api_key',
];

function show(name, value) {
  const list = document.getElementById('startup');
  const term = document.createElement('dt');
  term.textContent = name;
  const detail = document.createElement('dd');
  detail.id = `answer-${name}`;
  // The key itself is never shown.
  detail.textContent = name === 'saved_korvel_api_key'
    ? (value === null ? 'none' : 'saved')
    : JSON.stringify(value);
  list.append(term, detail);
}

async function start() {
  try {
    const answers = await Promise.all(STARTUP_CALLS.map((name) => window.korvel.invoke(name, {})));
    STARTUP_CALLS.forEach((name, i) => show(name, answers[i]));
  } catch (error) {
    const line = document.getElementById('error');
    line.textContent = String(error);
    line.hidden = false;
  }
}

document.addEventListener('DOMContentLoaded', start);
