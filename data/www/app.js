// The play page: a WebSocket to the server, its output in the log, the input
// line with its history. terminal.js does the reading of the server's bytes.
(function () {
  'use strict';

  const { TelnetFilter, AnsiParser, Screen } = window.HearthTerminal;

  const SUBPROTOCOL = 'terminal.mudstandards.org';
  const MAX_LINES = 5000; // the log forgets its oldest lines beyond this
  const MAX_HISTORY = 100;
  const RETRY_DELAYS = [1, 2, 4, 8, 15, 30]; // seconds between attempts after a drop
  // The server's longest line is 512 bytes with its line feed, which it adds to
  // a message: a longer one is refused as "You type too much."
  const MAX_LINE_BYTES = 511;
  const IAC = 255, SB = 250, SE = 240, WILL = 251, NAWS = 31;

  const log = document.getElementById('log');
  const form = document.getElementById('input-form');
  const input = document.getElementById('input');
  const inputLabel = document.getElementById('input-label');
  const status = document.getElementById('status');
  const connectForm = document.getElementById('connect-form');
  const serverField = document.getElementById('server');
  const connection = document.getElementById('connection');
  const tooLong = document.getElementById('too-long');
  const encoder = new TextEncoder();

  // The log as the Screen sees it: one div per line, one span per run.
  const view = {
    line: null,
    newLine() {
      this.line = document.createElement('div');
      this.line.className = 'line';
      log.appendChild(this.line);
      while (log.childElementCount > MAX_LINES) log.firstElementChild.remove();
    },
    append(run) {
      if (this.line === null) this.newLine();
      const span = document.createElement('span');
      const classes = [];
      if (run.fg !== null) classes.push('fg-' + run.fg);
      if (run.bg !== null) classes.push('bg-' + run.bg);
      if (run.bold) classes.push('bold');
      if (run.input) classes.push('input');
      if (run.notice) classes.push('notice');
      if (classes.length > 0) span.className = classes.join(' ');
      span.textContent = run.text; // text, never markup: the server's bytes are not trusted as HTML
      this.line.appendChild(span);
    },
    clearLine() {
      if (this.line !== null) this.line.replaceChildren();
    },
  };

  let screen = new Screen(view);
  let telnet = new TelnetFilter();
  let ansi = new AnsiParser();
  let decoder = new TextDecoder('utf-8');
  let socket = null;
  let retries = 0;
  let retryTimer = null;
  let hidden = false; // the server hides what is typed (a password)

  // --- the address -------------------------------------------------------

  // ?server=ws://host:port/ws wins; a page served over HTTP(S) talks to its own
  // server; a page opened as a file has to be told.
  function defaultAddress() {
    const given = new URLSearchParams(window.location.search).get('server');
    if (given) return given;
    const { protocol, host } = window.location;
    if (protocol === 'http:') return 'ws://' + host + '/ws';
    if (protocol === 'https:') return 'wss://' + host + '/ws';
    return '';
  }

  // --- scrolling -----------------------------------------------------------

  function atBottom() {
    return log.scrollHeight - log.scrollTop - log.clientHeight < 40;
  }

  // Whether the log follows new output: the player scrolled to its end, or has
  // not scrolled away. A resize (a phone's keyboard opening) moves the view but
  // is not the player scrolling away, so it changes nothing here.
  let following = true;
  let logHeight = log.clientHeight;
  log.addEventListener('scroll', () => {
    if (log.clientHeight !== logHeight) return;
    following = atBottom();
  });

  function keepingScroll(f) {
    const follow = following || atBottom();
    f();
    if (follow) {
      log.scrollTop = log.scrollHeight;
      following = true;
    }
  }

  // --- the window size ---------------------------------------------------------

  // The log's size in characters of its font, as a telnet client tells its
  // window (NAWS): the server folds its output to the width.
  function windowSize() {
    const probe = document.createElement('span');
    probe.textContent = '0'.repeat(100);
    probe.style.cssText = 'position:absolute;visibility:hidden;white-space:pre';
    log.appendChild(probe);
    const charWidth = probe.getBoundingClientRect().width / 100;
    const lineHeight = probe.getBoundingClientRect().height;
    probe.remove();
    const style = getComputedStyle(log);
    const width = log.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
    const height = log.clientHeight - parseFloat(style.paddingTop) - parseFloat(style.paddingBottom);
    return {
      cols: Math.max(1, Math.min(65535, Math.floor(width / charWidth))),
      rows: Math.max(1, Math.min(65535, Math.floor(height / lineHeight))),
    };
  }

  // IAC SB NAWS width height IAC SE, a 255 byte doubled, after IAC WILL NAWS the
  // first time: the telnet stream's own way to tell the window, in a binary
  // message, which the server reads as no line.
  function nawsMessage(size, first) {
    const bytes = first ? [IAC, WILL, NAWS] : [];
    bytes.push(IAC, SB, NAWS);
    for (const b of [size.cols >> 8, size.cols & 255, size.rows >> 8, size.rows & 255]) {
      bytes.push(b);
      if (b === IAC) bytes.push(IAC);
    }
    bytes.push(IAC, SE);
    return Uint8Array.from(bytes);
  }

  let toldSize = null; // what this connection's server was last told; null before the first time

  function tellWindowSize() {
    if (socket === null || socket.readyState !== WebSocket.OPEN) return;
    const size = windowSize();
    if (toldSize !== null && toldSize.cols === size.cols && toldSize.rows === size.rows) return;
    socket.send(nawsMessage(size, toldSize === null));
    toldSize = size;
  }

  new ResizeObserver(() => {
    if (following) log.scrollTop = log.scrollHeight;
    logHeight = log.clientHeight;
    tellWindowSize();
  }).observe(log);

  // --- the line's length -------------------------------------------------------

  function lineBytes() {
    return encoder.encode(input.value).length;
  }

  function showLength() {
    const over = lineBytes() > MAX_LINE_BYTES;
    form.classList.toggle('too-long', over);
    input.setAttribute('aria-invalid', over ? 'true' : 'false');
    tooLong.hidden = !over;
    if (over) tooLong.textContent = 'Too long: ' + lineBytes() + ' of ' + MAX_LINE_BYTES + ' bytes';
  }

  input.addEventListener('input', showLength);

  function notice(text) {
    keepingScroll(() => screen.notice(text));
  }

  function setStatus(text) {
    status.textContent = text;
  }

  // --- hidden input ----------------------------------------------------------

  function setHidden(hide) {
    if (hide === hidden) return;
    hidden = hide;
    input.type = hide ? 'password' : 'text';
    inputLabel.textContent = hide ? 'Password (hidden)' : 'Command';
    input.autocomplete = hide ? 'current-password' : 'off';
    form.classList.toggle('hidden-input', hide);
  }

  // --- the connection --------------------------------------------------------

  function onMessage(event) {
    keepingScroll(() => {
      if (typeof event.data === 'string') {
        screen.write(ansi.feed(event.data));
      } else {
        for (const piece of telnet.feed(new Uint8Array(event.data))) {
          if (piece instanceof Uint8Array) screen.write(ansi.feed(decoder.decode(piece, { stream: true })));
          else setHidden(piece.hideInput);
        }
      }
      screen.endOfMessage();
    });
  }

  function connect() {
    clearTimeout(retryTimer);
    retryTimer = null;
    const address = serverField.value.trim();
    if (address === '') {
      connection.open = true;
      setStatus('Not connected');
      notice('Enter the server address to play, such as ws://localhost:4080/ws.');
      serverField.focus();
      return;
    }
    if (socket !== null) {
      socket.onclose = null;
      socket.close();
    }
    // Each connection starts from a clean slate: nothing of the last one's
    // colours or half-read sequences carries over.
    telnet = new TelnetFilter();
    ansi = new AnsiParser();
    decoder = new TextDecoder('utf-8');
    setHidden(false);
    toldSize = null;
    setStatus('Connecting to ' + address + '…');
    let ws;
    try {
      ws = new WebSocket(address, [SUBPROTOCOL]);
    } catch (e) {
      notice('Cannot connect to ' + address + ': ' + e.message);
      setStatus('Not connected');
      return;
    }
    ws.binaryType = 'arraybuffer';
    socket = ws;
    ws.onopen = () => {
      retries = 0;
      setStatus('Connected to ' + address);
      connection.open = false;
      input.focus();
      tellWindowSize();
    };
    ws.onmessage = onMessage;
    ws.onclose = (event) => {
      if (socket !== ws) return;
      socket = null;
      setHidden(false);
      // A normal close is the server ending the session (the player left, or
      // idled out): starting a new one is the player's choice. Anything else
      // is a drop, and the page tries again by itself.
      if (event.code === 1000) {
        notice('Connection closed by the server. Press Connect to play again.');
        setStatus('Disconnected');
        connection.open = true;
        return;
      }
      const delay = RETRY_DELAYS[Math.min(retries, RETRY_DELAYS.length - 1)];
      retries++;
      notice('Connection lost. Reconnecting in ' + delay + (delay === 1 ? ' second…' : ' seconds…'));
      setStatus('Reconnecting…');
      retryTimer = setTimeout(connect, delay * 1000);
    };
  }

  // --- the input line and its history -------------------------------------

  const history = [];
  let historyAt = 0; // history.length: the line being typed
  let draft = '';

  form.addEventListener('submit', (event) => {
    event.preventDefault();
    const text = input.value;
    if (socket === null || socket.readyState !== WebSocket.OPEN) {
      notice('Not connected.');
      return;
    }
    if (lineBytes() > MAX_LINE_BYTES) {
      showLength(); // kept for the player to shorten: the server would refuse it whole
      return;
    }
    socket.send(text); // one message is one line
    keepingScroll(() => screen.echo(hidden ? null : text));
    if (!hidden && text.trim() !== '' && history[history.length - 1] !== text) {
      history.push(text);
      if (history.length > MAX_HISTORY) history.shift();
    }
    historyAt = history.length;
    draft = '';
    input.value = '';
    showLength();
  });

  input.addEventListener('keydown', (event) => {
    if (hidden || (event.key !== 'ArrowUp' && event.key !== 'ArrowDown')) return;
    event.preventDefault();
    if (historyAt === history.length) draft = input.value;
    historyAt = event.key === 'ArrowUp' ? Math.max(0, historyAt - 1) : Math.min(history.length, historyAt + 1);
    input.value = historyAt === history.length ? draft : history[historyAt];
    input.setSelectionRange(input.value.length, input.value.length);
    showLength();
  });

  connectForm.addEventListener('submit', (event) => {
    event.preventDefault();
    retries = 0;
    connect();
  });

  serverField.value = defaultAddress();
  connect();
})();
