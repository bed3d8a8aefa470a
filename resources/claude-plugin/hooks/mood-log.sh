#!/bin/sh
# Nestkin's Claude Code hook: appends one line for a hook event to the pet's hook log, mood.log,
# in the format {"mood":...,"event":...,"tool":...,"at":...}.
#
#   sh mood-log.sh EVENT        (Claude Code sends the hook input JSON on standard input)
#
# Claude Code waits for this on every tool call, so it must never slow it down or get in its way:
# it prints nothing, always exits 0, writes at most one short line with a single append, gives up
# after two seconds, and needs nothing beyond sh and awk.

exec >/dev/null 2>&1
umask 077

event=$1
case $event in
  SessionStart) mood=hello ;;
  UserPromptSubmit) mood=think ;;
  PreToolUse) mood= ;;  # chosen from the tool below
  Notification | PermissionRequest) mood=listen ;;
  Stop) mood=done ;;
  SessionEnd) mood=sleep ;;
  *) exit 0 ;;
esac

# The support folder as the pet computes it. The pet creates it (private to the user); without it
# there is no pet to tell, and this hook makes no folders of its own.
case $XDG_DATA_HOME in
  /*) dir=$XDG_DATA_HOME/Nestkin ;;
  *) [ -n "$HOME" ] || exit 0; dir=$HOME/.local/share/Nestkin ;;
esac
[ -d "$dir" ] || exit 0
log=$dir/mood.log
# Only ever a regular file: opening a FIFO would block Claude Code.
[ ! -e "$log" ] || [ -f "$log" ] || exit 0

limit=
if command -v timeout >/dev/null; then limit="timeout -s KILL 2"; fi

NESTKIN_EVENT=$event NESTKIN_MOOD=$mood NESTKIN_LOG=$log LC_ALL=C $limit awk '
BEGIN {
  event = ENVIRON["NESTKIN_EVENT"]; mood = ENVIRON["NESTKIN_MOOD"]; logfile = ENVIRON["NESTKIN_LOG"]
  for (i = 1; i < 256; i++) ord[sprintf("%c", i)] = i
  tool = ""; found = (event != "PreToolUse")
}

# The input is read to its end either way, so Claude Code never writes into a closed pipe.
!found { found = toolName($0) }

END {
  if (event == "PreToolUse") mood = moodOf(tool)
  line = "{\"mood\":\"" mood "\",\"event\":\"" event "\""
  if (tool != "") line = line ",\"tool\":\"" tool "\""
  srand(); line = line ",\"at\":" srand() "}"
  # One short line, one write(2), on a file opened for appending.
  printf "%s\n", line >> logfile
  close(logfile)
}

function moodOf(t) {
  if (t ~ /^(Read|Grep|Glob|LS|WebSearch)$/) return "search"
  if (t == "WebFetch") return "fetch"
  if (t ~ /^(Edit|Write|MultiEdit|NotebookEdit|Bash|Task|Agent)$/) return "walk"
  if (t == "AskUserQuestion") return "listen"
  return "think"
}

# Finds the "tool_name" key and sets `tool` to its value as JSON string content. True when found.
function toolName(s,   i, j) {
  i = index(s, "\"tool_name\"")
  while (i > 0) {
    j = i + 11
    while (substr(s, j, 1) ~ /[ \t\r]/) j++
    if (substr(s, j, 1) == ":") {
      j++
      while (substr(s, j, 1) ~ /[ \t\r]/) j++
      if (substr(s, j, 1) == "\"") tool = jsonString(s, j + 1)
      return 1
    }
    s = substr(s, j); i = index(s, "\"tool_name\"")
  }
  return 0
}

# Re-escapes the JSON string that starts at s[j] (just past its opening quote): valid escapes are
# kept, control characters escaped, lone surrogates and bytes that are not UTF-8 become U+FFFD.
# At most about 200 bytes are kept, always at a character boundary.
function jsonString(s, j,   out, c, b, e, h, cp, n, k, ok, b2, lo, hi) {
  out = ""
  while (j <= length(s) && length(out) < 200) {
    c = substr(s, j, 1); b = ord[c]
    if (c == "\"") break
    if (c == "\\") {
      e = substr(s, j + 1, 1)
      if (e != "" && index("\"\\/bfnrt", e)) { out = out c e; j += 2; continue }
      if (e == "u" && (h = hex4(substr(s, j + 2, 4))) >= 0) {
        if (h >= 55296 && h <= 56319 && substr(s, j + 6, 2) == "\\u") {
          cp = hex4(substr(s, j + 8, 4))
          if (cp >= 56320 && cp <= 57343) { out = out substr(s, j, 12); j += 12; continue }
        }
        if (h >= 55296 && h <= 57343) out = out "\\ufffd"
        else out = out substr(s, j, 6)
        j += 6; continue
      }
      out = out "\\ufffd"; j++; continue
    }
    if (b < 32) { out = out sprintf("\\u%04x", b); j++; continue }
    if (b < 128) { out = out c; j++; continue }
    # A UTF-8 sequence: its length from the lead byte, then the allowed range of the next byte.
    n = 0; lo = 128; hi = 191
    if (b >= 194 && b <= 223) n = 1
    else if (b >= 224 && b <= 239) { n = 2; if (b == 224) lo = 160; if (b == 237) hi = 159 }
    else if (b >= 240 && b <= 244) { n = 3; if (b == 240) lo = 144; if (b == 244) hi = 143 }
    ok = (n > 0)
    for (k = 1; ok && k <= n; k++) {
      b2 = ord[substr(s, j + k, 1)]
      if (k == 1) ok = (b2 >= lo && b2 <= hi)
      else ok = (b2 >= 128 && b2 <= 191)
    }
    if (ok) { out = out substr(s, j, n + 1); j += n + 1 }
    else { out = out "\\ufffd"; j++ }
  }
  return out
}

function hex4(t,   k, v, d) {
  if (length(t) != 4) return -1
  v = 0
  for (k = 1; k <= 4; k++) {
    d = index("0123456789abcdef", tolower(substr(t, k, 1)))
    if (d == 0) return -1
    v = v * 16 + d - 1
  }
  return v
}
'
exit 0
