// The play page's reading of the server's bytes: node --test tests/web/
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { TelnetFilter, AnsiParser, Screen } = require(path.join(__dirname, '../../data/www/terminal.js'));

const bytes = (...parts) =>
  Uint8Array.from(parts.flatMap((p) => (typeof p === 'string' ? [...Buffer.from(p, 'utf8')] : [p])));
const text = (piece) => Buffer.from(piece).toString('utf8');

test('telnet: echo on and off become hide and show, other commands vanish', () => {
  const t = new TelnetFilter();
  const pieces = t.feed(bytes('a', 255, 251, 1, 'Password:', 255, 252, 1, 'b'));
  assert.equal(pieces.length, 5);
  assert.equal(text(pieces[0]), 'a');
  assert.deepEqual(pieces[1], { hideInput: true });
  assert.equal(text(pieces[2]), 'Password:');
  assert.deepEqual(pieces[3], { hideInput: false });
  assert.equal(text(pieces[4]), 'b');

  const cases = [
    { name: 'IAC IAC is the byte 255', in: bytes('x', 255, 255, 'y'), out: [0x78, 0xff, 0x79] },
    { name: 'DO and DONT ECHO say nothing of hiding', in: bytes('x', 255, 253, 1, 255, 254, 1, 'y'), out: [0x78, 0x79] },
    { name: 'other options are dropped', in: bytes('x', 255, 251, 24, 255, 251, 201, 'y'), out: [0x78, 0x79] },
    { name: 'GA and EOR are dropped', in: bytes('>', 255, 249, 255, 239), out: [0x3e] },
    { name: 'subnegotiation is dropped whole', in: bytes('x', 255, 250, 24, 0, 255, 255, 1, 255, 240, 'y'), out: [0x78, 0x79] },
  ];
  for (const c of cases) {
    const got = new TelnetFilter().feed(c.in);
    assert.deepEqual(
      got.flatMap((p) => [...p]),
      c.out,
      c.name,
    );
  }
});

test('telnet: a command split between two messages', () => {
  const t = new TelnetFilter();
  assert.deepEqual(t.feed(bytes('a', 255)).map(text), ['a']);
  const second = t.feed(bytes(251));
  assert.deepEqual(second, []);
  assert.deepEqual(t.feed(bytes(1, 'b'))[0], { hideInput: true });
});

test('ansi: the 16 colours, bold and reset', () => {
  const cases = [
    { in: 'plain', out: [['plain', null, null, false]] },
    { in: '\x1b[31mred', out: [['red', 1, null, false]] },
    { in: '\x1b[1;32mbold green', out: [['bold green', 2, null, true]] },
    { in: '\x1b[92mbright', out: [['bright', 10, null, false]] },
    { in: '\x1b[97;104mwhite on blue', out: [['white on blue', 15, 12, false]] },
    { in: '\x1b[33mA\x1b[0mB', out: [['A', 3, null, false], ['B', null, null, false]] },
    { in: '\x1b[35mA\x1b[mB', out: [['A', 5, null, false], ['B', null, null, false]] },
    { in: '\x1b[1;36mA\x1b[22mB\x1b[39mC', out: [['A', 6, null, true], ['B', 6, null, false], ['C', null, null, false]] },
    { in: '\x1b[41mA\x1b[49mB', out: [['A', null, 1, false], ['B', null, null, false]] },
    // Unknown codes change nothing, and their arguments are no codes of their own.
    { in: '\x1b[5;3mA', out: [['A', null, null, false]] },
    { in: '\x1b[38;5;1mA', out: [['A', null, null, false]] },
    { in: '\x1b[38;2;1;2;3;31mA', out: [['A', 1, null, false]] },
    // Other escape sequences and control characters are not text.
    { in: 'A\x1b[2JB\x1b]0;title\x07C\x1b(BD', out: [['ABCD', null, null, false]] },
    { in: 'one\r\ntwo\x07\t!', out: [['one\ntwo\t!', null, null, false]] },
  ];
  for (const c of cases) {
    const runs = new AnsiParser().feed(c.in).map((r) => [r.text, r.fg, r.bg, r.bold]);
    assert.deepEqual(runs, c.out, JSON.stringify(c.in));
  }
});

test('ansi: colour and half sequences carry over to the next message', () => {
  const p = new AnsiParser();
  assert.deepEqual(p.feed('\x1b[3'), []);
  assert.deepEqual(
    p.feed('2mgreen').map((r) => [r.text, r.fg]),
    [['green', 2]],
  );
  assert.deepEqual(
    p.feed('still').map((r) => [r.text, r.fg]),
    [['still', 2]],
  );
});

// A view that keeps the lines as plain text.
function textView() {
  return {
    lines: [''],
    newLine() {
      this.lines.push('');
    },
    append(run) {
      this.lines[this.lines.length - 1] += run.text;
    },
    clearLine() {
      this.lines[this.lines.length - 1] = '';
    },
  };
}

function deliver(screen, parser, s) {
  screen.write(parser.feed(s));
  screen.endOfMessage();
}

test('screen: the command stands by its prompt, the answer follows without a blank line', () => {
  const view = textView();
  const screen = new Screen(view);
  const ansi = new AnsiParser();
  deliver(screen, ansi, 'Welcome!\r\n\x1b[35m>');
  screen.echo('look');
  deliver(screen, ansi, '\x1b[0m\r\n\x1b[36mThe hall\x1b[0m\r\nA long hall.\r\n\x1b[35m>');
  assert.deepEqual(view.lines, ['Welcome!', '>look', 'The hall', 'A long hall.', '>']);
});

test('screen: output after an unanswered prompt takes its place', () => {
  const view = textView();
  const screen = new Screen(view);
  const ansi = new AnsiParser();
  deliver(screen, ansi, 'The hall\r\n\x1b[35m>');
  deliver(screen, ansi, '\x1b[0m\r\nBob says hi.\r\n\x1b[35m>');
  deliver(screen, ansi, '\x1b[0m\r\nBob sneezes.\r\n\x1b[35m>');
  assert.deepEqual(view.lines, ['The hall', 'Bob says hi.', 'Bob sneezes.', '>']);
  // A hidden answer (a password) still counts as an answer, and is not shown.
  screen.echo(null);
  deliver(screen, ansi, '\x1b[0m\r\nWelcome back.\r\n\x1b[35m>');
  assert.deepEqual(view.lines, ['The hall', 'Bob says hi.', 'Bob sneezes.', '>', 'Welcome back.', '>']);
});

test('screen: an answer that starts at once still starts on the next line', () => {
  const view = textView();
  const screen = new Screen(view);
  const ansi = new AnsiParser();
  deliver(screen, ansi, '\x1b[0m\r\nEnter your account ID:\r\n\x1b[35m>');
  screen.echo('');
  deliver(screen, ansi, '\x1b[0mYour account ID can be anything.\r\n\x1b[35m>');
  screen.echo('look');
  deliver(screen, ansi, '\x1b[36mThe hall\x1b[0m\r\n\x1b[35m>');
  assert.deepEqual(view.lines, ['', 'Enter your account ID:', '>', 'Your account ID can be anything.', '>look', 'The hall', '>']);
});

test('screen: a message that shows nothing leaves the typed line alone', () => {
  const view = textView();
  const screen = new Screen(view);
  const ansi = new AnsiParser();
  const telnet = new TelnetFilter();
  // As app.js reads a message: its text pieces are written, its end is marked.
  const message = (...parts) => {
    for (const piece of telnet.feed(bytes(...parts))) {
      if (piece instanceof Uint8Array) screen.write(ansi.feed(text(piece)));
    }
    screen.endOfMessage();
  };
  message('Enter your account ID:\r\n\x1b[35m>');
  screen.echo('tester');
  message(255, 251, 1); // the password prompt's hiding comes first, alone
  message('\x1b[0m\r\nEnter the password:\r\n\x1b[35m>');
  screen.echo(null);
  message(255, 252, 1);
  message('\x1b[32m\r\nWelcome back!\r\n\x1b[35m>');
  assert.deepEqual(view.lines, ['Enter your account ID:', '>tester', 'Enter the password:', '>', 'Welcome back!', '>']);
});

test('screen: notices stand on lines of their own', () => {
  const view = textView();
  const screen = new Screen(view);
  const ansi = new AnsiParser();
  deliver(screen, ansi, 'Hello\r\n\x1b[35m>');
  screen.notice('Connection lost.');
  deliver(screen, ansi, '\x1b[0m\r\nWelcome again\r\n\x1b[35m>');
  assert.deepEqual(view.lines, ['Hello', '>', 'Connection lost.', 'Welcome again', '>']);
});
