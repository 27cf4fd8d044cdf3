// Rules: the rules with how often each blocked a tool call, a rule added as the person's own,
// and a rule tried on a sample text, which counts as no block.
function para(parent, value, className) {
  var p = document.createElement('p');
  if (className) p.className = className;
  setText(p, value);
  parent.appendChild(p);
  return p;
}

function reveal(id, value) {
  var element = byId(id);
  element.hidden = !text(value);
  setText(element, text(value));
}

function mistakeLine(link) {
  if (!link || typeof link !== 'object') return '';
  if (link.found !== true) return text(link.line);
  return 'Mistake ' + text(link.id) + ' (' + text(link.date) + '): ' + text(link.what);
}

function firedLine(rule) {
  var count = typeof rule.fired === 'number' ? rule.fired : 0;
  if (count === 0) return 'Has not blocked anything yet.';
  return 'Blocked ' + count + (count === 1 ? ' time' : ' times') +
      (text(rule.last_fired_when) ? ', last ' + text(rule.last_fired_when) : '') + '.';
}

function tryBox(card, id) {
  var row = document.createElement('div');
  row.className = 'row rule-try';
  var sample = document.createElement('input');
  sample.type = 'text';
  sample.setAttribute('aria-label', 'A sample text to try the rule on');
  sample.placeholder = 'Try it on a sample text';
  var go = document.createElement('button');
  go.type = 'button';
  go.className = 'plain';
  setText(go, 'Try');
  row.appendChild(sample);
  row.appendChild(go);
  card.appendChild(row);
  var verdict = para(card, '', 'rule-verdict');
  var said = document.createElement('ul');
  said.className = 'plainlist';
  card.appendChild(said);
  go.addEventListener('click', function () {
    bridge('try_rule', [id, sample.value]).then(function (answer) {
      clear(said);
      if (!answer || answer.ok !== true) {
        verdict.removeAttribute('data-verdict');
        setText(verdict, text(answer && answer.error));
        return;
      }
      verdict.setAttribute('data-verdict', text(answer.verdict));
      setText(verdict, text(answer.verdict));
      (Array.isArray(answer.lines) ? answer.lines : []).forEach(function (line) { item(said, text(line)); });
    }, function () {});
  });
}

function showRules(page) {
  var box = byId('rules-list');
  clear(box);
  var rules = page && Array.isArray(page.rules) ? page.rules : [];
  byId('rules-none').hidden = rules.length > 0;
  reveal('rules-error', page && page.ok === false ? text(page.error) : '');
  var unreadable = page && typeof page.unreadable_firings === 'number' ? page.unreadable_firings : 0;
  reveal('rules-unreadable', unreadable > 0 ? unreadable + ' lines of the block log could not be read.' : '');
  rules.forEach(function (rule) {
    if (!rule || typeof rule !== 'object') return;
    var card = document.createElement('div');
    card.className = 'card rule';
    para(card, text(rule.text), 'rule-text');
    para(card, text(rule.reason));
    para(card, text(rule.source) + (rule.on === false ? ' (off)' : ''), 'caption');
    para(card, firedLine(rule), 'caption rule-fired');
    var mistake = mistakeLine(rule.mistake);
    if (mistake) para(card, mistake, 'caption');
    tryBox(card, text(rule.id));
    box.appendChild(card);
  });
}

function loadRules() {
  return bridge('rules').then(showRules, function () {});
}

byId('rule-add').addEventListener('click', function () {
  var mistake = byId('rule-mistake').value;
  bridge('add_rule', [byId('rule-text').value, byId('rule-reason').value, mistake.trim() ? mistake : null])
      .then(function (answer) {
        if (answer && answer.ok === true) {
          byId('rule-text').value = '';
          byId('rule-reason').value = '';
          byId('rule-mistake').value = '';
          reveal('rule-line', 'Added and sealed as yours.');
        } else {
          reveal('rule-line', text(answer && answer.error));
        }
        if (answer && answer.status) renderStatus(answer.status);
        return loadRules();
      }, function () {});
});

onShow('rules', loadRules);
