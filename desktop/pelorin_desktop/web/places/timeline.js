// Timeline: the light's 30-day strip with one day's stretches, every sealed row newest first
// with who wrote it and what it did, and the outside read note's clears.
var TIMELINE_PAGE = 200;
var timelineRows = [];
var timelineShown = 0;

function timelineRow(list, row) {
  var li = document.createElement('li');
  li.setAttribute('data-group', text(row.group));
  if (row.sample === true) li.setAttribute('data-sample', 'true');
  var head = document.createElement('div');
  head.className = 'timeline-head';
  var who = text(row.who);
  setText(head, '#' + String(typeof row.row === 'number' ? row.row : '') + ' · ' + (text(row.when) || 'no time') + (who ? ' · ' + who : ''));
  li.appendChild(head);
  if (text(row.path)) {
    var path = document.createElement('div');
    path.className = 'timeline-path';
    setText(path, text(row.path));
    li.appendChild(path);
  }
  var what = document.createElement('div');
  what.className = 'timeline-what';
  setText(what, text(row.what));
  li.appendChild(what);
  list.appendChild(li);
}

function showMoreRows() {
  var list = byId('timeline-rows');
  var end = Math.min(timelineRows.length, timelineShown + TIMELINE_PAGE);
  for (; timelineShown < end; timelineShown++) timelineRow(list, timelineRows[timelineShown] || {});
  byId('timeline-more').hidden = timelineShown >= timelineRows.length;
}

function loadTimelineRows() {
  return bridge('timeline').then(function (view) {
    clear(byId('timeline-rows'));
    timelineRows = view && view.ok === true && Array.isArray(view.rows) ? view.rows : [];
    timelineShown = 0;
    setText(byId('timeline-line'), view && view.ok === true ? (timelineRows.length ? '' : 'Nothing is sealed yet.') : text(view && view.error));
    showMoreRows();
  }, function () {});
}

function loadDay(date, square) {
  Array.prototype.forEach.call(byId('timeline-strip').children, function (b) { b.setAttribute('aria-pressed', b === square ? 'true' : 'false'); });
  return bridge('day', [date]).then(function (view) {
    var card = byId('timeline-day');
    card.hidden = false;
    setText(byId('timeline-day-title'), date);
    var stretches = byId('timeline-stretches');
    var rows = byId('timeline-day-rows');
    clear(stretches);
    clear(rows);
    if (!view || view.ok !== true) {
      item(stretches, text(view && view.error));
      byId('timeline-day-none').hidden = true;
      return;
    }
    (Array.isArray(view.stretches) ? view.stretches : []).forEach(function (s) {
      if (!s || typeof s !== 'object') return;
      var line = text(s.start) + ' to ' + text(s.end) + ': ' + (text(s.word) || text(s.state));
      if (text(s.reason)) line += ' (' + text(s.reason) + ')';
      item(stretches, line);
    });
    var dayRows = Array.isArray(view.rows) ? view.rows : [];
    dayRows.forEach(function (row) { timelineRow(rows, row || {}); });
    byId('timeline-day-none').hidden = dayRows.length > 0;
  }, function () {});
}

function loadStrip() {
  return bridge('strip').then(function (view) {
    var strip = byId('timeline-strip');
    clear(strip);
    var days = view && view.ok === true && Array.isArray(view.days) ? view.days : [];
    days.forEach(function (d) {
      if (!d || typeof d !== 'object') return;
      var square = document.createElement('button');
      square.type = 'button';
      square.setAttribute('role', 'listitem');
      square.setAttribute('data-state', text(d.state));
      square.setAttribute('aria-pressed', 'false');
      var said = text(d.date) + ': ' + text(d.word);
      square.setAttribute('aria-label', said);
      square.title = said;
      square.addEventListener('click', function () { loadDay(text(d.date), square); });
      strip.appendChild(square);
    });
    setText(byId('timeline-week'), view && view.ok === true ? text(view.week) : text(view && view.error));
  }, function () {});
}

function loadClears() {
  return bridge('outside_clears').then(function (view) {
    var list = byId('timeline-clears');
    clear(list);
    if (!view || view.ok !== true) { setText(byId('timeline-clears-line'), text(view && view.error)); return; }
    setText(byId('timeline-clears-line'), text(view.count_line));
    (Array.isArray(view.rows) ? view.rows : []).forEach(function (c) {
      if (!c || typeof c !== 'object') return;
      var line = text(c.when) + ': cleared';
      if (text(c.session)) line += ' for session ' + text(c.session);
      if (c.person === true) line += ', you said it had ended';
      else if (c.end === true) line += ', as the session ended';
      if (text(c.reason)) line += ' (' + text(c.reason) + ')';
      if (text(c.flag)) line += '. ' + text(c.flag);
      item(list, line);
    });
    var kept = view.kept_working && typeof view.kept_working === 'object' ? view.kept_working : null;
    byId('timeline-kept').hidden = kept === null;
    setText(byId('timeline-kept'), kept ? 'A session kept working after the note was cleared (' + text(kept.session) + ', ' + text(kept.when) + '). Look at it on the Memory page.' : '');
  }, function () {});
}

byId('timeline-more').addEventListener('click', showMoreRows);

onShow('timeline', function () {
  byId('timeline-day').hidden = true;
  loadStrip();
  loadTimelineRows();
  loadClears();
});
