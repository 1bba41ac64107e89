// The play page's terminal, without the page: what the server's bytes mean.
//
// TelnetFilter takes the bytes of each message apart: text goes on, IAC WILL
// ECHO (255 251 1) and IAC WONT ECHO (255 252 1) say that the server hides or
// shows what the player types (the password prompts), and every other telnet
// command is dropped. AnsiParser turns text with SGR escape codes into runs
// of text with a colour (the 16 ANSI colours), a background and bold. Screen
// lays the runs out as lines, with the prompt kept on the line the player
// types on. All three keep their state from one message to the next, since a
// sequence may be split between two.
//
// A plain script rather than a module, so that the page also works when it is
// opened as a file; under Node it exports the same names for the tests.
(function (root) {
  'use strict';

  const IAC = 255;
  const SB = 250;
  const SE = 240;
  const WILL = 251;
  const WONT = 252;
  const DO = 253;
  const DONT = 254;
  const ECHO = 1;

  class TelnetFilter {
    constructor() {
      this.state = 'data'; // data, iac, option, sb, sbIac
      this.verb = 0;
    }

    // The pieces of one message in order: Uint8Array text, or {hideInput: bool}.
    feed(bytes) {
      const out = [];
      let text = [];
      const flush = () => {
        if (text.length > 0) out.push(Uint8Array.from(text));
        text = [];
      };
      for (const b of bytes) {
        switch (this.state) {
          case 'data':
            if (b === IAC) this.state = 'iac';
            else text.push(b);
            break;
          case 'iac':
            if (b === IAC) {
              text.push(IAC);
              this.state = 'data';
            } else if (b === WILL || b === WONT || b === DO || b === DONT) {
              this.verb = b;
              this.state = 'option';
            } else if (b === SB) {
              this.state = 'sb';
            } else {
              this.state = 'data'; // GA, EOR, NOP and the rest: two bytes, dropped
            }
            break;
          case 'option':
            if (b === ECHO && (this.verb === WILL || this.verb === WONT)) {
              flush();
              out.push({ hideInput: this.verb === WILL });
            }
            this.state = 'data';
            break;
          case 'sb':
            if (b === IAC) this.state = 'sbIac';
            break;
          case 'sbIac':
            this.state = b === SE ? 'data' : 'sb';
            break;
        }
      }
      flush();
      return out;
    }
  }

  const ESC = '\x1b';

  // Colours are 0-15 (8-15 the bright ones) or null for the default.
  class AnsiParser {
    constructor() {
      this.reset();
      this.pending = ''; // an escape sequence not yet complete
    }

    reset() {
      this.fg = null;
      this.bg = null;
      this.bold = false;
    }

    // Runs of {text, fg, bg, bold}; a run's text may hold line feeds.
    feed(input) {
      const s = this.pending + input;
      this.pending = '';
      const runs = [];
      let text = '';
      const flush = () => {
        if (text !== '') runs.push({ text, fg: this.fg, bg: this.bg, bold: this.bold });
        text = '';
      };
      let i = 0;
      while (i < s.length) {
        const c = s[i];
        if (c === ESC) {
          const end = this.sequenceEnd(s, i);
          if (end < 0) {
            this.pending = s.slice(i);
            break;
          }
          if (s[i + 1] === '[' && s[end - 1] === 'm') {
            flush();
            this.sgr(s.slice(i + 2, end - 1));
          }
          i = end;
          continue;
        }
        const code = c.charCodeAt(0);
        // Line feeds and tabs are text; carriage returns (the server ends lines
        // with CR LF), bells and other controls are not.
        if (c === '\n' || c === '\t' || code >= 0x20) {
          if (code !== 0x7f) text += c;
        }
        i++;
      }
      flush();
      return runs;
    }

    // Where the escape sequence at i ends (exclusive), or -1 if it is cut off.
    sequenceEnd(s, i) {
      if (i + 1 >= s.length) return -1;
      const kind = s[i + 1];
      if (kind === '[') {
        for (let j = i + 2; j < s.length; j++) {
          const code = s.charCodeAt(j);
          if (code >= 0x40 && code <= 0x7e) return j + 1;
        }
        return -1;
      }
      if (kind === ']') {
        // An operating system command runs to BEL or ESC \.
        for (let j = i + 2; j < s.length; j++) {
          if (s[j] === '\x07') return j + 1;
          if (s[j] === ESC) return j + 1 < s.length ? j + 2 : -1;
        }
        return -1;
      }
      // ESC, any intermediate bytes (such as the ( of a character set), one final byte.
      let j = i + 1;
      while (j < s.length && s.charCodeAt(j) >= 0x20 && s.charCodeAt(j) <= 0x2f) j++;
      return j < s.length ? j + 1 : -1;
    }

    sgr(params) {
      const codes = params === '' ? [0] : params.split(/[;:]/).map((p) => (p === '' ? 0 : Number(p)));
      for (let k = 0; k < codes.length; k++) {
        const n = codes[k];
        if (n === 0) this.reset();
        else if (n === 1) this.bold = true;
        else if (n === 22) this.bold = false;
        else if (n >= 30 && n <= 37) this.fg = n - 30;
        else if (n === 39) this.fg = null;
        else if (n >= 40 && n <= 47) this.bg = n - 40;
        else if (n === 49) this.bg = null;
        else if (n >= 90 && n <= 97) this.fg = n - 90 + 8;
        else if (n >= 100 && n <= 107) this.bg = n - 100 + 8;
        else if (n === 38 || n === 48) {
          // 256 colours and true colour are beyond this page: skip their arguments.
          if (codes[k + 1] === 5) k += 2;
          else if (codes[k + 1] === 2) k += 4;
        }
        // Anything else (italics, blinking, ...) is ignored.
      }
    }
  }

  // Lines of runs, shown through a view: an object with newLine(), append(run)
  // and clearLine() acting on the last line. The last line is open (no line
  // feed yet). After output it holds the prompt; what the player sends is
  // written after it, so the command stands beside its prompt and the answer
  // follows on the next line, with no blank line between. A prompt that
  // nobody answered before more output came is taken away, so that prompts do
  // not pile up between messages.
  class Screen {
    constructor(view) {
      this.view = view;
      this.lastLineLength = 0;
      this.barePrompt = false; // the open line is a prompt with nothing typed after it
      this.swallowLineFeed = false;
      this.wrote = false; // the message being read has shown something
    }

    // Runs from AnsiParser.
    write(runs) {
      if (runs.length > 0) this.wrote = true;
      if (this.barePrompt) {
        this.view.clearLine();
        this.lastLineLength = 0;
        this.barePrompt = false;
        this.swallowLineFeed = true; // the new output's own line feed ends the cleared line
      }
      for (const run of runs) {
        const parts = run.text.split('\n');
        parts.forEach((part, k) => {
          if (k > 0) {
            if (this.swallowLineFeed) this.swallowLineFeed = false;
            else {
              this.view.newLine();
              this.lastLineLength = 0;
            }
          }
          if (part !== '') {
            this.swallowLineFeed = false;
            this.view.append({ text: part, fg: run.fg, bg: run.bg, bold: run.bold });
            this.lastLineLength += part.length;
          }
        });
      }
    }

    // The end of one message from the server. A message that showed nothing
    // (the server hiding or showing input comes in one of its own) leaves the
    // open line as it was: a line the player typed is no bare prompt.
    endOfMessage() {
      if (!this.wrote) return;
      this.wrote = false;
      this.swallowLineFeed = false;
      this.barePrompt = this.lastLineLength > 0;
    }

    // What the player sent, written after the prompt; null for hidden input.
    // Its Enter ends the line, as a terminal's echo does: the server's answer
    // may start at once (the login dialogue's do) or with a line feed of its
    // own (the game's do), which is then this one.
    echo(text) {
      this.barePrompt = false;
      if (text !== null && text !== '') {
        this.view.append({ text, fg: null, bg: null, bold: false, input: true });
      }
      this.view.newLine();
      this.lastLineLength = 0;
      this.swallowLineFeed = true;
    }

    // A line of the page's own (connection notices), on a line of its own.
    notice(text) {
      if (this.lastLineLength > 0) this.view.newLine();
      this.view.append({ text, fg: null, bg: null, bold: false, notice: true });
      this.view.newLine();
      this.lastLineLength = 0;
      this.barePrompt = false;
      this.swallowLineFeed = true; // output that starts on a new line starts on this one
    }
  }

  const api = { TelnetFilter, AnsiParser, Screen };
  if (typeof module === 'object' && module.exports) module.exports = api;
  else root.HearthTerminal = api;
})(typeof self !== 'undefined' ? self : this);
